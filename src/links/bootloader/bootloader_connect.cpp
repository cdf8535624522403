/*
 * Brings one ESC to the connected state and keeps hold of it. Connect opens the port and runs
 * SignOnLoop. That loop repeats the boot-start exchange and the parse of its boot information
 * until one succeeds, the attempt limit or reconnect deadline is passed, or the user cancels.
 * JudgeConnectedDevice then derives the brand and accepts only a Vorlek32 bootloader revision on
 * an MCU that is not eight-bit. ReConnectDevice bounds ReConnectSteps by FReconnectDeadline, which
 * SignOnLoop also checks, and accepts the ESC that answers only if its catalogue id, bootloader
 * revision and unique id match those remembered before the loss. Detect1WireCon tells 1-wire from
 * 2-wire by whether a frame's echo comes back.
 */
#include "links/bootloader/bootloader.h"

#include "links/common/mcu_family.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/tables/mcu_catalogue.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"

#include <exception>

namespace {

// The fourth character of the signature is the bootloader revision.
constexpr int RevisionCharIndex = 3;

// Restores the progress display an inner operation borrowed.
struct TSavedDisplay {
    // Active: a display was already up and gets its position, text and mode back afterwards;
    // otherwise Opened records whether ReConnectDevice opened one of its own, and only then is it
    // closed.
    bool Active = false;
    bool Opened = false;
    int Position = 0;
    QString Text;
    TInfoMode Mode = TInfoMode::_waiting;
};

}  // namespace

// ---- Connect -------------------------------------------------------------------------------

bool TBootloader::Connect(int32_t ReconnectWaitTime) {
    // Cleared first, so ConnectAborted reports only this call's cancel, even when the call returns
    // at once.
    FConnectAborted = false;
    if (Connected())
        return true;
    // A second Connect while a sign-on is running fails instead of starting another one over the
    // same line.
    if (FStatus == TBootloaderStatus::stConnecting)
        return false;
    TExchangeScope Exchange(*this);
    // Three regimes: the FVT linker gives up after its second failed sign-on (Failed > 1); a
    // reconnect pauses ReconnectWaitTime between tries and gives up after 101 failures; a plain
    // connect keeps trying until cancelled.
    int32_t Pause = ConnectPauseMs;
    int32_t FailedLimit = -1;  // unlimited: only the user's cancel ends the attempts
    if (FFVTLinkerMode) {
        FailedLimit = ConnectFVTFailedLimit;
    } else if (ReconnectWaitTime > 0) {
        Pause = ReconnectWaitTime;
        FailedLimit = ConnectRetryFailedLimit;
    }
    // The last device's brand, success code and information are dropped before the port opens, so
    // a failed connect leaves none of them behind.
    FDeviceBrand = TFirmwareBrand::_BrandNone;
    FbrOK = 0;
    ClearDeviceInfo();
    bool DisplayOpened = false;
    // Only the unlimited connect opens the waiting display up front; the bounded ones run under
    // whatever display their caller shows.
    if (FailedLimit < 0 && !GetUseLegacyInfoDlg())
        DisplayOpened = ShowInfo(ConnectDisplayMax, QString(), TInfoMode::_waitingCancel);
    if (!OpenPort()) {
        CloseInfo(DisplayOpened);
        Disconnect();
        return false;
    }
    SetStatus(TBootloaderStatus::stConnecting);
    // Connect refuses to start while the status says connecting, so no way out may leave it so.
    struct TConnectingReset {
        TBootloader& Owner;
        ~TConnectingReset() {
            if (Owner.FStatus == TBootloaderStatus::stConnecting)
                Owner.SetStatus(TBootloaderStatus::stDisconnected);
        }
    } Reset{*this};
    LogAddLn(QStringLiteral("Waiting for Device:"));
    bool Aborted = false;
    bool Good = false;
    try {
        Good = SignOnLoop(Pause, FailedLimit, Aborted, DisplayOpened);
    } catch (const EComPortError& E) {
        // The adapter went away between the hang-up of its line and the removal of its node.
        LogAddLnRed(E.Message);
        CloseInfo(DisplayOpened);
        Disconnect();
        return false;
    }
    CloseInfo(DisplayOpened);
    if (Aborted) {
        LogAddLnRed(QStringLiteral("ABORTED"));
        Disconnect();
        return false;
    }
    // A sign-on that ran out of tries or past the deadline has already disconnected inside
    // SignOnLoop.
    if (!Good)
        return false;
    return JudgeConnectedDevice();
}

