/*
 * Implements the Vorlek bootloader link over a TBootloader set up in the constructor; its
 * lost-connection status comes back as FOnInterfaceConnectionLost. Each operation logs a title,
 * raises FOnDeviceDataFlow on before and off after the bootloader call, then logs the result.
 * Writes and page erases pass CheckFlashRange first, which abandons an out-of-range request before
 * any byte is sent. The full write checks connection, image and keys, then hands TVKBFullWrite, an
 * adapter over this link's own erase, write, verify and setup-section methods, to RunFullWrite.
 */
#include "links/bootloader/vkb_interface.h"

#include "links/common/full_write_driver.h"

#include "foundation/cipher/esc_cipher_keys.h"
#include "foundation/constants.h"
#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/tables/mcu_catalogue.h"
#include "foundation/util/string_format.h"

#include <algorithm>

namespace {

// Logs the size of the buffer actually read or sent, e.g. "(256 Bytes)", so a short read shows its
// real count even when it fails.
void LogBytesCount(qsizetype Count) {
    LogAddBlue(QStringLiteral("(") + QString::number(Count) + QStringLiteral(" Bytes)"));
}

}  // namespace

// Fixes the sign-on variant to BootVorlek, whose BootloaderModeInfos entry gives the sign text and
// boot-information size; heartbeat and baud rate start at the link's constants.
TVKBInterface::TVKBInterface(QObject* AOwner)
    : QObject(AOwner), FBootloader(new TBootloader(this, QLatin1String(VKBInterfaceName))) {
    FBootloader->SetBootloaderMode(TBootloaderMode::BootVorlek);
    FBootloader->SetHeartBeatInterval(VKBHeartBeatIntervalMs);
    FBootloader->SetBaudrate(VKBBaudrate);
    FBootloader->FOnStatusChanged = [this](QObject*, TBootloaderStatus NewStatus) {
        BootloaderStatusChanged(NewStatus);
    };
}

// Clears both events first: DisconnectDevice sends the restart-app command through ReadExchange,
// which would otherwise raise the data-flow event to an owner that may be going away.
TVKBInterface::~TVKBInterface() {
    FOnInterfaceConnectionLost = nullptr;
    FOnDeviceDataFlow = nullptr;
    DisconnectDevice();
}

// Data_write is true for writes and erases, Data_on true before the exchange and false after;
// nothing happens without a handler.
void TVKBInterface::DataFlow(bool Data_write, bool Data_on) {
    if (FOnDeviceDataFlow)
        FOnDeviceDataFlow(Data_write, Data_on);
}

// Always raises the data-flow event as a read, so writing operations raise their own pair instead.
bool TVKBInterface::ReadExchange(const QString& Title, const std::function<bool()>& Exchange) {
    LogAdd(Title);
    DataFlow(false, true);
    const bool Result = Exchange();
    DataFlow(false, false);
    LogResult(Result);
    return Result;
}

// Only a lost connection is passed on; every other status is ignored.
void TVKBInterface::BootloaderStatusChanged(TBootloaderStatus NewStatus) {
    if (NewStatus == TBootloaderStatus::stLostConnection && FOnInterfaceConnectionLost)
        FOnInterfaceConnectionLost(this);
}

// A different port disconnects first, which tells the ESC to start its application if the old port
// is still there; the same index keeps the connection.
void TVKBInterface::SetPortIndex(int32_t Value) {
    if (Value != PortIndex())
        DisconnectDevice();
    FBootloader->SetPortIndex(Value);
}

void TVKBInterface::SetPort(const QString& Value) {
    if (Value != Port())
        DisconnectDevice();
    FBootloader->SetPort(Value);
}

// The setup section sits elsewhere on 64k parts, so every setup read, write and erase takes its
// address from here.
int32_t TVKBInterface::SetupAddress() const {
    return GetSetupSectionAddress(Is_64k());
}

// ---- Connecting ----------------------------------------------------------------------------

bool TVKBInterface::ConnectDevice(bool ShowErrors) {
    // Success is read from DeviceConnected after the attempt. The error box is skipped when the
    // user aborted the connect or ShowErrors is false.
    LogAdd(QStringLiteral("VKB Connect to ESC:"));
    LogBeginGroup();
    DataFlow(false, true);
    FBootloader->Connect(0);
    DataFlow(false, false);
    if (!DeviceConnected() && !FBootloader->ConnectAborted() && ShowErrors)
        ShowConnectError();
    LogEndGroup();
    LogResult(DeviceConnected());
    return DeviceConnected();
}

