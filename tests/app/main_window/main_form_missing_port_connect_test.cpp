// A connection tried on a port whose device went after the program started names the path the
// pilot chose, on every interface and every way a connection is started, whether or not a port
// scan has marked the port missing yet: the window's actions, and motor control on the Motors
// page, which connects to the flight controller itself.

#include "app/one_esc_fixture.h"

#include "app/bar_child.h"
#include "links/msp/flight_ctrl_intf.h"
#include "motortests/motorpage/motor_test_page.h"
#include "operations/manager/interface_manager.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Whether a port scan has run since the device went, and marked the port missing.
enum class TScan { NotYet, Done };

const char* ScanName(TScan Scan) {
    return Scan == TScan::Done ? "AfterScan" : "BeforeScan";
}

// Every box names Path, and none the text of a port not chosen.
::testing::AssertionResult BoxesNamePath(const QStringList& Boxes, const QString& Path) {
    if (Boxes.isEmpty())
        return ::testing::AssertionFailure() << "no box";
    for (const QString& Box : Boxes) {
        const bool Named = Box.contains("\"" + Path + "\"") || Box.contains(" at " + Path + " ");
        if (!Named || Box.contains("\"...\""))
            return ::testing::AssertionFailure() << "box: " << Box.toStdString();
    }
    return ::testing::AssertionSuccess();
}

class TMissingPortFixture : public TOneEscFixture {
  protected:
    // The device's port goes; with Done, the window's scan has marked it missing since.
    void PortGoes(TVorlekInterfaceManager& Manager, TScan Scan) {
        const QString Path = FRig->DevicePath();
        ASSERT_EQ(Manager.Port().toStdString(), Path.toStdString());
        FDialogs.Boxes.clear();
        FRig->RemoveLink();
        if (Scan == TScan::Done)
            ASSERT_TRUE(QTest::qWaitFor([&] { return Manager.MissingPort() == Path; }, 6000));
    }

    // The window's Motors page, shown and ready.
    static TfraCFMotorTest& MotorsPage(TfrmVorlekPlovixMain& Form) {
        Form.findChild<QTabWidget*>("pgcMain")->setCurrentIndex(TfrmVorlekPlovixMain::tabCFMotors);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return Form.ControlsEnabled() &&
                       Form.PageIndexCurrent() == TfrmVorlekPlovixMain::tabCFMotors;
            },
            5000));
        return *Form.findChild<TfraCFMotorTest*>("fraCFMotorTest1");
    }
};

// ---- The window's actions

// The Connect button (by keyboard: Space on it) or an action that connects first.
enum class TWay { ConnectKey, ReadSetup, Check, Flash, Verify };

const char* WayName(TWay Way) {
    switch (Way) {
        case TWay::ConnectKey:
            return "ConnectKey";
        case TWay::ReadSetup:
            return "ReadSetup";
        case TWay::Check:
            return "Check";
        case TWay::Flash:
            return "Flash";
        case TWay::Verify:
            return "Verify";
    }
    return "";
}

struct TActionCase {
    TOneEscLine Line;
    TWay Way;
    TScan Scan;
};

std::string CaseName(const TActionCase& Case) {
    return std::string(OneEscLineNames(Case.Line).Name) + WayName(Case.Way) + ScanName(Case.Scan);
}

void PrintTo(const TActionCase& Case, std::ostream* Out) {
    *Out << CaseName(Case);
}

class TMissingPortAction : public TMissingPortFixture,
                           public testing::WithParamInterface<TActionCase> {
  protected:
    static void Start(TfrmVorlekPlovixMain& Form, TWay Way) {
        if (Way == TWay::ConnectKey) {
            auto* Button = BarChild<QToolButton>(Form, "btnConnect");
            Button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(Button, Qt::Key_Space);
            return;
        }
        const char* Action = Way == TWay::ReadSetup ? "actReadSetup"
                             : Way == TWay::Check   ? "actCheckMultiESC"
                             : Way == TWay::Flash   ? "actFlashVorlek"
                                                    : "actVerifyVorlek";
        BarChild<QAction>(Form, Action)->trigger();
    }
};

TEST_P(TMissingPortAction, TheBoxNamesThePathThePilotChose) {
    const TActionCase& Case = GetParam();
    PlugInEsc(Case.Line);
    TfrmVorlekPlovixMain& Form = Ready();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ControlsEnabled(); }, 5000));
    TVorlekInterfaceManager& Manager = *Form.Manager();
    const QString Path = FRig->DevicePath();
    PortGoes(Manager, Case.Scan);
    // Before a scan, the action starts in the same turn of the event loop as the port went.
    Start(Form, Case.Way);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ControlsEnabled(); }, 30000));
    EXPECT_FALSE(Manager.InterfaceConnected());
    EXPECT_TRUE(BoxesNamePath(FDialogs.Texts(), Path));
}