bool TBootloader::SignOnLoop(int32_t Pause, int32_t FailedLimit, bool& Aborted,
                             bool& DisplayOpened) {
    int32_t Failed = 0;
    for (;;) {
        // Both must succeed: the exchange leaves the raw boot information in FBootstartAnswer, and
        // ParseBootInfo fills FDeviceInfo from it.
        const bool Good = SendCMDBootstart(FBootsign) && ParseBootInfo(FBootstartAnswer);
        if (Good) {
            LogAddLnGreen(QStringLiteral("OK: ") + GetMCUName(CatalogueMCUID()));
            return true;
        }
        LogAddLnRed(QStringLiteral("BOOTINFO WRONG"));
        ++Failed;
        // In unlimited mode the second failure turns the wait into a prompt. An open display only
        // changes its text; otherwise one is opened, and once DisplayOpened is true it stays true
        // so that Connect closes the display.
        if (FailedLimit < 0 && Failed == 2) {
            const QString Text = QStringLiteral("Please connect ESC and power up.");
            if (InfoIsActive())
                InfoSetText(Text);
            else
                DisplayOpened =
                    ShowInfo(ConnectDisplayMax, Text, TInfoMode::_waitingCancel) || DisplayOpened;
        }
        // FReconnectDeadline is non-zero only while ReConnectDevice runs, so a sign-on inside a
        // reconnect stops at the reconnect's bound even with tries left.
        const bool PastDeadline = FReconnectDeadline > 0 && GetTickCount() >= FReconnectDeadline;
        if ((FailedLimit >= 0 && Failed > FailedLimit) || PastDeadline) {
            Disconnect();
            LogAddLnRed(QStringLiteral("FAILED"));
            return false;
        }
        // A true return of the pause means the user cancelled; this is the only way out of the
        // unlimited mode.
        if (InfoWaitMs(Pause, InfoIsActive(), Loglevel > 3)) {
            FConnectAborted = true;
            Aborted = true;
            return false;
        }
    }
}

bool TBootloader::JudgeConnectedDevice() {
    // The revision is the fourth byte of the bootloader information; together with the catalogue
    // id it decides the brand.
    FBootloaderRev = static_cast<uint8_t>(FDeviceInfo.BootloaderInformation.at(RevisionCharIndex));
    const uint16_t ID = CatalogueMCUID();
    bool Supported = false;
    // Id 0 means the catalogue did not recognise the MCU. Eight-bit MCUs get their brand for the
    // log but stay unsupported, as does a 32-bit MCU with a revision outside the Vorlek32 set.
    if (ID == 0) {
        FDeviceBrand = TFirmwareBrand::_BrandNone;
    } else if (IsEightBitMCU(ID)) {
        FDeviceBrand = EightBitBrand(ID);
    } else if (IsVorlek32BootloaderRev(FBootloaderRev)) {
        FDeviceBrand = TFirmwareBrand::_BrandVorlek32;
        Supported = true;
    } else {
        FDeviceBrand = TFirmwareBrand::_BrandNone;
    }
    // The block is logged before the verdict, so an ESC that is turned away still shows what was
    // found.
    LogDeviceBlock();
    if (!Supported) {
        Disconnect();
        return false;
    }
    // The status becomes connected before FOnConnect runs, so the handler already sees Connected()
    // true.
    SetStatus(TBootloaderStatus::stConnected);
    if (FOnConnect)
        FOnConnect(this, FDeviceInfo);
    return true;
}

