// The main window connected to a simulated flight controller: what the connection shows, and
// closing while connected.

#include "app/main_window/bar_widgets.h"
#include "app/main_window/main_form.h"

#include "app/app_fixture.h"
#include "foundation/settings/setup_section_builder.h"
#include "foundation/settings/vorlek.h"
#include "foundation/util/stop_watch.h"
#include "links/serial/serial_layer.h"
#include "operations/manager/interface_manager.h"
#include "sim/flight_ctrl_sim.h"
#include "sim/pty_rig.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QTabWidget>

#include <memory>

namespace {

constexpr uint16_t SetupAddress = 0x7C00;
const QString CloseQuestion = "Found active interface connection, close application anyway?";

class TConnectedFixture : public TAppFixture {
  protected:
    void SetUp() override {
        TAppFixture::SetUp();
        StopWatchTesting::SetFastPauses(true);
        FSim = std::make_shared<TFlightCtrlSim>();
        // Four ESCs behind the controller's passthrough, each keeping its settings enciphered.
        PutFile(EscCipherKeyFilePath(sSettingsDir), TestKeyFileText());
        for (int Channel = 0; Channel < 4; ++Channel) {
            FSim->FourWay().SetFlash(
                Channel, SetupAddress,
                setup_builder::Enciphered(setup_builder::Bytes(setup_builder::MakeSection()), false,
                                          false));
        }
        FRig = std::make_unique<TPtyRig>(FSim);
        qputenv(TLComPort::ExtraPortsVariable, FRig->DevicePath().toLocal8Bit());
    }
    void TearDown() override {
        TAppFixture::TearDown();
        FRig.reset();
        qunsetenv(TLComPort::ExtraPortsVariable);
        StopWatchTesting::SetFastPauses(false);
    }

    // The window's own control of that name: the Make Interfaces page has a port label and a
    // port combo of the same names.
    template <typename T>
    static T* Child(QWidget& Form, const char* Name) {
        const QObject* Pages = Form.findChild<QObject*>(QStringLiteral("pgcMain"));
        for (QObject* Found : Form.findChildren<QObject*>(QString::fromLatin1(Name))) {
            const QObject* Up = Found;
            while (Up && Up != Pages)
                Up = Up->parent();
            if (!Up)
                return static_cast<T*>(Found);
        }
        ADD_FAILURE() << Name;
        return nullptr;
    }

    // A ready window on the flight-controller interface with the simulator's port chosen.
    TfrmVorlekPlovixMain& ReadyOnFlightController() {
        TfrmVorlekPlovixMain& Form = CreateForm();
        Form.show();
        WaitUntilReady(Form);
        Child<QAction>(Form, "act_M_Vorlek32_VKB_CF_Intf")->trigger();
        TVorlekInterfaceManager* Manager = Form.Manager();
        Manager->EnumComPorts(false, false);
        Manager->SetPort(FRig->DevicePath());
        Manager->UpdateInterfaceConnectionState();
        return Form;
    }

    void Connect(TfrmVorlekPlovixMain& Form) {
        QAction* Connect = Child<QAction>(Form, "actConnect");
        ASSERT_TRUE(Connect->isEnabled());
        Connect->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form.Manager()->InterfaceConnected(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ControlsEnabled(); }, 5000));
    }

    std::shared_ptr<TFlightCtrlSim> FSim;
    std::unique_ptr<TPtyRig> FRig;
};

TEST_F(TConnectedFixture, ConnectionShowsInCaptionIndicatorsAndConnectButton) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    EXPECT_EQ(Child<QAction>(Form, "actConnect")->text(), "Connect");
    EXPECT_TRUE(Child<QLabel>(Form, "lblSerialPort")->isVisible());
    EXPECT_TRUE(Form.findChild<QWidget*>("tbsCFMotors") != nullptr);
    EXPECT_TRUE(
        Form.findChild<QTabWidget*>("pgcMain")->isTabVisible(TfrmVorlekPlovixMain::tabCFMotors));
    EXPECT_TRUE(Form.windowTitle().endsWith(" @" + FRig->DevicePath() + "]"))
        << Form.windowTitle().toStdString();

    Connect(Form);
    EXPECT_EQ(Child<QAction>(Form, "actConnect")->text(), "Disconnect");
    EXPECT_FALSE(Child<QLabel>(Form, "lblSerialPort")->isVisible());
    EXPECT_TRUE(Child<QFrame>(Form, "Led_Read")->isVisible());
    EXPECT_TRUE(Child<QFrame>(Form, "Led_Write")->isVisible());
    EXPECT_FALSE(Child<TPopupComboBox>(Form, "cbxComPorts")->isEnabled());

    Child<QAction>(Form, "actConnect")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.Manager()->InterfaceConnected(); }, 5000));
    EXPECT_EQ(Child<QAction>(Form, "actConnect")->text(), "Connect");
    EXPECT_TRUE(Child<QLabel>(Form, "lblSerialPort")->isVisible());
}

