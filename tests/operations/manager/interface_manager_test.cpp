/*
 * Checks the facade of the interface manager against a fresh manager from the ManagerTest fixture.
 * It covers the defaults it starts with, its answers while no interface kind is chosen, and the
 * round trip of its settings through the main settings file, with out-of-range values brought back
 * into range. It also covers what switching the kind does: reset, the order of events sent to the
 * main window, the port-scan timer and the remembered baud rate. Events, Results and Dialogs
 * record what the manager told the window.
 */
#include "operations/manager/interface_manager.h"

#include "operations/manager/manager_fixture.h"

#include "foundation/feedback/info_display.h"
#include "links/bootloader/vkb_interface.h"
#include "links/fourway/uni_serial_interface.h"
#include "links/msp/flight_ctrl_intf.h"

#include <QTimer>

namespace {

// Shorthand for the main settings file that WriteIniSettings fills and ReadIniSettings reads;
// tests write raw values into it before building a second manager.
TMainIniFile& Ini() {
    return *GetMainIniFile();
}

// The port-list timer exists but is idle, with the same 100 ms interval that a kind switch with
// scanning on starts it with.
TEST_F(ManagerTest, StartsWithoutInterfaceKindAndWithTheDefaultsOfANewManager) {
    EXPECT_EQ(Manager->ESCInterfaceType(), TESCInterfaceType::_InterfaceInvalid);
    EXPECT_EQ(Manager->CurrentESCNum(), 1);
    EXPECT_EQ(Manager->ConnectDeviceRetry(), 5);
    EXPECT_TRUE(Manager->MergeThrottle());
    EXPECT_FALSE(Manager->MergeMotorDir() || Manager->MergeLED() || Manager->MergeMusic() ||
                 Manager->MergeCurrentSenseCalibration());
    EXPECT_TRUE(Manager->ShowSuccessMsg());
    EXPECT_TRUE(Manager->RebootF7FCOnDisconnect());
    EXPECT_EQ(Manager->ExtendedWaitTimeOnFCconnect(), 5000);
    EXPECT_TRUE(Manager->AutoSetDTR_RTS());
    EXPECT_EQ(Manager->VKBInterf()->BootloaderMode(), TBootloaderMode::BootVorlek);
    EXPECT_TRUE(Manager->VKBInterf()->WaitforArduinoBootloader());
    EXPECT_FALSE(Manager->ComportListTimer()->isActive());
    EXPECT_EQ(Manager->ComportListTimer()->interval(), 100);
}

// With no interface kind every facade operation answers the table's last column, even when the
// links would answer otherwise.
TEST_F(ManagerTest, WithoutInterfaceKindTheFacadeAnswersDefaultsAndTouchesNoLink) {
    // Both links are set to 57600 first, so their unchanged rates after Manager->SetBaudrate(9600)
    // show the setter reached neither link.
    Manager->VKBInterf()->SetBaudrate(57600);
    Manager->CfIntf()->SetBaudrate(57600);
    Manager->SetBaudrate(9600);
    EXPECT_EQ(Manager->VKBInterf()->Baudrate(), 57600);
    EXPECT_EQ(Manager->CfIntf()->Baudrate(), 57600);

    EXPECT_FALSE(Manager->InterfaceConnected());
    EXPECT_FALSE(Manager->DeviceConnected());
    EXPECT_FALSE(Manager->DoCheckDeviceIsPresent());
    EXPECT_FALSE(Manager->InterfaceMultiESCEnabled());
    EXPECT_EQ(Manager->GetMaxESCNumToCheck(), 1);
    EXPECT_FALSE(Manager->IsHeartbeatOn());
    EXPECT_FALSE(Manager->DisconnectDevice(true));
    EXPECT_FALSE(Manager->BootloaderIs_64k());
    EXPECT_EQ(Manager->GetDeviceFlashSize(), 0);
    EXPECT_EQ(Manager->GetDeviceFlashPageSize(), 0);
    EXPECT_EQ(Manager->GetDeviceFlashSizeForApp(), 0);
    EXPECT_EQ(Manager->GetDeviceIDConnected(), 0);
    EXPECT_EQ(Manager->GetMCUidRaw(), 0);
    EXPECT_EQ(Manager->GetDeviceBrand(), TFirmwareBrand::_BrandNone);
    EXPECT_EQ(Manager->DeviceBootloaderRevRaw(), 0);
    EXPECT_EQ(Manager->DeviceConnectionMode(), TConnectionMode::con_None);
    EXPECT_EQ(Manager->LastInterfACK(), 0);
    // Reads 0 although both links hold 57600, so the getter asks no link either.
    EXPECT_EQ(Manager->Baudrate(), 0);
    EXPECT_EQ(Manager->PortCount(), 0);
    EXPECT_EQ(Manager->PortIndex(), -1);
    EXPECT_EQ(Manager->Port(), QString());
    EXPECT_EQ(Manager->GetDeviceMCU32Pref(), QString());
    // The list is seeded so that the check below proves both failing getters leave the caller's
    // list as it was instead of clearing it.
    QStringList List{"kept"};
    EXPECT_FALSE(Manager->GetComPortFriendlyList(List));
    EXPECT_FALSE(Manager->GetBaudrateList(List, true));
    EXPECT_EQ(List, QStringList{"kept"});
    // Even the failing connect leaves a result message, naming ESC#1 from the CurrentESCNum
    // default, and opens no dialog box.
    EXPECT_FALSE(Manager->DoConnectDevice(false, 0));
    EXPECT_EQ(Manager->LastResultMsg(), "Connecting ESC#1 failed.");
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(ManagerTest, ConnectRetriesBelowOneReadBackAsOne) {
    // Both 0 and -3 read back as 1; a value of 1 or more, such as 7, is kept.
    for (const int32_t Value : {0, -3}) {
        Manager->SetConnectDeviceRetry(Value);
        EXPECT_EQ(Manager->ConnectDeviceRetry(), 1) << Value;
    }
    Manager->SetConnectDeviceRetry(7);
    EXPECT_EQ(Manager->ConnectDeviceRetry(), 7);
}

TEST_F(ManagerTest, SettingsRoundTripThroughTheMainSettingsFile) {
    // Every setting gets a value unlike its default, so each read-back value below can only have
    // come from the file.
    Manager->SetESCInterfacetype(TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf);
    Manager->SetShowSuccessMsg(false);
    Manager->SetAutoPortScan(true);
    Manager->SetTestPortOnEnum(true);
    Manager->SetUseHidDevices(false);
    Manager->SetConnectDeviceRetry(3);
    Manager->SetRebootF7FCOnDisconnect(false);
    Manager->SetExtendedWaitTimeOnFCconnect(1234);
    Manager->SetAutoSetDTR_RTS(false);
    Manager->SetMergeMotorDir(true);
    Manager->SetMergeThrottle(false);
    Manager->SetMergeLED(true);
    Manager->SetMergeCurrentSenseCalibration(true);
    Manager->SetMergeMusic(true);
    Manager->SetShowNumeratorInMusicScript(false);
    Manager->SetShowSpacesInMusicScript(false);
    Manager->SetPlaybackMinusOneOctave(false);
    // The legacy info-dialog flag is global; it is flipped only around WriteIniSettings and
    // restored at once, so the expectation after ReadIniSettings shows the file set it.
    const bool Legacy = GetUseLegacyInfoDlg();
    SetUseLegacyInfoDlg(!Legacy);
    Manager->WriteIniSettings();
    SetUseLegacyInfoDlg(Legacy);

    TVorlekInterfaceManager Other(nullptr);
    Other.ReadIniSettings();
    EXPECT_EQ(Other.ESCInterfaceType(), TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf);
    EXPECT_FALSE(Other.ShowSuccessMsg());
    EXPECT_TRUE(Other.AutoPortScan());
    EXPECT_TRUE(Other.TestPortOnEnum());
    // The flag read from the file reaches both links as well as the manager.
    EXPECT_TRUE(Other.VKBInterf()->TestPortOnEnum());
    EXPECT_TRUE(Other.CfIntf()->TestPortOnEnum());
    EXPECT_FALSE(Other.UseHidDevices());
    EXPECT_EQ(Other.ConnectDeviceRetry(), 3);
    EXPECT_FALSE(Other.RebootF7FCOnDisconnect());
    EXPECT_EQ(Other.ExtendedWaitTimeOnFCconnect(), 1234);
    EXPECT_FALSE(Other.AutoSetDTR_RTS());
    EXPECT_TRUE(Other.MergeMotorDir());
    EXPECT_FALSE(Other.MergeThrottle());
    EXPECT_TRUE(Other.MergeLED());
    EXPECT_TRUE(Other.MergeCurrentSenseCalibration());
    EXPECT_TRUE(Other.MergeMusic());
    EXPECT_FALSE(Other.ShowNumeratorInMusicScript());
    EXPECT_FALSE(Other.ShowSpacesInMusicScript());
    EXPECT_FALSE(Other.PlaybackMinusOneOctave());
    EXPECT_EQ(GetUseLegacyInfoDlg(), !Legacy);
    // Restored again so later tests see the flag as they found it.
    SetUseLegacyInfoDlg(Legacy);
}

// Values a user (or another program) put into the file are brought into range.
TEST_F(ManagerTest, SettingsOutOfRangeReadAsTheirNearestValidValue) {
    // Each case writes one number as both kind and retry count: 3, 15 and -1 read as the CF kind,
    // 13 as the Com kind; retries read max(1, Kind), e.g. -1 gives 1 and 15 gives 15.
    struct TCase {
        int32_t Kind;
        TESCInterfaceType Expected;
    };
    for (const TCase& Case : {TCase{3, TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf},
                              TCase{15, TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf},
                              TCase{-1, TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf},
                              TCase{13, TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf}}) {
        Ini().WriteInteger("Interface", "InterfaceType", Case.Kind);
        Ini().WriteInteger("Interface", "4wifConnectDeviceRetry", Case.Kind);
        // A negative wait reads as 0.
        Ini().WriteInteger("Interface", "ExtendedWaitTimeOnFCconnect", -500);
        // Built inside the loop so each case reads the file afresh.
        TVorlekInterfaceManager Other(nullptr);
        Other.ReadIniSettings();
        EXPECT_EQ(Other.ESCInterfaceType(), Case.Expected) << Case.Kind;
        EXPECT_EQ(Other.ConnectDeviceRetry(), std::max(1, Case.Kind)) << Case.Kind;
        EXPECT_EQ(Other.ExtendedWaitTimeOnFCconnect(), 0);
    }
}

TEST_F(ManagerTest, SwitchingTheKindResetsAndTellsTheMainWindowOnce) {
    // A per-ESC result is set first to see whether the switch clears the ESC records.
    Manager->ESCrec(2).LastOpResult = "read";
    EXPECT_TRUE(Manager->SetESCInterfacetype(TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf));
    EXPECT_EQ(Events.count("KindChange"), 1);
    EXPECT_EQ(Events.last(), "SetupToControls");
    // The connection-state event comes before the kind change, and setting up the controls comes
    // last.
    EXPECT_LT(Events.indexOf("ConnectionState"), Events.indexOf("KindChange"));
    EXPECT_TRUE(Manager->ESCrec(2).LastOpResult.isEmpty());

    // Choosing the same kind again still returns true, but sends no event and keeps the records.
    Events.clear();
    Manager->ESCrec(2).LastOpResult = "read";
    EXPECT_TRUE(Manager->SetESCInterfacetype(TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf));
    EXPECT_TRUE(Events.isEmpty());
    EXPECT_EQ(Manager->ESCrec(2).LastOpResult, "read");

    // The invalid kind is refused without disabling the controls.
    EXPECT_FALSE(Manager->SetESCInterfacetype(TESCInterfaceType::_InterfaceInvalid));
    EXPECT_FALSE(Events.contains("ControlsDisable"));
}

TEST_F(ManagerTest, KindSwitchStartsTheFirstPortScanSoonWhenScanningIsOn) {
    Manager->SetAutoPortScan(true);
    Manager->SetESCInterfacetype(TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf);
    EXPECT_TRUE(Manager->ComportListTimer()->isActive());
    EXPECT_EQ(Manager->ComportListTimer()->interval(), 100);

    // Stopped so that the second switch cannot pass the check below on a timer the first switch
    // left running.
    Manager->ComportListTimer()->stop();
    Manager->SetAutoPortScan(false);
    Manager->SetESCInterfacetype(TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf);
    EXPECT_FALSE(Manager->ComportListTimer()->isActive());
}

TEST_F(ManagerTest, FlightControllerKindTakesItsRememberedBaudRateOnSwitch) {
    // Values stored under these keys are taken over when switching to the CF kind, replacing the
    // manager's own DTR/RTS default of true.
    Ini().WriteInteger("Interface", "FC-4wif_Baudrate", 460800);
    Ini().WriteBool("Interface", "FC-4wifFCAutoSetDTR_RTS", false);
    Manager->SetESCInterfacetype(TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf);
    EXPECT_EQ(Manager->Baudrate(), 460800);
    EXPECT_FALSE(Manager->AutoSetDTR_RTS());
}

TEST_F(ManagerTest, MergeFlagsRefreshTheButtonsAndTheCopyPasteButtons) {
    // One merge flag yields exactly these two events, in this order.
    Manager->SetMergeLED(true);
    EXPECT_EQ(Events, QStringList({"MultiESCInfo", "CopyPaste"}));
}

TEST_F(ManagerTest, LastResultIsKeptAndPassedOn) {
    // The message is kept for the getter and also handed on, reaching the fixture's Results list.
    Manager->SetLastResultMsg("Ready.");
    EXPECT_EQ(Manager->LastResultMsg(), "Ready.");
    EXPECT_EQ(Results.last(), "Ready.");
}

}  // namespace
