// A press of another action while Connect or Check still waits on the line (the Arduino
// bootloader's wait at the port's open, the sign-on's pause, the adapter's and the flight
// controller's own waits): it does not start inside the running one, shows no box, and the line
// serves the next action as usual.

#include "app/main_window/main_form.h"

#include "app/bar_child.h"
#include "app/four_way_fixture.h"
#include "app/one_esc_fixture.h"
#include "app/press_inside_wait.h"
#include "foundation/settings/vorlek.h"
#include "links/bootloader/bootloader.h"
#include "links/bootloader/vkb_interface.h"
#include "links/serial/serial_port.h"
#include "operations/manager/interface_manager.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <QToolButton>

#include <string>

namespace {

// When, inside the running action, the user presses.
enum class TPressMoment {
    // The port is open and waits for an Arduino bootloader to give up.
    ArduinoWait,
    // The ESC was told to restart its bootloader and is given time to.
    SignOnPause,
    // The first pause of the action, whatever it waits for.
    FirstPause,
};

struct TBusyCase {
    TOneEscLine Line;
    const char* Running;  // the action the user started first
    TPressMoment Moment;
    const char* Pressed;  // the action pressed while it waits
};

std::string BusyCaseName(const testing::TestParamInfo<TBusyCase>& Info) {
    static const char* const Moments[] = {"ArduinoWait", "SignOnPause", "FirstPause"};
    const TBusyCase& Case = Info.param;
    return std::string(OneEscLineNames(Case.Line).Name) + "_" + (Case.Running + 3) + "_" +
           Moments[static_cast<int>(Case.Moment)] + "_" + (Case.Pressed + 3);
}

// The window beside one ESC, and the moments at which a test clicks inside the action it runs.
class TPressInsideWaitFixture : public TOneEscFixture {
  protected:
    bool AtMoment(TfrmVorlekPlovixMain& Form, TPressMoment Moment) const {
        const TBootloader& Bootloader = *Form.Manager()->VKBInterf()->Bootloader();
        switch (Moment) {
            case TPressMoment::ArduinoWait:
                return Bootloader.ComPort()->Connected() &&
                       Bootloader.Status() == TBootloaderStatus::stDisconnected;
            case TPressMoment::SignOnPause:
                return Bootloader.Status() == TBootloaderStatus::stConnecting;
            case TPressMoment::FirstPause:
                return true;
        }
        return false;
    }

    // The button that shows Action, as a pilot clicks it.
    static QToolButton* ButtonOf(TfrmVorlekPlovixMain& Form, const char* Action) {
        const QAction* Wanted = BarChild<QAction>(Form, Action);
        for (QToolButton* Button : Form.findChildren<QToolButton*>())
            if (Button->defaultAction() == Wanted)
                return Button;
        ADD_FAILURE() << Action;
        return nullptr;
    }

    void PressInsideWait(TfrmVorlekPlovixMain& Form, TPressMoment Moment, const char* Pressed) {
        FPress.PressAt([this, &Form, Moment] { return AtMoment(Form, Moment); },
                       ButtonOf(Form, Pressed));
    }

    void RunFirstAction(TfrmVorlekPlovixMain& Form, const char* Running) {
        FPress.Run(BarChild<QAction>(Form, Running), [&Form] { return Form.ControlsEnabled(); });
    }

    // Count boxes were shown, none of them telling a failure.
    void ExpectReports(int Count) const {
        const QStringList Texts = FDialogs.Texts();
        EXPECT_EQ(Texts.size(), Count) << Texts.join('|').toStdString();
        EXPECT_FALSE(Texts.join('|').contains(QLatin1String("failed")))
            << Texts.join('|').toStdString();
    }