void TBootloader::LogDeviceBlock() {
    if (!LogIsOn())
        return;
    const auto Line = [](const QString& Name, const QString& Value) {
        LogAdd(Name);
        LogAddLnBlue(Value);
    };
    // When the catalogue entry has ID 0, the raw MCU id from the boot information is printed
    // instead and the size lines are skipped.
    const TMCUInfo& MCU = MCUInfos[FDeviceInfo.MCUidx];
    LogBeginGroup();
    Line(QStringLiteral("Connection:      "),
         !FFVTLinkerMode && FOneWire ? QStringLiteral("1-Wire") : QStringLiteral("2-Wire"));
    Line(QStringLiteral("Device name:     "), QString::fromLatin1(MCU.DeviceName));
    Line(QStringLiteral("MCU ID:          "),
         FormatStr(QStringLiteral("$%.4x"), {MCU.ID != 0 ? MCU.ID : FMCUIdRaw}));
    if (MCU.ID != 0) {
        Line(QStringLiteral("SRAM size:       "), QString::number(MCU.SRAM));
        if (MCU.EEPROM > 0)
            Line(QStringLiteral("EEPROM size:     "), QString::number(MCU.EEPROM));
        Line(QStringLiteral("FLASH size:      "), QString::number(MCU.Flash));
        Line(QStringLiteral("FLASH page size: "), QString::number(MCU.Page));
        Line(QStringLiteral("FLASH size app:  "), QString::number(FlashSizeForApp()));
    }
    Line(QStringLiteral("Buffersize:      "), QString::number(FDeviceInfo.BuffersizeForData));
    Line(QStringLiteral("Bootloader pages:"), QString::number(FDeviceInfo.BootloaderPages));
    Line(QStringLiteral("Bootloader rev.: "), QString::number(FDeviceInfo.BootloaderVersion));
    const auto YesNo = [](bool Value) {
        return Value ? QStringLiteral("Yes") : QStringLiteral("No");
    };
    if (FDeviceInfo.CryptSupported) {
        Line(QStringLiteral("Cryptography:    "), YesNo(true));
        Line(QStringLiteral("FLASH encrypted: "), YesNo(FDeviceInfo.FLASH_Encrypted));
        Line(QStringLiteral("EEPROM encrypted:"), YesNo(FDeviceInfo.EEPROM_Encrypted));
    }
    if (FDeviceInfo.VersioningSupported) {
        Line(QStringLiteral("Versioning:      "), YesNo(true));
        Line(QStringLiteral("Software ver.:   "), SoftwareVersionText(FDeviceInfo));
    }
    Line(QStringLiteral("Bootloader info: "),
         QString::fromLatin1(FDeviceInfo.BootloaderInformation));
    LogEndGroup();
}

// ---- Reconnect and unique id ---------------------------------------------------------------

bool TBootloader::ReConnectDevice() {
    // The unique-id read below may fail and ask for a reconnect itself.
    if (FReconnecting)
        return false;
    // Only an ESC whose 12-byte unique id was read can be recognised after a reconnect, so without
    // one nothing is tried.
    if (FUUIDCurrent.size() != UUIDLength) {
        // Without an id there is no reconnect; a port that went away still ends the connection
        // now, not at the next keep-alive tick.
        if (Connected() && (!TransportOpen() || !IsPortAvailable())) {
            ClosePort();
            SetStatus(TBootloaderStatus::stLostConnection);
        }
        return false;
    }
    // Set for the whole reconnect and cleared on every return, so the nested unique-id read cannot
    // start a second reconnect.
    struct TReconnectingFlag {
        bool& Flag;
        explicit TReconnectingFlag(bool& Value) : Flag(Value) { Flag = true; }
        ~TReconnectingFlag() { Flag = false; }
    } Reconnecting(FReconnecting);
    TExchangeScope Exchange(*this);
    // A display that is already up is borrowed and switched to a cancellable wait; its state is
    // put back after the steps.
    TSavedDisplay Saved;
    Saved.Active = InfoIsActive();
    if (Saved.Active) {
        Saved.Position = InfoGetProgress();
        Saved.Text = InfoGetText();
        Saved.Mode = InfoGetMode();
        InfoSetMode(TInfoMode::_waitingCancel);
    } else {
        Saved.Opened = ShowInfo(100, QString(), TInfoMode::_waitingCancel);
    }
    // The bound covers both loops in ReConnectSteps and every sign-on inside them. Resetting it to
    // 0 afterwards switches the check in SignOnLoop off again.
    FReconnectDeadline = GetTickCount() + ReconnectBoundMs;
    const bool Result = ReConnectSteps(Saved.Text);
    FReconnectDeadline = 0;
    if (Saved.Active) {
        InfoSetProgress(Saved.Position);
        InfoSetText(Saved.Text);
        InfoSetMode(Saved.Mode);
    } else {
        CloseInfo(Saved.Opened);
    }
    // Remembered for TransferErrorText, which then appends the recovery advice.
    FESCLost = !Result;
    LogAdd(QStringLiteral("Trying to reconnect device:"));
    LogResult(Result);
    return Result;
}

