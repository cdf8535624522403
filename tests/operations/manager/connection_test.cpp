// Connecting and disconnecting each interface kind through the real serial code against the
// simulators, the lost connection, and the one-time power-down notice.

#include "operations/manager/manager_fixture.h"

#include "links/bootloader/vkb_interface.h"
#include "links/fourway/uni_serial_interface.h"
#include "links/msp/flight_ctrl_intf.h"
#include "sim/esc_bootloader_sim.h"
#include "sim/flight_ctrl_sim.h"
#include "sim/four_way_adapter_sim.h"

#include <QTimer>

namespace {

// Builds the bootloader simulator's configuration with only the MCU id set; the first test expects
// this id back both in the ESC record and as the connected device id, and the failure test copies
// the configuration and changes only the id.
TEscSimConfig F051Config() {
    TEscSimConfig Config;
    Config.McuId = 0x3306;
    return Config;
}

// Fixture for the direct bootloader link. The interface type is set before PutOnLine so the port
// comes up for that kind of link. Sim is declared before Rig because members initialise in
// declaration order and Rig is built from Sim.
class BootloaderLinkTest : public ManagerTest {
  protected:
    BootloaderLinkTest() {
        Manager->SetESCInterfacetype(TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf);
        PutOnLine(Rig);
    }
    std::shared_ptr<TEscBootloaderSim> Sim = std::make_shared<TEscBootloaderSim>(F051Config());
    TPtyRig Rig{Sim};
};

// A single DoBtnConnect brings up both the interface and the ESC on this link, and stores the
// port's friendly name under the VKBif_ComPort key.
TEST_F(BootloaderLinkTest, ConnectReachesTheESCItselfAndRemembersThePort) {
    Manager->DoBtnConnect();
    ASSERT_TRUE(Manager->InterfaceConnected());
    EXPECT_TRUE(Manager->DeviceConnected());
    EXPECT_TRUE(Sim->SignedOn());
    EXPECT_TRUE(Manager->ESCrec(1).TargetFound);
    EXPECT_EQ(Manager->ESCrec(1).ConnectionMode, TConnectionMode::con_Vorlek32_Bootloader);
    EXPECT_EQ(Manager->ESCrec(1).MCUidRaw, 0x3306);
    EXPECT_EQ(Manager->GetDeviceIDConnected(), 0x3306);
    EXPECT_EQ(Manager->GetDeviceMCU32Pref(), "ST");
    EXPECT_TRUE(Manager->IsHeartbeatOn());
    EXPECT_FALSE(Manager->IsActionActive());
    // Enable as the last event shows the controls were given back when the connect action ended.
    EXPECT_EQ(Events.last(), "Enable");
    EXPECT_EQ(GetMainIniFile()->ReadString("Interface", "VKBif_ComPort", ""),
              Manager->GetPortFriendlyName());
    EXPECT_FALSE(Manager->GetPortFriendlyName().isEmpty());
    EXPECT_TRUE(Dialogs.Boxes.empty());

    // A second Connect finds the interface connected and signs on no further.
    Sim->ClearCommands();
    LogSwitchOn();
    Manager->DoBtnConnect();
    // Pumping runs the pending timer work, so any heartbeat traffic lands in the command log
    // before it is checked.
    PumpUntilIdle();
    EXPECT_TRUE(Manager->DeviceConnected());
    EXPECT_TRUE(Manager->IsHeartbeatOn());
    for (const TEscSimCommand& Command : Sim->Commands())
        EXPECT_EQ(Command.Cmd, 0xFD) << "only keep-alives";

    // Auto port scan is switched on before the disconnect so that the port list timer can be
    // checked afterwards, running at a 2000 ms interval.
    Manager->SetAutoPortScan(true);
    Manager->DoBtnDisconnect();
    PumpUntilIdle();
    EXPECT_FALSE(Manager->InterfaceConnected());
    // Disconnecting on this link is expected to leave the simulator with its application started.
    EXPECT_TRUE(Sim->AppStarted());
    EXPECT_EQ(Manager->LastResultMsg(), "Interface Disconnected.");
    EXPECT_TRUE(Manager->ComportListTimer()->isActive());
    EXPECT_EQ(Manager->ComportListTimer()->interval(), 2000);
    EXPECT_FALSE(Manager->IsActionActive());
}

// Builds its own manager instead of using ManagerTest, so it sets fast pauses, the product name,
// scripted dialogs and the serial device table itself, and resets those globals at the end so
// later tests see the defaults.
TEST(BootloaderLinkFailure, AnEightBitESCFailsTheConnectionWithTheLinksBoxAndTheManagersOwn) {
    TEscSimConfig Atmel = F051Config();
    // Only the MCU id differs from the working configuration; the manager is expected to classify
    // this id under the Atmel brand and refuse the connection.
    Atmel.McuId = 0x9307;
    auto Sim = std::make_shared<TEscBootloaderSim>(Atmel);
    TPtyRig Rig(Sim);
    StopWatchTesting::SetFastPauses(true);
    SetProductName("VorlekPlovix32xl");
    TScriptedMsgDialogs Dialogs;
    TVorlekInterfaceManager Manager(nullptr);
    QStringList Enables;
    Manager.SetOnEnableControls([&](bool Enable) { Enables << (Enable ? "Enable" : "Disable"); });
    Manager.SetESCInterfacetype(TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf);
    SerialLayerTesting::SetDeviceTable(QStringLiteral(VORLEK_FIXTURES_DIR "/rig_drivers"),
                                       QFileInfo(Rig.DevicePath()).path());
    Manager.EnumComPorts(false, false);
    Manager.SetPort(Rig.DevicePath());
    Manager.DoBtnConnect();
    EXPECT_FALSE(Manager.InterfaceConnected());
    EXPECT_EQ(Manager.LastResultMsg(), "Interface Connection failed.");
    EXPECT_FALSE(Manager.ESCrec(1).TargetFound);
    EXPECT_EQ(Manager.ESCrec(1).DeviceBrand, TFirmwareBrand::_BrandAtmel);
    EXPECT_FALSE(Manager.IsActionActive());
    // Off for the whole connect, with its waits, and back once at its end.
    EXPECT_EQ(Enables, QStringList({"Disable", "Enable"}));
    // Two boxes in order: first the link's 8-bit notice, then the manager's own message about the
    // MCU id.
    ASSERT_EQ(Dialogs.Texts().size(), 2);
    EXPECT_TRUE(Dialogs.Texts()[0].startsWith("Vorlek/Vorlek_S 8Bit ESC found."));
    EXPECT_EQ(Dialogs.Texts()[1], "ESC#1: MCU with ID \"0x9307\" seems not valid for Vorlek_32");
    SerialLayerTesting::SetDeviceTable(QString(), QString());
    SetProductName(QString());
    StopWatchTesting::SetFastPauses(false);
}

// The manager's own boxes after a failed ESC connection, by what the bootloader reported.
TEST(ConnectFailureBoxes, NameTheMCUOrTheBootloaderThatIsNotOfTheFamily) {
    struct TCase {
        const char* Title;
        uint8_t BootloaderRev;
        uint16_t McuId;
        QString Box;
    };
    // Each case sets what the simulated ESC reports and the last box the manager should show; an
    // empty Box means no box at all. Example: BootloaderRev holds the character 'A', value 65, so
    // the box names both "A" and "#65".
    const TCase Cases[] = {
        {"own bootloader, MCU not catalogued", 105, 0x7706,
         "ESC#1: Vorlek_32 MCU with ID \"0x7706\" is not yet supported by VorlekPlovix32xl!\n\n"
         "Please download the latest revsion.\nCheck for new revsion now?"},
        {"other bootloader", 'A', 0x3306,
         "ESC#1: Bootloader \"A\" #65 seems not valid for Vorlek_32"},
        {"unknown MCU", 0, 0x1234, "ESC#1: MCU with ID \"0x1234\" seems not valid for Vorlek_32"},
        {"nothing reported", 0, 0, ""},
    };
    // Every iteration builds a fresh rig, manager and dialog script and resets the globals at its
    // end, so the cases share no state.
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        StopWatchTesting::SetFastPauses(true);
        SetProductName("VorlekPlovix32xl");
        TScriptedMsgDialogs Dialogs;
        auto Adapter = std::make_shared<TFourWayAdapterSim>();
        TSimEsc Esc;
        Esc.BootloaderRev = Case.BootloaderRev;
        Esc.McuId = Case.McuId;
        Adapter->Engine().SetEsc(0, Esc);
        TPtyRig Rig(Adapter);
        TVorlekInterfaceManager Manager(nullptr);
        int UpdateChecks = 0;
        // Counts server update checks. Only the revision-105 case may trigger one, and it must not
        // be for a flash.
        Manager.SetOnCheckServerUpdate([&](bool ForFlash) {
            EXPECT_FALSE(ForFlash);
            ++UpdateChecks;
            return true;
        });
        Manager.SetConnectDeviceRetry(1);
        Manager.SetESCInterfacetype(TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf);
        SerialLayerTesting::SetDeviceTable(QStringLiteral(VORLEK_FIXTURES_DIR "/rig_drivers"),
                                           QFileInfo(Rig.DevicePath()).path());
        Manager.EnumComPorts(false, false);
        Manager.SetPort(Rig.DevicePath());
        Manager.UniSerialInterf()->SetAutoCheck1Wire(false);
        ASSERT_TRUE(Manager.DoConnectInterface());
        // Only the revision-105 case asks a question ("Check for new revsion now?"). Queuing Yes
        // before the connect answers it, and that Yes is what produces the one expected update
        // check.
        if (Case.BootloaderRev == 105)
            Dialogs.Press(TMsgDlgBtn::mbYes);
        EXPECT_FALSE(Manager.DoConnectDevice(false, 0));
        EXPECT_EQ(Manager.LastResultMsg(), "Connecting ESC#1 failed.");
        const QStringList Texts = Dialogs.Texts();
        // Comparing the last text, or an empty string when there is none, lets the "nothing
        // reported" case require that no box appeared.
        EXPECT_EQ(Texts.isEmpty() ? QString() : Texts.last(), Case.Box);
        EXPECT_EQ(UpdateChecks, Case.BootloaderRev == 105 ? 1 : 0);
        Manager.DoDisconnectInterface(false);
        SerialLayerTesting::SetDeviceTable(QString(), QString());
        SetProductName(QString());
        StopWatchTesting::SetFastPauses(false);
    }
}

