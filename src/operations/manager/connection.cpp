// The connection life cycle: choosing the interface kind, connecting and disconnecting the
// interface and the one ESC it addresses, and the reaction to a link that lost its device.

#include "operations/manager/interface_manager.h"

#include "operations/manager/active_link.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/running_operation.h"
#include "foundation/feedback/wait_cursor.h"
#include "foundation/lang_res.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/tables/mcu_catalogue.h"
#include "foundation/util/string_format.h"

#include <QScopeGuard>
#include <QTimer>

namespace {
constexpr int32_t PortScanFirstIntervalMs = 100;
constexpr int32_t PortScanIntervalMs = 2000;
// A flight controller that left passthrough needs this long before its port is usable again.
constexpr int32_t FCDisconnectSettleMs = 2000;

}  // namespace

void TVorlekInterfaceManager::StartPortScanTimer(int32_t IntervalMs) {
    FComportListTimer->setInterval(IntervalMs);
    FComportListTimer->start();
}

bool TVorlekInterfaceManager::SetESCInterfacetype(TESCInterfaceType Value) {
    if (Value == FESCInterfaceType)
        return true;
    if (InterfaceConnected()) {
        if (!MsgDlgConfirmOkCancel(
                QStringLiteral("Found active interface connection, close connection?"),
                TMsgDlgBtn::mbOK))
            return false;
        DoDisconnectInterface(false);
    }
    FESCInterfaceType = Value;
    // Each kind has its own port list: a port missing from the last kind's is not this one's.
    FMissingPort.clear();
    ResetInterfaceData();
    if (Value == TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf)
        FUniSerialInterf->SetInterfaceMode(imVorlek32_VKB, false, true);
    else if (Value == TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf)
        FVKBInterf->SetAllowFVTLinkerMode(FUseHidDevices);
    if (FAutoPortScan)
        StartPortScanTimer(PortScanFirstIntervalMs);
    else
        RestoreInterfacePortIndex();
    UpdateInterfaceConnectionState();
    if (FOnESCInterfacetypeChange)
        FOnESCInterfacetypeChange();
    SetupToControls();
    return Value != TESCInterfaceType::_InterfaceInvalid;
}

// ---- Buttons

void TVorlekInterfaceManager::DoBtnConnect() {
    TActionPause Pause(*this,
                       TOnAfterHeartBeatStopped::Of(this, &TVorlekInterfaceManager::DoBtnConnect));
    if (Pause.Deferred())
        return;
    const TRunningOperation Running(TOperationKind::Connect);
    if (LogIsOn()) {
        LogAddLnBlue(QString::fromLatin1(_rsConnectToInterfaceDevice));
        LogBeginGroup();
    }
    bool Result;
    if (InterfaceConnected()) {
        Result = true;
        LogAddLnBlue(QString::fromLatin1(_rsInterfaceConnected));
    } else {
        Result = DoConnectInterface();
    }
    if (Result && !InterfaceMultiESCEnabled() && FCurrentESCNum == 1 &&
        FESCInterfaceType == TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf)
        Result = DoConnectDevice(true, 0);
    if (LogIsOn()) {
        LogEndGroup();
        LogResult(Result);
    }
}

void TVorlekInterfaceManager::DoBtnDisconnect() {
    const TOnAfterHeartBeatStopped Action =
        TOnAfterHeartBeatStopped::Of(this, &TVorlekInterfaceManager::DoBtnDisconnect);
    if (HeartBeatOff(Action))
        return;
    // The link is closed afterwards: the slots are emptied and nothing is restarted.
    const auto Release = qScopeGuard([&] { HeartBeatRelease(Action); });
    if (LogIsOn()) {
        LogAddLnBlue(QString::fromLatin1(_rsDisconnectInterfaceDevice));
        LogBeginGroup();
    }
    bool Result;
    if (InterfaceConnected()) {
        Result = DoDisconnectInterface(false);
        if (FESCInterfaceType == TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf)
            InfoWaitMs(FCDisconnectSettleMs, false, true);
    } else {
        Result = true;
        LogAddLnBlue(QString::fromLatin1(_rsInterfaceDeviceNotConnected));
    }
    if (LogIsOn()) {
        LogEndGroup();
        LogResult(Result);
    }
}

// ---- Interface