bool TBootloader::ReConnectSteps(const QString& SavedText) {
    FConnectAborted = false;
    const QByteArray RememberedUUID = FUUIDCurrent;
    const uint16_t RememberedID = CatalogueMCUID();
    const uint8_t RememberedRev = FBootloaderRev;
    // A line that still answers a keep-alive needs no reconnect: the port stays open and the
    // status is untouched.
    if (IsPortAvailable() && SendCMDKeepAlive())
        return true;
    const auto TimeLeft = [this] { return GetTickCount() < FReconnectDeadline; };
    // Waits up to 20 steps of 100 ms (2 s) for the port to reappear. It ends early when the port
    // is there, the deadline passes or the user cancels.
    for (int Count = 1; Count <= ReopenPortTries && !IsPortAvailable() && TimeLeft(); ++Count) {
        InfoSetText(FormatStr(QStringLiteral("%s...Re-open Port...#%d"), {SavedText, Count}));
        SleepMs(ReopenPortStepMs);
        InfoAddProgress(1);
        if (InfoCancelled()) {
            FConnectAborted = true;
            break;
        }
    }
    // The port is closed whether it came back or not, so that Connect below opens it afresh. A
    // connected status turns into a lost connection meanwhile.
    FComPort->Close();
    if (Connected())
        SetStatus(TBootloaderStatus::stLostConnection);
    if (FConnectAborted || !IsPortAvailable())
        return false;
    bool Reconnected = false;
    // Up to five Connect calls with a 500 ms pause between sign-ons; each is also cut short by the
    // deadline check in SignOnLoop.
    for (int Count = 1; Count <= ReconnectTries && !Reconnected && TimeLeft(); ++Count) {
        InfoSetText(
            FormatStr(QStringLiteral("%s...Re-connecting device...#%d"), {SavedText, Count}));
        Reconnected = Connect(ReconnectWaitMs);
        if (FConnectAborted)
            break;
    }
    // A cancel is the user's choice and is not reported as a silent ESC.
    if (!Reconnected && !FConnectAborted)
        LineStoppedAnswering();
    // A sign-on from any ESC is not enough: IsSameDevice must confirm it is the one the transfer
    // started with.
    return Reconnected && IsSameDevice(RememberedUUID, RememberedID, RememberedRev);
}

// The ESC did not come back on a port that is still there: the line is lost as surely as a port
// that vanished, and its owner is told so now rather than by every later command.
void TBootloader::LineStoppedAnswering() {
    // Cleared before the status change, so the owner sees Reconnecting() false and takes the lost
    // connection as final.
    FReconnecting = false;
    ClosePort();
    // Told again also when no try got as far as the port, which left the status lost.
    FStatus = TBootloaderStatus::stDisconnected;
    SetStatus(TBootloaderStatus::stLostConnection);
}

QString TBootloader::TransferErrorText(const QString& Text) const {
    if (!FESCLost)
        return Text;
    return Text + QStringLiteral(
                      "\n\nThe ESC did not come back. Its bootloader is untouched: connect the "
                      "ESC again, power it up and write the firmware again. Until then it shows "
                      "its settings as a failed flash.");
}