// Fixture for the 4-way adapter. The type is chosen and the automatic 1-wire check switched off
// before PutOnLine. Adapter is declared before Rig because Rig is constructed from it.
class FourWayAdapterTest : public ManagerTest {
  protected:
    FourWayAdapterTest() {
        Manager->SetESCInterfacetype(TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf);
        Manager->UniSerialInterf()->SetAutoCheck1Wire(false);
        PutOnLine(Rig);
    }
    TFourWayAdapterEngine& Engine() { return Adapter->Engine(); }
    std::shared_ptr<TFourWayAdapterSim> Adapter = std::make_shared<TFourWayAdapterSim>();
    TPtyRig Rig{Adapter};
};

// Connecting the interface alone leaves no ESC connected. The adapter enables multi-ESC mode with
// eight numbered slots, each with its button made visible.
TEST_F(FourWayAdapterTest, ConnectsTheInterfaceThenEachESCByNumber) {
    Manager->DoBtnConnect();
    ASSERT_TRUE(Manager->InterfaceConnected());
    EXPECT_FALSE(Manager->DeviceConnected());
    EXPECT_EQ(Manager->LastResultMsg(), "Interface Connected.");
    EXPECT_TRUE(Manager->InterfaceMultiESCEnabled());
    EXPECT_EQ(Manager->GetMaxESCNumToCheck(), 8);
    for (uint8_t I = 1; I <= 8; ++I)
        EXPECT_TRUE(Manager->ESCrec(I).ButtonVisible) << int(I);
    EXPECT_TRUE(Events.contains("ButtonVisibility"));
    EXPECT_EQ(GetMainIniFile()->ReadString("Interface", "4wif_ComPort", ""),
              Manager->GetPortFriendlyName());

    // Selects ESC 3 before connecting; the link's ESC number is expected to follow that choice.
    Manager->SetCurrentESCNum(3, false);
    EXPECT_TRUE(Manager->DoConnectDevice(true, 0));
    EXPECT_EQ(Manager->LastResultMsg(), "Connected to ESC#3.");
    EXPECT_EQ(Manager->UniSerialInterf()->ESCNum(), 3);
    EXPECT_TRUE(Manager->ESCrec(3).TargetFound);
    EXPECT_EQ(Manager->DeviceConnectionMode(), TConnectionMode::con_Vorlek32_Bootloader);
    EXPECT_TRUE(Manager->DoCheckDeviceIsPresent());

    // Connected already: no attempt, the record stays.
    Engine().ClearCommands();
    // Zeroing MCUidRaw marks the record: a second connect that read the ESC again would overwrite
    // it. The record staying at 0 and the empty command log together show no attempt was made.
    Manager->ESCrec(3).MCUidRaw = 0;
    EXPECT_TRUE(Manager->DoConnectDevice(true, 0));
    EXPECT_EQ(Manager->ESCrec(3).MCUidRaw, 0);
    EXPECT_TRUE(Engine().Commands().empty());

    // Only the ESC is dropped; the interface stays connected.
    EXPECT_TRUE(Manager->DisconnectDevice(true));
    EXPECT_FALSE(Manager->DeviceConnected());
    EXPECT_TRUE(Manager->InterfaceConnected());
}