bool TVorlekInterfaceManager::DoConnectInterface() {
    const bool WasConnected = InterfaceConnected();
    if (!WasConnected && !ChosenPortPresent())
        return false;
    FComportListTimer->stop();
    if (WasConnected)
        return true;
    // The port tried is the one the next start offers, whether or not the device answers.
    StoreInterfacePort();
    bool Result;
    {
        TWaitCursorScope Cursor;
        ResetInterfaceData();
        // A loss before this attempt is history; one during it is told as lost.
        FLostDevicePort.clear();
        SetLastResultMsg(QStringLiteral("Connecting Interface..."));
        InfoSetCaption(QStringLiteral("Connecting Interface"));
        const auto ClearCaption = qScopeGuard([] { InfoSetCaption(QString()); });
        ConnectInterfaceLink();
        Result = InterfaceConnected();
    }
    UpdateInterfaceConnectionState();
    UpdateMultiESCInfo();
    if (Result) {
        SetLastResultMsg(QStringLiteral("Interface Connected."));
    } else {
        // A device that went away while it was signed on to has been named as lost.
        SetLastResultMsg(DeviceLost() ? DeviceLostText()
                                      : QStringLiteral("Interface Connection failed."));
        // Nothing is connected: the ports are watched again, a vanishing one shown missing.
        if (FAutoPortScan && !BluetoothLEenabled())
            StartPortScanTimer(PortScanIntervalMs);
    }
    InfoSetCaption(QString());
    SetupToControls();
    if (Result && FESCInterfaceType == TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf)
        WaitAfterFlightCtrlConnect();
    return Result;
}

void TVorlekInterfaceManager::ConnectInterfaceLink() {
    switch (FESCInterfaceType) {
        case TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf:
            FUniSerialInterf->SetIsArduino4wayInterface(true);
            if (FUniSerialInterf->ConnectInterface() &&
                !FUniSerialInterf->SetInterfaceMode(FUniSerialInterf->InterfaceMode(), false, true))
                FUniSerialInterf->DisconnectInterface();
            break;
        case TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf:
            DoConnectDevice(true, 0);
            break;
        case TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf:
            FCfIntf->Connect4wayInterface();
            break;
        default:
            break;
    }
}

// A flight controller in passthrough needs a moment before its ESCs answer; the controls stay
// disabled meanwhile.
void TVorlekInterfaceManager::WaitAfterFlightCtrlConnect() {
    EnableControls(false);
    const int32_t WaitMs = ExtendedWaitTimeOnFCconnect();
    if (GetUseLegacyInfoDlg()) {
        TWaitCursorScope Cursor;
        InfoWaitMs(WaitMs, false, true);
    } else {
        TInfoScope Display(ShowInfo(WaitMs, QStringLiteral("Waiting..."), TInfoMode::_waiting));
        InfoWaitMs(WaitMs, false, true);
        InfoSetText(QStringLiteral("Ready."));
    }
    EnableControls(true);
}

bool TVorlekInterfaceManager::DoDisconnectInterface(bool FastClose) {
    bool Result = true;
    if (InterfaceConnected()) {
        SetLastResultMsg(QStringLiteral("Disconnecting Interface..."));
        {
            TWaitCursorScope Cursor;
            DisconnectInterfaceLink(FastClose);
        }
        UpdateInterfaceConnectionState();
        Result = !InterfaceConnected();
        if (Result) {
            ResetInterfaceData();
            SetLastResultMsg(QStringLiteral("Interface Disconnected."));
        } else {
            SetLastResultMsg(QStringLiteral("Disconnecting Interface failed."));
        }
    } else {
        ResetInterfaceData();
    }
    if (FAutoPortScan && Result && !BluetoothLEenabled())
        StartPortScanTimer(PortScanIntervalMs);
    return Result;
}

void TVorlekInterfaceManager::DisconnectInterfaceLink(bool FastClose) {
    switch (FESCInterfaceType) {
        case TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf:
            FUniSerialInterf->DisconnectInterface();
            break;
        case TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf:
            FVKBInterf->DisconnectDevice();
            break;
        case TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf:
            FCfIntf->DisconnectInterface(FastClose);
            break;
        default:
            break;
    }
}

