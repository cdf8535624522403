// The main window connected to a simulated flight controller: what the connection shows, and
// closing while connected or while the motor test spins a motor.

#include "app/main_window/bar_widgets.h"
#include "app/main_window/main_form.h"

#include "app/connected_fixture.h"
#include "foundation/settings/setup_section_builder.h"
#include "foundation/settings/vorlek.h"
#include "foundation/util/stop_watch.h"
#include "links/msp/flight_ctrl_intf.h"
#include "links/serial/serial_layer.h"
#include "motortests/motorpage/motor_control.h"
#include "motortests/motorpage/motor_test_page.h"
#include "operations/manager/interface_manager.h"
#include "sim/flight_ctrl_sim.h"
#include "sim/pty_rig.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>
#include <string>

namespace {

const QString CloseQuestion = "Found active interface connection, close application anyway?";

TEST_F(TConnectedFixture, ConnectionShowsInCaptionIndicatorsAndConnectButton) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    EXPECT_EQ(Child<QAction>(Form, "actConnect")->text(), "Connect");
    EXPECT_TRUE(Child<QLabel>(Form, "lblSerialPort")->isVisible());
    EXPECT_TRUE(Form.findChild<QWidget*>("tbsCFMotors") != nullptr);
    EXPECT_TRUE(
        Form.findChild<QTabWidget*>("pgcMain")->isTabVisible(TfrmVorlekPlovixMain::tabCFMotors));
    EXPECT_TRUE(Form.windowTitle().endsWith(" @" + FRig->DevicePath() + "]"))
        << Form.windowTitle().toStdString();
    auto* ComPorts = Child<QToolButton>(Form, "btnComPorts");
    EXPECT_TRUE(ComPorts->isVisible());
    EXPECT_EQ(ComPorts->text(), "...");

    Connect(Form);
    EXPECT_EQ(Child<QAction>(Form, "actConnect")->text(), "Disconnect");
    // No port may be chosen now: no empty button over the port combo.
    EXPECT_FALSE(ComPorts->isVisible());
    EXPECT_FALSE(Child<QLabel>(Form, "lblSerialPort")->isVisible());
    EXPECT_TRUE(Child<QFrame>(Form, "Led_Read")->isVisible());
    EXPECT_TRUE(Child<QFrame>(Form, "Led_Write")->isVisible());
    EXPECT_FALSE(Child<TPopupComboBox>(Form, "cbxComPorts")->isEnabled());

    Child<QAction>(Form, "actConnect")->trigger();
    // Disconnecting completes some events later, so the test waits on the manager before it checks
    // the button text and the port label.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.Manager()->InterfaceConnected(); }, 5000));
    EXPECT_EQ(Child<QAction>(Form, "actConnect")->text(), "Connect");
    EXPECT_TRUE(Child<QLabel>(Form, "lblSerialPort")->isVisible());
    // The "..." button is checked only after the controls are enabled again, since until then it
    // may still be hidden.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ControlsEnabled(); }, 5000));
    EXPECT_TRUE(ComPorts->isVisible());
    EXPECT_EQ(ComPorts->text(), "...");
}

// As a pilot chooses it: the "..." button lists the ports, the arrow keys and Return pick one.
TEST_F(TConnectedFixture, PortChosenInTheListIsThePortTheConnectionOpens) {
    // CreateForm is used here rather than ReadyOnFlightController, so the port comes only from the
    // pick in the list below.
    TfrmVorlekPlovixMain& Form = CreateForm();
    Form.show();
    WaitUntilReady(Form);
    Child<QAction>(Form, "act_M_Vorlek32_VKB_CF_Intf")->trigger();
    auto* Ports = Child<TPopupComboBox>(Form, "cbxComPorts");
    Child<QToolButton>(Form, "btnComPorts")->click();
    // Clicking the button opens the port list without blocking; DroppedDown turns true some events
    // later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Ports->DroppedDown(); }, 2000));
    const int SimIndex = Ports->findText(FRig->DevicePath());
    ASSERT_GE(SimIndex, 0);
    QAbstractItemView* List = Ports->view();
    // The walk starts at row 0, so SimIndex presses of Down land on the simulator's row. For
    // example, SimIndex 2 takes two presses, from row 0 to row 2.
    List->setCurrentIndex(List->model()->index(0, 0));
    for (int Step = 0; Step < SimIndex; ++Step)
        QTest::keyClick(List, Qt::Key_Down);
    QTest::keyClick(List, Qt::Key_Return);
    ASSERT_FALSE(Ports->DroppedDown());
    // The manager has the port as soon as Return is pressed. The combo's text follows later, which
    // is why it is compared only after Settle.
    EXPECT_EQ(Form.Manager()->Port().toStdString(), FRig->DevicePath().toStdString());
    Settle();
    EXPECT_EQ(Ports->currentText().toStdString(), FRig->DevicePath().toStdString());

    Connect(Form);
    EXPECT_TRUE(Form.windowTitle().endsWith(" @" + FRig->DevicePath() + "]"))
        << Form.windowTitle().toStdString();
}