std::vector<TActionCase> ActionCases() {
    std::vector<TActionCase> Cases;
    for (TOneEscLine Line :
         {TOneEscLine::Bootloader, TOneEscLine::FourWay, TOneEscLine::FlightCtrl})
        for (TWay Way : {TWay::ConnectKey, TWay::ReadSetup, TWay::Check, TWay::Flash, TWay::Verify})
            for (TScan Scan : {TScan::NotYet, TScan::Done})
                Cases.push_back({Line, Way, Scan});
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(EveryLine, TMissingPortAction, testing::ValuesIn(ActionCases()),
                         [](const testing::TestParamInfo<TActionCase>& Info) {
                             return CaseName(Info.param);
                         });

// ---- Motor control on the Motors page

// The pilot ticks motor control with the mouse or with Space.
enum class TTick { Click, Key };

struct TMotorCase {
    TTick How;
    TScan Scan;
};

std::string CaseName(const TMotorCase& Case) {
    return std::string(Case.How == TTick::Key ? "Key" : "Click") + ScanName(Case.Scan);
}

void PrintTo(const TMotorCase& Case, std::ostream* Out) {
    *Out << CaseName(Case);
}

class TMissingPortMotors : public TMissingPortFixture,
                           public testing::WithParamInterface<TMotorCase> {
  protected:
    static void Tick(TfraCFMotorTest& Page, TTick How) {
        auto* Box = Page.findChild<QCheckBox*>("cbxActivate");
        if (How == TTick::Key) {
            Box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(Box, Qt::Key_Space);
            return;
        }
        QStyleOptionButton Option;
        Option.initFrom(Box);
        const QRect Indicator =
            Box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &Option, Box);
        QTest::mouseClick(Box, Qt::LeftButton, {}, Indicator.center());
    }
};

TEST_P(TMissingPortMotors, MotorControlOnAPortThatWentNamesItsPath) {
    const TMotorCase& Case = GetParam();
    PlugInEsc(TOneEscLine::FlightCtrl);
    TfrmVorlekPlovixMain& Form = Ready();
    TfraCFMotorTest& Page = MotorsPage(Form);
    TVorlekInterfaceManager& Manager = *Form.Manager();
    const QString Path = FRig->DevicePath();
    PortGoes(Manager, Case.Scan);
    Tick(Page, Case.How);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ControlsEnabled(); }, 30000));
    EXPECT_FALSE(Page.Active());
    EXPECT_FALSE(Page.findChild<QCheckBox*>("cbxActivate")->isChecked());
    EXPECT_FALSE(Manager.CfIntf()->InterfaceConnectedMSP());
    EXPECT_TRUE(BoxesNamePath(FDialogs.Texts(), Path));
    // Once the scan has seen it go, the page says what the window's Connect says.
    if (Case.Scan == TScan::Done) {
        ASSERT_EQ(FDialogs.Texts().size(), 1);
        EXPECT_TRUE(FDialogs.Texts()[0].startsWith("Port \"" + Path + "\" is missing."))
            << FDialogs.Texts()[0].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    BothWays, TMissingPortMotors,
    testing::Values(TMotorCase{TTick::Click, TScan::NotYet}, TMotorCase{TTick::Click, TScan::Done},
                    TMotorCase{TTick::Key, TScan::NotYet}, TMotorCase{TTick::Key, TScan::Done}),
    [](const testing::TestParamInfo<TMotorCase>& Info) { return CaseName(Info.param); });

// A port back before the next scan has seen it is the one motor control connects to.
TEST_F(TMissingPortFixture, MotorControlTakesThePortBackBeforeTheScanSeesIt) {
    PlugInEsc(TOneEscLine::FlightCtrl);
    TfrmVorlekPlovixMain& Form = Ready();
    TfraCFMotorTest& Page = MotorsPage(Form);
    TVorlekInterfaceManager& Manager = *Form.Manager();
    const QString Path = FRig->DevicePath();
    PortGoes(Manager, TScan::Done);

    ASSERT_TRUE(QFile::link(FRig->SlavePath(), Path));
    Page.findChild<QCheckBox*>("cbxActivate")->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ControlsEnabled(); }, 30000));
    EXPECT_TRUE(Page.Active()) << FDialogs.Texts().join('|').toStdString();
    EXPECT_TRUE(FDialogs.Texts().isEmpty()) << FDialogs.Texts().join('|').toStdString();
    EXPECT_EQ(Manager.Port().toStdString(), Path.toStdString());
    EXPECT_EQ(Manager.MissingPort().toStdString(), "");
}

}  // namespace