void TVorlekInterfaceManager::DoInterfaceConnectionLost(QObject* Sender) {
    if (FOnInterfaceConnectionLost)
        FOnInterfaceConnectionLost(Sender);
    const QString LostPort = Port();
    const QString LostPortName = SelectedPortName();
    const bool Vanished = !ON_ACTIVE_LINK(false, [](auto& Link) { return Link.IsPortAvailable(); });
    // The bootloader line closes its port while it looks for an ESC that fell silent; the line is
    // lost only once the ESC has not come back.
    const bool StillLooking = !Vanished &&
                              FESCInterfaceType == TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf &&
                              FVKBInterf->Reconnecting();
    SetLastResultMsg(QStringLiteral("Connection lost."));
    DoDisconnectInterface(true);
    // The port stays chosen and shows as missing until its device is back.
    if (Vanished && !LostPortName.isEmpty())
        MarkPortMissing(LostPortName);
    // Named once, idle as inside an action, where nothing else would name it and the action
    // would go on blaming the ESCs. A line whose device stopped answering while its port stays
    // is lost all the same: nothing more can be done on it until the pilot has seen to it.
    if (StillLooking || !FLostDevicePort.isEmpty())
        return;
    FLostDevicePort = LostPort;
    FLostDeviceSilent = !Vanished;
    LogAddLnRed(DeviceLostText());
    SetLastResultMsg(DeviceLostText());
    // A flash, verify or settings-write run names the lost port at the head of its summary, the
    // one box that tells what became of every ESC; the run ends at once, as nothing is retried on
    // a port that is gone.
    if (!LostToldByRun())
        ShowErrorMsg(DeviceLostText());
}

bool TVorlekInterfaceManager::LostToldByRun() const {
    return FFlashRunOpen || FVerifyRunOpen || FSetupWriteRunOpen || FESCRunOpen;
}

bool TVorlekInterfaceManager::DeviceLost() const {
    return !FLostDevicePort.isEmpty() && !InterfaceConnected();
}

QString TVorlekInterfaceManager::DeviceLostText() const {
    if (FLostDeviceSilent)
        return FormatStr(QStringLiteral("The device on port \"%s\" stopped answering.\nCheck "
                                        "its power and cables, then press Connect."),
                         {FLostDevicePort});
    return FormatStr(QStringLiteral("The device on port \"%s\" disappeared.\nConnect it "
                                    "again, then press Connect."),
                     {FLostDevicePort});
}

void TVorlekInterfaceManager::ResetInterfaceData() {
    FVorlekWork->Init(true);
    VorlekStored()->Init(true);
    FVorlekClipbrd->Init(true);
    ClearMultiESC(1, MaxESCNum);
    FESCwasFlashedIncurrentIFConnection = false;
    // A new connection asks again about kept settings that were declined in the last one, and
    // reads them from disk again: a kept file the pilot removed, replaced or added meanwhile is
    // what the next read finds.
    FKeptSettled.clear();
    FKeptSettings.clear();
}

// ---- The ESC

bool TVorlekInterfaceManager::DoConnectDevice(bool ShowErrors, int32_t Retries) {
    const int32_t Tries = Retries == 0 ? ConnectDeviceRetry() : Retries;
    bool Attempt = false;
    switch (FESCInterfaceType) {
        case TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf:
            FUniSerialInterf->SetConnectDeviceRetry(Tries);
            Attempt = !FUniSerialInterf->DeviceConnected() ||
                      FUniSerialInterf->ESCNum() != FCurrentESCNum;
            break;
        case TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf:
            FVKBInterf->SetConnectDeviceRetry(Tries);
            Attempt = !FVKBInterf->DeviceConnected();
            break;
        case TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf:
            FCfIntf->SetConnectDeviceRetry(Tries);
            Attempt = !FCfIntf->DeviceConnected() || FCfIntf->GetESCNum() != FCurrentESCNum;
            break;
        default:
            break;
    }
    if (Attempt) {
        TWaitCursorScope Cursor;
        SetLastResultMsg(FormatStr(QStringLiteral("Connecting ESC#%d."), {FCurrentESCNum}));
        ConnectDeviceLink(ShowErrors);
    }
    const bool Connected = DeviceConnected();
    UpdateRecordAfterConnect(Connected, Attempt);
    if (Attempt)
        UpdateInterfaceConnectionState();
    if (!Connected) {
        SetLastResultMsg(FormatStr(QStringLiteral("Connecting ESC#%d failed."), {FCurrentESCNum}));
        ShowConnectDeviceFailure();
    }
    return Connected;
}