// A board that restarts leaves the port list for a second or three: the connect bar keeps its
// port, shows it missing, says so at Connect, and uses it again when it is back.
TEST_F(TConnectedFixture, AChosenPortThatGoesStaysChosenAndIsUsedWhenItIsBack) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    auto* Ports = Child<TPopupComboBox>(Form, "cbxComPorts");
    const QString Path = FRig->DevicePath();
    // On a loaded machine the connect bar shows the chosen port some events later.
    (void)QTest::qWaitFor([&] { return Ports->currentText() == Path; }, 5000);
    ASSERT_EQ(Ports->currentText().toStdString(), Path.toStdString());

    // Removing the link takes the device path out of what the port scans find, as a restarting
    // board would.
    FRig->RemoveLink();
    // The limit of 6000 ms leaves room for the periodic port scan to notice the loss.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.Manager()->MissingPort().isEmpty(); }, 6000));
    const QString Missing = Path + " (missing)";
    (void)QTest::qWaitFor([&] { return Ports->currentText() == Missing; }, 5000);
    EXPECT_EQ(Ports->currentText().toStdString(), Missing.toStdString());
    EXPECT_EQ(Ports->toolTip().toStdString(), Missing.toStdString());
    KeepShot(Form, QStringLiteral("connect_bar_port_missing"));
    // Later scans take no other port in its place.
    QTest::qWait(2500);
    // PortIndex stays -1 while the missing port is kept, so no listed port is chosen.
    EXPECT_EQ(Form.Manager()->PortIndex(), -1);
    EXPECT_EQ(Ports->currentText().toStdString(), Missing.toStdString());

    QAction* ConnectAction = Child<QAction>(Form, "actConnect");
    // Connect stays enabled while the port is missing. Pressing it does not connect; it yields
    // exactly one box that names the missing port.
    ASSERT_TRUE(ConnectAction->isEnabled());
    ConnectAction->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ControlsEnabled(); }, 5000));
    EXPECT_FALSE(Form.Manager()->InterfaceConnected());
    ASSERT_EQ(FDialogs.Texts().size(), 1);
    EXPECT_TRUE(FDialogs.Texts()[0].startsWith("Port \"" + Path + "\" is missing."))
        << FDialogs.Texts()[0].toStdString();

    // A link to the pty's slave side is recreated at the same path. This is what the scans find
    // when the port is back.
    ASSERT_TRUE(QFile::link(FRig->SlavePath(), Path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.Manager()->MissingPort().isEmpty(); }, 6000));
    Settle();
    EXPECT_EQ(Ports->currentText().toStdString(), Path.toStdString());
    Connect(Form);
    EXPECT_TRUE(Form.windowTitle().endsWith(" @" + Path + "]")) << Form.windowTitle().toStdString();
}