// Only the first fitting case is shown: a port error, then an 8-bit SiLabs or Atmel ESC that
// answered, then no MCU id with or without the FVT linker. A nonzero MCU id of another brand gets
// no box.
void TVKBInterface::ShowConnectError() {
    const QString PortError = FBootloader->ComPort()->LastErrorMsg();
    const TFirmwareBrand Brand = DeviceBrand();
    if (!PortError.isEmpty()) {
        ShowErrorMsg(FormatStr(QStringLiteral("Connection to Vorlek Bootloader at %s "
                                              "failed!\\n\\nError:\"%s\"\\n\\nPlease check "
                                              "usb/serial port settings!"),
                               {Port(), PortError}));
    } else if (Brand == TFirmwareBrand::_BrandSiLabs || Brand == TFirmwareBrand::_BrandAtmel) {
        ShowErrorMsg(FormatStr(QStringLiteral("Vorlek/Vorlek_S 8Bit ESC found.\\n\\n%s is only "
                                              "intended to be used with Vorlek_32 type ESCs!"),
                               {GetProductName()}));
    } else if (MCUIdRaw() == 0 && FVTLinkerMode()) {
        ShowErrorMsg(ConvertEscapes(QStringLiteral(
            "Connection to ESC failed!\\nPlease check all connections to the ESC.\\n\\nDisconnect "
            "and reconnect the FVT-USB-Tool\\nto the USB port before next try!")));
    } else if (MCUIdRaw() == 0) {
        ShowErrorMsg(ConvertEscapes(
            QStringLiteral("Connection to ESC failed!\\nPlease check usb/serial Port- und "
                           "power-connections to the Interface!")));
    }
}

// Already disconnected counts as success and logs nothing. The restart-app command goes out only
// while the port exists, and the result is that of Disconnect alone.
bool TVKBInterface::DisconnectDevice() {
    if (!DeviceConnected())
        return true;
    LogAdd(QStringLiteral("VKB Disconnect ESC:"));
    LogBeginGroup();
    if (FBootloader->IsPortAvailable())
        Send_cmd_DeviceRestartApp();
    const bool Result = FBootloader->Disconnect();
    LogEndGroup();
    LogResult(Result);
    return Result;
}

// Restarts the bootloader (SendCMDRun with true), not the application.
bool TVKBInterface::DeviceReset() {
    LogAdd(QStringLiteral("VKB DeviceReset:"));
    const bool Result = Send_cmd_DeviceRestartBootlooder();
    LogResult(Result);
    return Result;
}

// Not connected gives false without touching the line; otherwise one keep-alive decides.
bool TVKBInterface::DeviceConnectionAlive() {
    if (!DeviceConnected())
        return false;
    return ReadExchange(QStringLiteral("cmd_KeepAlive:"),
                        [this] { return FBootloader->SendCMDKeepAlive(); });
}

bool TVKBInterface::Send_cmd_DeviceRestartBootlooder() {
    return ReadExchange(QStringLiteral("cmd_DeviceRestartBootloader:"),
                        [this] { return FBootloader->SendCMDRun(true); });
}

bool TVKBInterface::Send_cmd_DeviceRestartApp() {
    return ReadExchange(QStringLiteral("cmd_DeviceRestartApp:"),
                        [this] { return FBootloader->SendCMDRun(false); });
}

bool TVKBInterface::ReadDeviceUUID_Bytes(QByteArray& UUID) {
    return FBootloader->ReadDeviceUUID_Bytes(UUID);
}

// Opens the port itself and closes it whatever the detection returns; a port that will not open
// gives false.
bool TVKBInterface::DoAutoAdjust1Wire() {
    if (!FBootloader->OpenPort())
        return false;
    const bool Result = FBootloader->Detect1WireCon();
    FBootloader->ClosePort();
    return Result;
}

// ---- Reading -------------------------------------------------------------------------------

bool TVKBInterface::Send_cmd_DeviceReadFlash(QByteArray& Buff, uint16_t StartAddress,
                                             uint16_t NumBytes, int32_t& Blocksize) {
    // Needs both a successful ReadFlash and exactly NumBytes bytes, so a short read fails even if
    // ReadFlash returned true.
    LogAdd(QStringLiteral("cmd_DeviceReadFlash:"));
    DataFlow(false, true);
    const bool Result =
        FBootloader->ReadFlash(Buff, StartAddress, NumBytes, Blocksize) && Buff.size() == NumBytes;
    DataFlow(false, false);
    LogBytesCount(Buff.size());
    LogResult(Result);
    return Result;
}

bool TVKBInterface::Send_cmd_DeviceReadFlash(TByteBlocks& Buff, uint16_t StartAddress,
                                             uint16_t NumBytes) {
    return Send_cmd_DeviceReadFlash(Buff.Mem, StartAddress, NumBytes, Buff.Blocksize);
}