TEST_F(FourWayAdapterTest, AnAdapterThatVanishesIsClosedFastAndTheScanRestarts) {
    Manager->SetAutoPortScan(true);
    Manager->DoBtnConnect();
    ASSERT_TRUE(Manager->InterfaceConnected());
    ASSERT_TRUE(Manager->IsHeartbeatOn());
    // Events are cleared first so the loss notice is the first event recorded after the unplug.
    Events.clear();
    Rig.Unplug();
    QElapsedTimer Timer;
    Timer.start();
    // The loss is noticed only while events are processed, so the loop pumps them for up to 5 s
    // and exits as soon as the interface reports disconnected.
    while (Manager->InterfaceConnected() && Timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(Manager->InterfaceConnected());
    ASSERT_FALSE(Events.isEmpty());
    EXPECT_EQ(Events.first(), "ConnectionLost");
    const QString Lost = "The device on port \"" + Rig.DevicePath() +
                         "\" disappeared.\nConnect it again, then press Connect.";
    EXPECT_EQ(Manager->LastResultMsg(), Lost);
    EXPECT_TRUE(Manager->ComportListTimer()->isActive());
    EXPECT_EQ(Manager->ComportListTimer()->interval(), 2000);
    // One notice names the lost device and its port.
    EXPECT_EQ(Dialogs.Texts(), QStringList{Lost});
}

TEST_F(FourWayAdapterTest, SwitchingKindWhileConnectedAsksFirst) {
    Manager->DoBtnConnect();
    ASSERT_TRUE(Manager->InterfaceConnected());
    // The answer is queued before the call that shows the box. Cancel keeps both the old type and
    // the open connection.
    Dialogs.Press(TMsgDlgBtn::mbCancel);
    EXPECT_FALSE(Manager->SetESCInterfacetype(TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf));
    EXPECT_EQ(Manager->ESCInterfaceType(), TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf);
    EXPECT_TRUE(Manager->InterfaceConnected());
    EXPECT_EQ(Dialogs.Texts(), QStringList{"Found active interface connection, close connection?"});

    // OK closes the 4-way link, which is checked on UniSerialInterf directly, and the new type
    // takes effect.
    Dialogs.Press(TMsgDlgBtn::mbOK);
    EXPECT_TRUE(Manager->SetESCInterfacetype(TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf));
    EXPECT_FALSE(Manager->UniSerialInterf()->InterfaceConnected());
    EXPECT_EQ(Manager->ESCInterfaceType(), TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf);
}

// Fixture for a flight controller in passthrough, with the same setup order and member order as
// the other fixtures.
class FlightCtrlManagerTest : public ManagerTest {
  protected:
    FlightCtrlManagerTest() {
        Manager->SetESCInterfacetype(TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf);
        PutOnLine(Rig);
    }
    std::shared_ptr<TFlightCtrlSim> Sim = std::make_shared<TFlightCtrlSim>();
    TPtyRig Rig{Sim};
};

TEST_F(FlightCtrlManagerTest, ConnectWaitsWithTheControlsDisabledAndDisconnectLeavesPassthrough) {
    // With a 3000 ms extended wait, the connect must take at least that long by the program clock,
    // as checked below.
    Manager->SetExtendedWaitTimeOnFCconnect(3000);
    const int64_t Start = GetTickCount();
    Manager->DoBtnConnect();
    ASSERT_TRUE(Manager->InterfaceConnected()) << Dialogs.Texts().join('|').toStdString();
    EXPECT_GE(GetTickCount() - Start, 3000);
    EXPECT_TRUE(Sim->InPassthrough());
    EXPECT_EQ(Manager->GetMaxESCNumToCheck(), 4);
    // The action's start and then the wait disable the controls; the wait's end gives nothing
    // back inside the action, whose end enables them again, once.
    const int First = static_cast<int>(Events.indexOf("Disable"));
    const int Last = static_cast<int>(Events.lastIndexOf("Disable"));
    ASSERT_GE(First, 0);
    ASSERT_LT(First, Last);
    EXPECT_FALSE(Events.mid(First, Last - First).contains("Enable"));
    EXPECT_EQ(Events.mid(Last), QStringList({"Disable", "Enable"}));
    // The connect stores the passthrough baud rate of 115200 under the FC-4wif_Baudrate key.
    EXPECT_EQ(GetMainIniFile()->ReadInteger("Interface", "FC-4wif_Baudrate", 0), 115200);

    Manager->DoBtnDisconnect();
    PumpUntilIdle();
    EXPECT_FALSE(Manager->InterfaceConnected());
    // Disconnecting is expected to take the simulated controller out of passthrough.
    EXPECT_FALSE(Sim->InPassthrough());
}

}  // namespace