// A simulator's port lies deep in a temporary folder: the combo takes the connect bar's free
// width for it, shows its end when it is still too long, and the whole path in its tool-tip.
// A flight controller pulled out while nothing runs is named as lost, with its port, once: in
// a box and in the status bar, as a device lost during an action is.
TEST_F(TConnectedFixture, AnIdleUnplugNamesTheLostDeviceAndItsPort) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    Connect(Form);
    // The Check finds all four ESCs first. The heartbeat is then awaited, so the unplug comes
    // while the connection idles between actions.
    Child<QAction>(Form, "actCheckMultiESC")->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Form.ControlsEnabled() && Manager.GetESCTargetsCount() == 4; }, 60000))
        << FDialogs.Texts().join("|").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Manager.IsHeartbeatOn(); }, 5000));
    const QString Path = FRig->DevicePath();
    // Boxes from the Check are cleared, so the comparison below sees only what the unplug brought.
    FDialogs.Boxes.clear();

    FRig->Unplug();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !Manager.InterfaceConnected() && !FDialogs.Boxes.empty(); }, 10000));
    Settle();

    const QString Lost =
        "The device on port \"" + Path + "\" disappeared.\nConnect it again, then press Connect.";
    // Comparing with a one-element list proves the loss is named in one box only, and the status
    // bar carries the same text.
    EXPECT_EQ(FDialogs.Texts(), QStringList{Lost});
    EXPECT_EQ(Form.StatusBarText().toStdString(), Lost.toStdString());
}

TEST_F(TConnectedFixture, ALongPortPathShowsItsEndAndWholeInTheToolTip) {
    QTemporaryDir Deep;
    // The nested folder and long file name give a path too wide for a narrow connect bar.
    const QString Folder = Deep.path() + "/simulators_started_by_hand/flight_controller_bench";
    ASSERT_TRUE(QDir().mkpath(Folder));
    TPtyRig LongRig(std::make_shared<TFlightCtrlSim>(), Folder + "/ttyACM_quad_on_the_bench");
    const QString Path = LongRig.DevicePath();
    // The path is put in the environment variable named by TLComPort::ExtraPortsVariable before
    // the form is created and its ports are enumerated.
    qputenv(TLComPort::ExtraPortsVariable, Path.toLocal8Bit());
    TfrmVorlekPlovixMain& Form = CreateForm();
    Form.show();
    WaitUntilReady(Form);
    Child<QAction>(Form, "act_M_Vorlek32_VKB_CF_Intf")->trigger();
    // The port is set through the manager rather than through the list: enumerate, choose the long
    // path, then refresh the connection state so the combo shows it.
    Form.Manager()->EnumComPorts(false, false);
    Form.Manager()->SetPort(Path);
    Form.Manager()->UpdateInterfaceConnectionState();
    auto* Ports = Child<TPopupComboBox>(Form, "cbxComPorts");
    QLineEdit* Edit = Ports->lineEdit();
    // The pixels the line edit can give to text are its width minus the left and right text
    // margins.
    const auto TextRoom = [Edit] {
        return Edit->width() - Edit->textMargins().left() - Edit->textMargins().right();
    };
    // A wide window: the whole path fits, the combo grows no wider than that.
    Form.resize(1400, Form.height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Ports->width() == Ports->maximumWidth(); }, 5000));
    EXPECT_GE(TextRoom(), Edit->fontMetrics().horizontalAdvance(Path));
    // The maximum width tracks the text: the combo ends less than 100 pixels beyond the path's
    // advance, rather than growing without bound.
    EXPECT_LT(Ports->width(), Edit->fontMetrics().horizontalAdvance(Path) + 100);
    KeepShot(Form, QStringLiteral("connect_bar_long_port_wide"));
    // A narrow one: the combo takes what is free and shows the path's end.
    Form.resize(900, Form.height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Ports->width() < Ports->maximumWidth(); }, 5000));
    Settle();
    // The combo still takes the bar's free width, over 400 pixels, even though the path no longer
    // fits.
    EXPECT_GT(Ports->width(), 400);
    EXPECT_LT(TextRoom(), Edit->fontMetrics().horizontalAdvance(Path));
    // A cursor at Path.size(), the end of the text, makes the line edit scroll so the path's end
    // is shown.
    EXPECT_EQ(Edit->cursorPosition(), Path.size());
    EXPECT_EQ(Ports->currentText().toStdString(), Path.toStdString());
    EXPECT_EQ(Ports->toolTip().toStdString(), Path.toStdString());
    KeepShot(Form, QStringLiteral("connect_bar_long_port_narrow"));
}