// For callers that do not need the block size; it is read into a local and dropped.
bool TVKBInterface::Send_cmd_DeviceReadFlash(QByteArray& Buff, uint16_t StartAddress,
                                             uint16_t NumBytes) {
    int32_t Blocksize = 0;
    return Send_cmd_DeviceReadFlash(Buff, StartAddress, NumBytes, Blocksize);
}

// Reads SetupSectionReadSize (256) bytes from the setup address, cut to 16 bits.
bool TVKBInterface::Send_cmd_DeviceReadVorlekSetupSection(TByteBlocks& SetupMem) {
    return Send_cmd_DeviceReadFlash(SetupMem, static_cast<uint16_t>(SetupAddress()),
                                    SetupSectionReadSize);
}

// ---- Writing, verifying, erasing -----------------------------------------------------------

bool TVKBInterface::Send_cmd_DeviceWrite(const QByteArray& BuffStr, uint16_t StartAddress) {
    // The range check comes first, with the buffer size as length, so an out-of-range write is
    // abandoned before any event or command; e.g. 1024 bytes at 8192 cover 8192..9215.
    CheckFlashRange(StartAddress, BuffStr.size(), Is_64k(), FlashPageSize());
    LogAdd(QStringLiteral("cmd_DeviceWrite:"));
    DataFlow(true, true);
    const bool Result = FBootloader->WriteFlashARM(StartAddress, BuffStr);
    DataFlow(true, false);
    LogBytesCount(BuffStr.size());
    LogResult(Result);
    return Result;
}

// PUserAborted may be nullptr, as the setup-section and full writes pass it; the by-reference
// capture holds because the lambda runs inside this call.
bool TVKBInterface::Send_cmd_DeviceVerify(const QByteArray& BuffStr, uint16_t StartAddress,
                                          bool* PUserAborted, bool Verbose) {
    return ReadExchange(QStringLiteral("cmd_DeviceVerify:"), [&] {
        return FBootloader->VerifyFlashARM(StartAddress, BuffStr, PUserAborted, Verbose);
    });
}

bool TVKBInterface::Send_cmd_DevicePageErase(int32_t PageStartAddress) {
    // An erase takes a whole page: it must stay out of the bootloader like every write.
    CheckFlashRange(PageStartAddress, FlashPageSize(), Is_64k(), FlashPageSize());
    LogAdd(FormatStr(QStringLiteral("cmd_DevicePageErase ($%0.4x)"), {PageStartAddress}));
    DataFlow(true, true);
    InfoSetText(QStringLiteral("Erasing Flash ..."));
    const bool Result = FBootloader->ErasePage(PageStartAddress);
    // The progress advances by one page erase whether or not the erase worked.
    InfoAddProgress(PageEraseProgress);
    DataFlow(true, false);
    LogResult(Result);
    return Result;
}

bool TVKBInterface::Send_cmd_DeviceEraseAll(bool /*Verify*/, bool ShowProgress, bool Silent) {
    const int32_t PageSize = FlashPageSize();
    // Not connected or no page size fails at once, with an error box unless Silent.
    if (!DeviceConnected() || PageSize <= 0) {
        if (!Silent)
            ShowErrorMsg(QStringLiteral("Failed to erase Flash!)"));
        return false;
    }
    TLogPauseScope Pause(Silent);
    TBootloader::TExchangeScope Exchange(*FBootloader);
    TInfoScope Display(ShowInfo(FlashSize() - AppStartAddress + PageEraseProgress, QString(),
                                TInfoMode::_progress, ShowProgress));
    LogAddLn(QStringLiteral("cmd_DeviceEraseARMall:"));
    // Erases only two pages: the one holding AppStartAddress, rounded down to a page boundary
    // (8192 with 1024-byte pages), then the setup page, the second only if the first succeeded.
    const bool Result = Send_cmd_DevicePageErase(AppStartAddress / PageSize * PageSize) &&
                        Send_cmd_DevicePageErase(SetupAddress());
    // The display closes before the result is logged or any box shown.
    Display.Close();
    LogResult(Result);
    // A lost line is named once, as lost, by whoever runs the erase.
    if (!Result && !Silent && LineHeld()) {
        CloseInfo(true);
        ShowErrorMsg(QStringLiteral("Failed to erase Flash!)"));
    }
    return Result;
}

