// The full firmware write of the current ESC and what guards it: the test that the interface's
// verify command really rejects wrong data (a flash whose per-region verify cannot fail would
// pass a broken write as good), the patch that carries the ESC's own bytes into the image's
// setup page, and the hand-off to the link, which marks the ESC before it erases anything and
// writes the setup page last, so that a cut at any point leaves a recognisable ESC.

#include "operations/manager/interface_manager.h"

#include "operations/manager/active_link.h"
#include "operations/manager/flash_texts.h"

#include "foundation/cipher/esc_cipher.h"
#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/wait_cursor.h"
#include "foundation/lang_res.h"
#include "foundation/settings/vorlek.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"
#include "links/bootloader/bootloader_frame.h"
#include "links/common/flash_range.h"
#include "links/fourway/four_way_protocol.h"

#include <algorithm>

namespace {
// The probe: bytes no bootloader area holds, at the start of the last page below the application.
constexpr uint8_t VerifyProbeByte = 0x0A;
constexpr int VerifyProbeLength = 64;
constexpr int LayoutFieldLength = 32;

}  // namespace

bool TVorlekInterfaceManager::IsVerifyMismatchReported() const {
    const uint8_t Ack = LastInterfACK();
    switch (FESCInterfaceType) {
        case TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf:
        case TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf:
            return Ack == ACK_I_VERIFY_ERROR || Ack == ACK_D_GENERAL_ERROR;
        case TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf:
            return Ack == BootAck::ERROR_VERIFY || Ack == BootAck::NO_ANSWER;
        default:
            return false;
    }
}

bool TVorlekInterfaceManager::CheckInterfaceVerifyWorking() {
    if (LogIsOn()) {
        LogAddLn(QStringLiteral("Checked Verify function:"));
        LogBeginGroup();
    }
    bool Result = false;
    {
        TLogPauseScope Quiet;
        // The probe needs an ESC behind the interface; without one the link answers nothing
        // that could tell a working verify from a broken one.
        if (DeviceConnected() || DoConnectDevice(true, 0)) {
            const bool Equal =
                VerifyDeviceFlash(FilledBytes(VerifyProbeByte, VerifyProbeLength),
                                  AppStartAddress - GetDeviceFlashPageSize(), nullptr, false);
            Result = !Equal && IsVerifyMismatchReported();
        }
    }
    if (LogIsOn()) {
        LogEndGroup();
        LogResult(Result);
    }
    if (!Result && DeviceConnected()) {
        SetLastResultMsg(ConvertEscapes(QString::fromLatin1(_rsVerifyFunctionNotImplemeted)));
        ShowErrorMsg(FLastResultMsg);
    }
    return Result;
}

// Deciphers the image's setup page, lets Edit change it and, when it did, enciphers it and puts
// it back. The plain page is wiped on every way out.
bool TVorlekInterfaceManager::PatchSetupPage(QByteArray& FlashStr,
                                             const std::function<bool(QByteArray&)>& Edit) {
    const TVorlek& Stored = *VorlekStored();
    const uint16_t Address = GetSetupSectionAddress(Stored.Is_64k());
    QByteArray Page = FlashStr.mid(Address, GetDeviceFlashPageSize());
    TWipeGuard Wipe(Page);
    TEscCipherKeys Keys;
    LoadEscCipherKeysOrAbort(Keys);
    DecipherBlock(Keys, Stored.UsesT2(), Page, Address, false, Stored.Is_64k());
    const auto LengthError = [&FlashStr] {
        ShowErrorAndAbort(
            FormatStr(QStringLiteral("Internal Error: unexpected length of hex file: %d"),
                      {FlashStr.size()}));
    };
    // A page too short for the fields would be edited past its end.
    const int Needed = std::max(GetParameterOffset(Eep_ESC_Layout_ID) + LayoutFieldLength,
                                GetParameterOffset(Eep_Hw_Current_Sense_Capable_ID) + 1);
    if (Page.size() < Needed)
        LengthError();
    if (!Edit(Page))
        return false;
    EncipherBlock(Keys, Stored.UsesT2(), Page, Address, Stored.Is_64k());
    if (Address + Page.size() != FlashStr.size())
        LengthError();
    FlashStr.replace(Address, Page.size(), Page);
    return true;
}