TEST_F(TConnectedFixture, BaudRateShownIsTheRateTheFlightControllerLinkUses) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    auto* Baud = Child<TPopupComboBox>(Form, "cbxSerialBaudrate");
    // The combo is compared with the rate the link object reports, not with a fixed value.
    const int32_t Used = Form.Manager()->CfIntf()->Baudrate();
    EXPECT_EQ(Baud->currentText().toStdString(), std::to_string(Used));
    // Chosen in its list, a rate becomes the link's.
    const int Other = Baud->findText(QStringLiteral("57600"));
    ASSERT_GE(Other, 0);
    Baud->setCurrentIndex(Other);
    // In Qt, setCurrentIndex alone does not emit activated; emitting it stands in for the pilot's
    // pick in the list.
    emit Baud->activated(Other);
    EXPECT_EQ(Form.Manager()->CfIntf()->Baudrate(), 57600);
    Settle();
    EXPECT_EQ(Baud->currentText().toStdString(), "57600");
}

TEST_F(TConnectedFixture, CloseWhileConnectedAsksAndCancelKeepsTheWindow) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    Connect(Form);
    FDialogs.Press(TMsgDlgBtn::mbCancel);
    // Cancel makes close() return false. The window stays, the connection stays open and the
    // controls remain enabled.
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
    // Counting the question shows it was asked exactly once for the one close.
    EXPECT_EQ(FDialogs.Texts().count(CloseQuestion), 1);
}

// A propeller must not go on turning because its window went away.
TEST_F(TConnectedFixture, ClosingWhileAMotorSpinsStopsItBeforeTheWindowGoes) {
    FSim->Configure([](TFcSimConfig& C) {
        C.MotorBench = true;
        C.DshotTelemetry = true;
        C.MotorProtocol = 6;  // DShot600
    });
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    Form.findChild<QTabWidget*>("pgcMain")->setCurrentIndex(TfrmVorlekPlovixMain::tabCFMotors);
    auto* Page = Form.findChild<TfraCFMotorTest*>("fraCFMotorTest1");
    Page->findChild<QCheckBox*>("cbxActivate")->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Page->Active(); }, 6000))
        << FDialogs.Texts().join('|').toStdString();
    Page->findChild<TfraMotorControl*>("MotorControl2")
        ->findChild<QSlider*>("trkMotor")
        ->setValue(300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FSim->Config().Motors[1] == 1300; }, 6000));

    FDialogs.Press(TMsgDlgBtn::mbOK);
    Form.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.isVisible(); }, 6000));
    const auto Motors = FSim->Config().Motors;
    // After the close, each of the four motors reads 1000 again, the value they read before the
    // slider moved.
    for (size_t Motor = 0; Motor < 4; ++Motor)
        EXPECT_EQ(Motors[Motor], 1000) << "motor " << Motor + 1;
    EXPECT_FALSE(Page->Active());
    // The MSP link is closed as well, so the motor test's page and its connection do not outlive
    // the window.
    EXPECT_FALSE(Form.Manager()->CfIntf()->InterfaceConnectedMSP());
    EXPECT_EQ(FDialogs.Texts().count("A motor test is running. Closing stops the motors.\n\n"
                                     "Close the application anyway?"),
              1)
        << FDialogs.Texts().join('|').toStdString();
}

TEST_F(TConnectedFixture, MotorsTabWhileConnectedAsksToDisconnect) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    Connect(Form);
    auto* Tabs = Form.findChild<QTabWidget*>("pgcMain");
    const QString Question = "Found active interface connection, close connection?";

    // With Cancel, the switch to the motors tab is refused and the page falls back to tabESCSetup,
    // still connected.
    FDialogs.Press(TMsgDlgBtn::mbCancel);
    Tabs->setCurrentIndex(TfrmVorlekPlovixMain::tabCFMotors);
    EXPECT_EQ(Tabs->currentIndex(), TfrmVorlekPlovixMain::tabESCSetup);
    EXPECT_TRUE(Form.Manager()->InterfaceConnected());
    EXPECT_TRUE(Form.ControlsEnabled());

    FDialogs.Press(TMsgDlgBtn::mbOK);
    Tabs->setCurrentIndex(TfrmVorlekPlovixMain::tabCFMotors);
    // With OK, the tab is reached only after the disconnect, some events later.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Tabs->currentIndex() == TfrmVorlekPlovixMain::tabCFMotors; }, 6000));
    EXPECT_FALSE(Form.Manager()->InterfaceConnected());
    // Two switches mean two questions, one for the cancelled switch and one for the accepted one.
    EXPECT_EQ(FDialogs.Texts().count(Question), 2);
}