TEST_F(TConnectedFixture, CloseWhileConnectedAsksAndCancelKeepsTheWindow) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    Connect(Form);
    FDialogs.Press(TMsgDlgBtn::mbCancel);
    EXPECT_FALSE(Form.close());
    EXPECT_TRUE(Form.isVisible());
    EXPECT_TRUE(Form.Manager()->InterfaceConnected());
    EXPECT_EQ(FDialogs.Texts().value(0), CloseQuestion);
    EXPECT_TRUE(Form.ControlsEnabled());
}

TEST_F(TConnectedFixture, CloseWhileConnectedOkDisconnectsAndCloses) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    Connect(Form);
    FDialogs.Press(TMsgDlgBtn::mbOK);
    Form.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.isVisible(); }, 6000));
    EXPECT_FALSE(Form.Manager()->InterfaceConnected());
    EXPECT_EQ(FDialogs.Texts().count(CloseQuestion), 1);
}

TEST_F(TConnectedFixture, MotorsTabWhileConnectedAsksToDisconnect) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    Connect(Form);
    auto* Tabs = Form.findChild<QTabWidget*>("pgcMain");
    const QString Question = "Found active interface connection, close connection?";

    FDialogs.Press(TMsgDlgBtn::mbCancel);
    Tabs->setCurrentIndex(TfrmVorlekPlovixMain::tabCFMotors);
    EXPECT_EQ(Tabs->currentIndex(), TfrmVorlekPlovixMain::tabESCSetup);
    EXPECT_TRUE(Form.Manager()->InterfaceConnected());
    EXPECT_TRUE(Form.ControlsEnabled());

    FDialogs.Press(TMsgDlgBtn::mbOK);
    Tabs->setCurrentIndex(TfrmVorlekPlovixMain::tabCFMotors);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Tabs->currentIndex() == TfrmVorlekPlovixMain::tabCFMotors; }, 6000));
    EXPECT_FALSE(Form.Manager()->InterfaceConnected());
    EXPECT_EQ(FDialogs.Texts().count(Question), 2);
}

TEST_F(TConnectedFixture, ReadSetupReadsTheEscsAndOffersWriteSetup) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    QAction* Write = Child<QAction>(Form, "actWriteSetup");
    EXPECT_FALSE(Write->isEnabled());
    QAction* Read = Child<QAction>(Form, "actReadSetup");
    ASSERT_TRUE(Read->isEnabled());
    Read->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Form.ControlsEnabled() &&
                   Form.Manager()->VorlekWork()->ReadSettingResult() == _SetupReadSuccess;
        },
        60000))
        << FDialogs.Texts().join("|").toStdString();
    EXPECT_TRUE(Form.Manager()->InterfaceConnected());
    EXPECT_GE(Form.Manager()->GetESCTargetsCount(), 1);
    EXPECT_TRUE(Write->isEnabled());
    Settle();
    KeepShot(Form, QStringLiteral("main_read_through_flight_controller"));
}

// The temperature protection each simulated ESC holds now, read from its flash.
uint8_t StoredTempProt(TFlightCtrlSim& Sim, int Channel) {
    // As the links read it: the setup page's first 256 bytes.
    const QByteArray Section = Sim.FourWay().Flash(Channel).mid(SetupAddress, 256);
    TVorlek Stored;
    if (Stored.ReadSetupBytes(Section, false) != _SetupReadSuccess)
        return 0;
    return Stored._Eep_Pgm_Temp_Prot();
}

TEST_F(TConnectedFixture, WriteSetupWritesTheChangedSettingToTheSelectedEscs) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    Child<QAction>(Form, "actReadSetup")->trigger();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Form.ControlsEnabled() &&
                   Manager.VorlekWork()->ReadSettingResult() == _SetupReadSuccess;
        },
        60000));
    const uint8_t Before = StoredTempProt(*FSim, 0);
    ASSERT_NE(Before, 0);
    const uint8_t Changed = Before == 3 ? 4 : 3;
    Manager.VorlekWork()->Set_Eep_Pgm_Temp_Prot(Changed);

    QAction* Write = Child<QAction>(Form, "actWriteSetup");
    ASSERT_TRUE(Write->isEnabled());
    Write->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Form.ControlsEnabled() && StoredTempProt(*FSim, 0) == Changed; }, 60000));
    for (int Channel = 0; Channel < 4; ++Channel) {
        const bool Selected = Manager.ESCrec(static_cast<uint8_t>(Channel + 1)).Selected;
        EXPECT_EQ(StoredTempProt(*FSim, Channel), Selected ? Changed : Before) << Channel;
    }
}

TEST_F(TConnectedFixture, CheckConnectsAndFindsTheEscs) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    Child<QAction>(Form, "actCheckMultiESC")->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Form.ControlsEnabled() && Form.Manager()->GetESCTargetsCount() == 4; },
        60000));
    EXPECT_TRUE(Form.Manager()->InterfaceConnected());
}

}  // namespace