bool TBootloader::IsSameDevice(const QByteArray& RememberedUUID, uint16_t RememberedID,
                               uint8_t RememberedRev) {
    QByteArray UUID;
    // The unique id is read only after the id and revision checks pass; the first 12 of the 16
    // bytes read are compared.
    const bool Same = CatalogueMCUID() == RememberedID && FBootloaderRev == RememberedRev &&
                      ReadDeviceUUID_Bytes(UUID) && UUID.left(UUIDLength) == RememberedUUID;
    if (!Same) {
        // Another ESC answered: the transfer must not go on with it, and a later reconnect
        // still looks for the ESC it started with.
        Disconnect();
        // ReadDeviceUUID_Bytes may have overwritten or cleared FUUIDCurrent, so the remembered id
        // is put back.
        FUUIDCurrent = RememberedUUID;
    }
    return Same;
}

bool TBootloader::ReadDeviceUUID_Bytes(QByteArray& UUID) {
    int32_t BlockSize = 0;
    // Reads 16 bytes at the catalogue's unique-id address of the connected MCU. If this read asks
    // for a reconnect, the FReconnecting guard in ReConnectDevice turns it away.
    const uint16_t Address = MCUInfos[FDeviceInfo.MCUidx].UUIDAddress;
    // A first 12 bytes that are all one repeated byte counts as no id. FUUIDCurrent is then
    // cleared, so no later reconnect relies on it.
    if (ReadFlash(UUID, Address, UUIDReadLength, BlockSize) && UUID.size() == UUIDReadLength &&
        !BytesAllEqual(UUID.left(UUIDLength), static_cast<uint8_t>(UUID.at(0)))) {
        FUUIDCurrent = UUID.left(UUIDLength);
        return true;
    }
    UUID.clear();
    FUUIDCurrent.clear();
    return false;
}

// ---- 1-wire detection ----------------------------------------------------------------------

bool TBootloader::Detect1WireCon() {
    if (FFVTLinkerMode)
        return false;
    // The test needs the bootloader idle: while connecting or connected, the port is in use.
    if (FStatus >= TBootloaderStatus::stConnecting) {
        LogAdd(QStringLiteral("Detect 1-Wire Connection:"));
        LogAddLn(QStringLiteral("Port in use"));
        return false;
    }
    if (!FComPort->Connected()) {
        CloseInfo(true);
        ShowErrorMsg(FormatStr(
            QStringLiteral("Test of the 1-Wire connection failed.\n\nThe port is not open.%s"),
            {QString()}));
        return false;
    }
    TExchangeScope Exchange(*this);
    LogAdd(QStringLiteral("Check 1-Wire Connection:"));
    const bool OldOneWire = FOneWire;
    bool Result = false;
    QString ErrorText;
    try {
        FComPort->Clear();
        // The test runs as 1-wire so that SendStr checks the echo. A completed run command means
        // 1-wire; an echo failure means the line does not return what is sent, so it is 2-wire;
        // any other failure keeps the old setting.
        FOneWire = true;
        if (SendCMDRun(true)) {
            Result = true;
        } else if (FLastACK == BootAck::ERROR_COM_ECHO) {
            FOneWire = false;
            Result = true;
        } else {
            FOneWire = OldOneWire;
        }
    } catch (const std::exception&) {
        // A port error restores the setting and carries the port's last message into the error
        // box.
        FOneWire = OldOneWire;
        ErrorText = QLatin1Char('\n') + FComPort->LastErrorMsg();
    }
    LogResult(Result);
    if (Result) {
        LogAddLn(FOneWire ? QStringLiteral("1-wire") : QStringLiteral("2-wire"));
    } else {
        CloseInfo(true);
        ShowErrorMsg(
            FormatStr(QStringLiteral("Test of the 1-Wire connection failed.\n%s"), {ErrorText}));
    }
    return Result;
}