TEST_F(TConnectedFixture, ReadSetupReadsTheEscsAndOffersWriteSetup) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    QAction* Write = Child<QAction>(Form, "actWriteSetup");
    // Write setup is disabled until a read has given it settings to write.
    EXPECT_FALSE(Write->isEnabled());
    ASSERT_TRUE(Child<QAction>(Form, "actReadSetup")->isEnabled());
    ReadSetup(Form);
    EXPECT_TRUE(Form.Manager()->InterfaceConnected());
    EXPECT_GE(Form.Manager()->GetESCTargetsCount(), 1);
    EXPECT_TRUE(Write->isEnabled());
    Settle();
    KeepShot(Form, QStringLiteral("main_read_through_flight_controller"));
}

// The temperature protection each simulated ESC holds now, read from its flash.
uint8_t StoredTempProt(TFlightCtrlSim& Sim, int Channel) {
    // As the links read it: the setup page's first 256 bytes.
    const QByteArray Section =
        Sim.FourWay().Flash(Channel).mid(TConnectedFixture::SetupAddress, 256);
    TVorlek Stored;
    // An unreadable section yields 0. Callers assert the value read before a write is not 0, so an
    // unreadable ESC fails the test rather than matching.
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
    // Changed always differs from Before: a Before of 3 gives 4, and any other value gives 3.
    const uint8_t Changed = Before == 3 ? 4 : 3;
    Manager.VorlekWork()->Set_Eep_Pgm_Temp_Prot(Changed);

    QAction* Write = Child<QAction>(Form, "actWriteSetup");
    ASSERT_TRUE(Write->isEnabled());
    Write->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Form.ControlsEnabled() && StoredTempProt(*FSim, 0) == Changed; }, 60000));
    for (int Channel = 0; Channel < 4; ++Channel) {
        // ESCrec counts from 1, so channel 0 is ESC 1.
        const bool Selected = Manager.ESCrec(static_cast<uint8_t>(Channel + 1)).Selected;
        EXPECT_EQ(StoredTempProt(*FSim, Channel), Selected ? Changed : Before) << Channel;
    }
}

TEST_F(TConnectedFixture, SaveSetupToIniFileWritesTheReadSettings) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    QAction* Save = Child<QAction>(Form, "actSaveSetupToIniFile");
    EXPECT_FALSE(Save->isEnabled());
    Child<QAction>(Form, "actReadSetup")->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Form.ControlsEnabled() &&
                   Manager.VorlekWork()->ReadSettingResult() == _SetupReadSuccess;
        },
        60000));
    ASSERT_TRUE(Save->isEnabled());
    const QString Path = FDir.filePath("front.ini");
    // The save dialog is replaced by a callback that picks Path and reports acceptance, so the
    // save runs without a dialog.
    Manager.SetSetupFileSaveDialog([&](const TSaveFileRequest&, QString& Chosen) {
        Chosen = Path;
        return true;
    });
    Save->trigger();
    ASSERT_TRUE(QFileInfo::exists(Path));
    // The one-ESC file read back as the program reads it.
    TVorlek FromFile;
    Manager.VorlekWork()->CopyTo(&FromFile, {});
    // The temperature protection is zeroed after the copy. A matching value afterwards can then
    // only have come from the file.
    FromFile.Set_Eep_Pgm_Temp_Prot(0);
    bool DataAvailable = false;
    bool LayoutMatch = false;
    EXPECT_TRUE(
        Manager.ReadSetupFromIniFile_Multiple(Path, &FromFile, 0, DataAvailable, LayoutMatch));
    EXPECT_TRUE(DataAvailable);
    EXPECT_EQ(FromFile._Eep_Name(), Manager.VorlekWork()->_Eep_Name());
    EXPECT_EQ(FromFile._Eep_Pgm_Temp_Prot(), Manager.VorlekWork()->_Eep_Pgm_Temp_Prot());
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