bool TVKBInterface::Send_cmd_DeviceWriteVorlekSetupSection(const QByteArray& Buff, bool Verify) {
    TBootloader::TExchangeScope Exchange(*FBootloader);
    DataFlow(true, true);
    bool Result = true;
    // Bootloader revisions up to FirstVorlek32BootloaderRev need the setup page erased before
    // writing; later ones are written directly.
    if (BootloaderRev() <= FirstVorlek32BootloaderRev)
        Result = Send_cmd_DevicePageErase(SetupAddress());
    if (Result)
        Result = Send_cmd_DeviceWrite(Buff, static_cast<uint16_t>(SetupAddress()));
    // AbandonOnVerifyMismatch does nothing when the run was cancelled or the line is lost,
    // otherwise closes the display and abandons with an error box; false is returned either way.
    if (Result && Verify &&
        !Send_cmd_DeviceVerify(Buff, static_cast<uint16_t>(SetupAddress()), nullptr, true)) {
        DataFlow(true, false);
        AbandonOnVerifyMismatch(LineHeld(), [] { CloseInfo(true); });
        return false;
    }
    // A failed erase or write returns false without a box, leaving the message to the caller.
    DataFlow(true, false);
    return Result;
}

// ---- Full firmware write -------------------------------------------------------------------

namespace {

// The link's operations for the shared full write, the display it opened included.
class TVKBFullWrite final : public TFullWriteLink {
  public:
    // Holds references to the link and the display, so it must not outlive
    // Send_cmd_DeviceWriteFull, where it is made after both.
    TVKBFullWrite(TVKBInterface& Link, TInfoScope& Display) : FLink(Link), FDisplay(Display) {}

    bool ReadSetupSection(TByteBlocks& Section) override {
        return FLink.Send_cmd_DeviceReadVorlekSetupSection(Section);
    }
    bool WriteSetupSection(const QByteArray& Bytes) override {
        // Setup-section writes in the full write are always verified.
        return FLink.Send_cmd_DeviceWriteVorlekSetupSection(Bytes, true);
    }
    bool ErasePage(int32_t Address) override { return FLink.Send_cmd_DevicePageErase(Address); }
    // Addresses are cut to 16 bits, the width the link's write and verify take.
    bool WriteBlock(const QByteArray& Block, int32_t Address) override {
        return FLink.Send_cmd_DeviceWrite(Block, static_cast<uint16_t>(Address));
    }
    bool VerifyBlock(const QByteArray& Block, int32_t Address) override {
        return FLink.Send_cmd_DeviceVerify(Block, static_cast<uint16_t>(Address), nullptr, true);
    }
    bool LineHeld() override { return FLink.LineHeld(); }
    // Closes the display opened by Send_cmd_DeviceWriteFull.
    void CloseDisplay() override { FDisplay.Close(); }

  private:
    TVKBInterface& FLink;
    TInfoScope& FDisplay;
};

}  // namespace

bool TVKBInterface::Send_cmd_DeviceWriteFull(const QByteArray& FlashStr,
                                             const TVorlek& VorlekTarget, bool Verify) {
    const int32_t PageSize = FlashPageSize();
    const int32_t Setup = SetupAddress();
    // Fails quietly when not connected or without a page size; FullWriteImageFits shows its own
    // box for a short image.
    if (!DeviceConnected() || PageSize <= 0 || !FullWriteImageFits(FlashStr, Setup, PageSize))
        return false;
    // The split needs the connected MCU's last setup-setting address, looked up in MCUInfos by the
    // index the sign-on learned.
    const TFullWriteBlocks Blocks =
        SplitFirmwareImage(FlashStr, Setup, PageSize,
                           MCUInfos[FBootloader->DeviceInfo().MCUidx].SPSettingSectionFlashLast);
    const TFlashMarkerForm Form = GetFlashMarkerForm(VorlekTarget);
    if (!FullWriteKeysReady(Form, VorlekTarget))
        return false;
    // Progress total: the block bytes once for writing and again when verifying, plus the marker
    // step only for the First form, plus one page erase; e.g. 40000 bytes verified in First form
    // give 80000 + MarkerStepProgress + PageEraseProgress.
    const int32_t Max = Blocks.TotalLength() * (Verify ? 2 : 1) +
                        (Form == TFlashMarkerForm::First ? MarkerStepProgress : 0) +
                        PageEraseProgress;
    TBootloader::TExchangeScope Exchange(*FBootloader);
    TInfoScope Display(ShowInfo(Max, QString(), TInfoMode::_progress, true));
    TVKBFullWrite Steps(*this, Display);
    // RunFullWrite marks the setup section, erases the first application page, writes the low,
    // main and middle blocks and last the real setup section.
    return RunFullWrite(Steps, Blocks, Form, VorlekTarget, Verify);
}