    TPressInsideWait FPress;
};

class BusyLineTest : public TPressInsideWaitFixture,
                     public testing::WithParamInterface<TBusyCase> {};

TEST_P(BusyLineTest, APressWhileTheLineWaitsStartsNothingAndTheLineServesTheNextAction) {
    PlugInEsc(GetParam().Line);
    TfrmVorlekPlovixMain& Form = Ready();
    PressInsideWait(Form, GetParam().Moment, GetParam().Pressed);
    RunFirstAction(Form, GetParam().Running);

    ASSERT_TRUE(FPress.LandedInside()) << "the press did not land inside the running action";
    ASSERT_TRUE(FPress.Ended());
    EXPECT_TRUE(Form.Manager()->InterfaceConnected());
    // Connect reports nothing in a box; Check reports its one read.
    const bool Check = QLatin1String(GetParam().Running) == QLatin1String("actCheckMultiESC");
    ExpectReports(Check ? 1 : 0);
    if (!Check) {
        EXPECT_NE(Form.Manager()->VorlekWork()->ReadSettingResult(), _SetupReadSuccess)
            << "the press read the settings inside Connect";
    }

    FDialogs.Boxes.clear();
    ReadSetup(Form);
    ExpectReports(1);
}

INSTANTIATE_TEST_SUITE_P(
    EveryLine, BusyLineTest,
    testing::Values(
        TBusyCase{TOneEscLine::Bootloader, "actConnect", TPressMoment::ArduinoWait, "actReadSetup"},
        TBusyCase{TOneEscLine::Bootloader, "actConnect", TPressMoment::SignOnPause, "actReadSetup"},
        TBusyCase{TOneEscLine::Bootloader, "actConnect", TPressMoment::ArduinoWait,
                  "actCheckMultiESC"},
        TBusyCase{TOneEscLine::Bootloader, "actConnect", TPressMoment::SignOnPause,
                  "actCheckMultiESC"},
        TBusyCase{TOneEscLine::Bootloader, "actCheckMultiESC", TPressMoment::ArduinoWait,
                  "actReadSetup"},
        TBusyCase{TOneEscLine::Bootloader, "actCheckMultiESC", TPressMoment::SignOnPause,
                  "actReadSetup"},
        TBusyCase{TOneEscLine::FourWay, "actConnect", TPressMoment::FirstPause, "actReadSetup"},
        TBusyCase{TOneEscLine::FourWay, "actCheckMultiESC", TPressMoment::FirstPause,
                  "actReadSetup"},
        TBusyCase{TOneEscLine::FlightCtrl, "actConnect", TPressMoment::FirstPause, "actReadSetup"},
        TBusyCase{TOneEscLine::FlightCtrl, "actCheckMultiESC", TPressMoment::FirstPause,
                  "actReadSetup"}),
    BusyCaseName);

using BusyLineCancelTest = TPressInsideWaitFixture;

// The status bar's Cancel is the one control that stays usable inside the waits: it ends the
// connect, and the next Connect signs on.
TEST_F(BusyLineCancelTest, TheStatusBarsCancelEndsAConnectThatWaitsForTheSignOn) {
    PlugInEsc(TOneEscLine::Bootloader);
    TfrmVorlekPlovixMain& Form = Ready();
    PressInsideWait(Form, TPressMoment::SignOnPause, "actAbort");
    RunFirstAction(Form, "actConnect");

    ASSERT_TRUE(FPress.LandedInside()) << "the Cancel did not land inside Connect";
    ASSERT_TRUE(FPress.Ended());
    EXPECT_FALSE(Form.Manager()->InterfaceConnected());
    ExpectReports(0);

    BarChild<QAction>(Form, "actConnect")->trigger();
    EXPECT_TRUE(Form.Manager()->DeviceConnected());
    ExpectReports(0);
}

class BusyFourEscTest : public TFourWayWindowFixture {
  protected:
    TPressInsideWait FPress;
};

// The ESC buttons choose the ESCs an action works on and the one it works on now; they are no
// page's control the action turns off, and a click on one inside the action's waits changes
// nothing of what it works on.
TEST_F(BusyFourEscTest, AnESCButtonClickedWhileACheckWaitsLeavesTheChoiceOfESCs) {
    TfrmVorlekPlovixMain& Form = ReadyOnAdapter();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    const auto Idle = [&Form] { return Form.ControlsEnabled(); };
    Form.findChild<QAction*>("actConnect")->trigger();
    ASSERT_TRUE(QTest::qWaitFor(Idle, 60000));
    Form.findChild<QAction*>("actCheckMultiESC")->trigger();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Idle() && Manager.GetESCTargetsCount() == EscCount; }, 60000))
        << FDialogs.Texts().join('|').toStdString();
    const uint8_t Selected = Manager.GetSelectedESCCount();
    const uint8_t Current = Manager.CurrentESCNum();
    ASSERT_GT(Selected, 1);

    // A right click chooses that one ESC alone.
    FPress.PressAt([] { return true; }, Form.findChild<QToolButton*>("sbtnESC_3"), Qt::RightButton);
    FPress.Run(Form.findChild<QAction*>("actCheckMultiESC"), Idle);

    ASSERT_TRUE(FPress.LandedInside()) << "the click did not land inside the Check";
    ASSERT_TRUE(FPress.Ended());
    EXPECT_EQ(Manager.GetSelectedESCCount(), Selected);
    EXPECT_EQ(Manager.CurrentESCNum(), Current);
    EXPECT_EQ(Manager.GetESCTargetsCount(), EscCount);
}

}  // namespace
