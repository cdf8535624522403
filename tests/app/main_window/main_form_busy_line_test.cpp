// A press of another action while Connect or Check still waits on the line (the Arduino
// bootloader's wait at the port's open, the sign-on's pause, the adapter's and the flight
// controller's own waits): it does not start inside the running one, shows no box, and the line
// serves the next action as usual.

#include "app/main_window/main_form.h"

#include "app/bar_child.h"
#include "app/one_esc_fixture.h"
#include "foundation/settings/vorlek.h"
#include "foundation/util/stop_watch.h"
#include "links/bootloader/bootloader.h"
#include "links/bootloader/vkb_interface.h"
#include "links/serial/serial_port.h"
#include "operations/manager/interface_manager.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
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

// Clicks a button of the window from the event pump of a wait inside the action the test runs,
// as a pilot's click arrives while the program waits.
class TPressInsideWaitFixture : public TOneEscFixture {
  protected:
    void TearDown() override {
        StopWatchTesting::SetPauseObserver({});
        TOneEscFixture::TearDown();
    }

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

    // Clicks Pressed's button once, from the first pause at Moment; Ready tells when the button
    // shows, as a Cancel shows only once its display is open.
    void PressInsideWait(TfrmVorlekPlovixMain& Form, TPressMoment Moment, const char* Pressed) {
        QPointer<QToolButton> Button = ButtonOf(Form, Pressed);
        StopWatchTesting::SetPauseObserver([this, &Form, Moment, Button](int) {
            if (QThread::currentThread() != qApp->thread() || FPressQueued ||
                !AtMoment(Form, Moment) || !Button || !Button->isVisible())
                return;
            FPressQueued = true;
            QTimer::singleShot(0, &Form, [this, Button] {
                FPressedWhileRunning = FRunning;
                if (Button)
                    QTest::mouseClick(Button, Qt::LeftButton);
            });
        });
    }

    void RunFirstAction(TfrmVorlekPlovixMain& Form, const char* Running) {
        FRunning = true;
        BarChild<QAction>(Form, Running)->trigger();
        FRunning = false;
        StopWatchTesting::SetPauseObserver({});
    }

    // Count boxes were shown, none of them telling a failure.
    void ExpectReports(int Count) const {
        const QStringList Texts = FDialogs.Texts();
        EXPECT_EQ(Texts.size(), Count) << Texts.join('|').toStdString();
        EXPECT_FALSE(Texts.join('|').contains(QLatin1String("failed")))
            << Texts.join('|').toStdString();
    }

    bool FPressQueued = false;
    bool FPressedWhileRunning = false;
    bool FRunning = false;
};

class BusyLineTest : public TPressInsideWaitFixture,
                     public testing::WithParamInterface<TBusyCase> {};

TEST_P(BusyLineTest, APressWhileTheLineWaitsStartsNothingAndTheLineServesTheNextAction) {
    PlugInEsc(GetParam().Line);
    TfrmVorlekPlovixMain& Form = Ready();
    PressInsideWait(Form, GetParam().Moment, GetParam().Pressed);
    RunFirstAction(Form, GetParam().Running);

    ASSERT_TRUE(FPressedWhileRunning) << "the press did not land inside the running action";
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ControlsEnabled(); }, 60000));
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

    ASSERT_TRUE(FPressedWhileRunning) << "the Cancel did not land inside Connect";
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ControlsEnabled(); }, 60000));
    EXPECT_FALSE(Form.Manager()->InterfaceConnected());
    ExpectReports(0);

    BarChild<QAction>(Form, "actConnect")->trigger();
    EXPECT_TRUE(Form.Manager()->DeviceConnected());
    ExpectReports(0);
}

}  // namespace