bool TVorlekInterfaceManager::ConnectDeviceLink(bool ShowErrors) {
    switch (FESCInterfaceType) {
        case TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf:
            FUniSerialInterf->SetESCNum(FCurrentESCNum);
            return FUniSerialInterf->ConnectDevice(ShowErrors, 0);
        case TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf: {
            const bool Connected = FVKBInterf->ConnectDevice(ShowErrors);
            if (Connected)
                StoreInterfacePort();
            return Connected;
        }
        case TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf: {
            const bool Connected =
                FCfIntf->SetESCNum(FCurrentESCNum) && FCfIntf->ConnectDevice(ShowErrors);
            if (!FCfIntf->InterfaceConnected())
                ResetInterfaceData();
            return Connected;
        }
        default:
            return false;
    }
}

void TVorlekInterfaceManager::UpdateRecordAfterConnect(bool Connected, bool Attempted) {
    TESCrec& Rec = ESCrec(FCurrentESCNum);
    if (!Connected) {
        Rec.TargetFound = false;
        Rec.DeviceBrand = GetDeviceBrand();
        Rec.MCUidRaw = GetMCUidRaw();
        VorlekStored()->SetBootloaderRev(DeviceBootloaderRevRaw());
        Rec.UnsupportedVorlek32MCU =
            IsVorlek32BootloaderRev(DeviceBootloaderRevRaw()) && IsARMMCUId(Rec.MCUidRaw);
    } else if (Attempted) {
        SetLastResultMsg(FormatStr(QStringLiteral("Connected to ESC#%d."), {FCurrentESCNum}));
        Rec.TargetFound = true;
        Rec.ConnectionMode = DeviceConnectionMode();
        Rec.DeviceBrand = GetDeviceBrand();
        Rec.MCUidRaw = GetMCUidRaw();
        Rec.UnsupportedVorlek32MCU = false;
        VorlekStored()->SetBootloaderRev(DeviceBootloaderRev());
    }
}

void TVorlekInterfaceManager::ShowConnectDeviceFailure() {
    const TESCrec& Rec = ESCrec(FCurrentESCNum);
    const uint8_t BootRev = VorlekStored()->BootloaderRev();
    if (Rec.UnsupportedVorlek32MCU) {
        if (MsgDlgWarningYesNo(
                FormatStr(
                    QStringLiteral("%s: Vorlek_32 MCU with ID \"0x%.4x\" is not yet supported by "
                                   "%s!\\n\\nPlease download the latest revsion.\\nCheck for new "
                                   "revsion now?"),
                    {GetESCNumStr(), Rec.MCUidRaw, GetProductName()}),
                TMsgDlgBtn::mbYes))
            CheckServerUpdate(false);
    } else if (IsOtherBootloaderRev(BootRev)) {
        ShowErrorMsg(
            FormatStr(QStringLiteral("%s: Bootloader \"%s\" #%d seems not valid for Vorlek_32"),
                      {GetESCNumStr(), CharToDisplayString(BootRev), BootRev}));
    } else if (Rec.MCUidRaw != 0) {
        ShowErrorMsg(
            FormatStr(QStringLiteral("%s: MCU with ID \"0x%.4x\" seems not valid for Vorlek_32"),
                      {GetESCNumStr(), Rec.MCUidRaw}));
    }
}

bool TVorlekInterfaceManager::DisconnectDevice(bool ForceResetDevice) {
    bool Result;
    {
        TWaitCursorScope Cursor;
        Result = ON_ACTIVE_LINK(false, [ForceResetDevice](auto& Link) {
            if constexpr (std::is_same_v<std::decay_t<decltype(Link)>, TVKBInterface>)
                return Link.DisconnectDevice();
            else
                return Link.DisconnectDevice(ForceResetDevice);
        });
    }
    UpdateInterfaceConnectionState();
    return Result;
}

bool TVorlekInterfaceManager::InterfacePortAvailable(bool ShowErrors) {
    const bool Available = ON_ACTIVE_LINK(false, [](auto& Link) { return Link.IsPortAvailable(); });
    if (!Available) {
        if (InterfaceConnected())
            DoDisconnectInterface(false);
        if (ShowErrors)
            ShowErrorMsg(FormatStr(QStringLiteral("Port \"%s\" is not available"), {Port()}));
    }
    return Available;
}