bool TVorlekInterfaceManager::PatchVorlek32HexFile(QByteArray& FlashStr) {
    const TVorlek& Stored = *VorlekStored();
    bool Result = false;
    if (Stored.IsNeedLayoutNameFix()) {
        const QByteArray Layout = Stored._Eep_ESC_Layout_Org_Bytes();
        Result = PatchSetupPage(FlashStr, [&Layout](QByteArray& Page) {
            Page.replace(GetParameterOffset(Eep_ESC_Layout_ID), LayoutFieldLength, Layout);
            return true;
        });
    }
    if (Stored.IsNeedAdaptHw_Current_Sense_Capable()) {
        const char Value =
            static_cast<char>(Stored.GetParameterValue(Eep_Hw_Current_Sense_Capable_ID));
        const int Offset = GetParameterOffset(Eep_Hw_Current_Sense_Capable_ID);
        Result = PatchSetupPage(FlashStr,
                                [Value, Offset](QByteArray& Page) {
                                    if (Page.at(Offset) == Value)
                                        return false;
                                    Page[Offset] = Value;
                                    return true;
                                }) ||
                 Result;
    }
    return Result;
}

bool TVorlekInterfaceManager::WriteDeviceFull(QByteArray FlashStr, bool Verify) {
    if (FlashStr.size() > GetDeviceFlashSize())
        ShowErrorAndAbort(FormatStr(QString::fromLatin1(sImageTooLarge),
                                    {GetDeviceFlashSize(), FlashStr.size()}));
    PatchVorlek32HexFile(FlashStr);
    // Without the id a dropout during the write could not be recovered.
    if (!DeviceUUIDHeld())
        ReadDeviceUUID();
    FESCwasFlashedIncurrentIFConnection = true;
    FFullWriteFrom = FEraseOrWriteCommands;
    FFlashRunWrote = true;
    const TVorlek& Stored = *VorlekStored();
    const bool Result = ON_ACTIVE_LINK(
        false, [&](auto& Link) { return Link.Send_cmd_DeviceWriteFull(FlashStr, Stored, Verify); });
    // A cancelled write is the run's to report, with the state it left the ESC in.
    // A lost device is named once, by the run that lost it.
    if (!Result && !InfoRunCancelled() && !DeviceLost()) {
        ShowErrorMsg(QStringLiteral("ESC Flash Failed!"));
        if (Stored.ReadSettingResult() == _SetupReadSuccess)
            ShowWarningMsg(
                FormatStr(QStringLiteral(
                              "ESC Flash Failed!\\nThis means: the ESC will no longer be "
                              "identified automatically before next power cycle.\\nThe layout "
                              "information is:\\n\\n %s\\n\\nPlease analyze the reason of failure, "
                              "cycle power and  and try to reflash the ESC."),
                          {Stored.GetShortInfoString2()}));
    }
    return Result;
}

bool TVorlekInterfaceManager::WriteDeviceFlash(const QByteArray& FlashStr, int32_t StartAddress) {
    TWaitCursorScope Cursor;
    if (FlashStr.isEmpty())
        ShowErrorAndAbort(QStringLiteral("Nothing to write (memory size = 0)."));
    // Checked before the address is narrowed to the links' 16 bits, so nothing can wrap into
    // the bootloader.
    CheckFlashRange(StartAddress, FlashStr.size(), BootloaderIs_64k(), GetDeviceFlashPageSize());
    const int64_t Start = GetTickCount();
    const bool Result = ON_ACTIVE_LINK(false, [&](auto& Link) {
        return Link.Send_cmd_DeviceWrite(FlashStr, static_cast<uint16_t>(StartAddress));
    });
    if (LogIsOn()) {
        LogNewLine();
        LogAdd(QStringLiteral("Time elapsed (s): "));
        LogAddLnBlue(QString::number((GetTickCount() - Start) / 1000.0));
    }
    return Result;
}
