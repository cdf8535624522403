/*
 * Reads, writes, verifies and erases the flash of the connected ESC through the 4-way interface.
 * Reads are cut into blocks that fit the receive MTU, and after a receive error they start over
 * with a smaller MTU. Writes and verifies go out in MaxBlock-sized chunks with per-block retries
 * and progress on the shared info display. The setup section has its own read and write paths, and
 * a full firmware write hands TUniSerialFullWrite, a thin adapter over these commands, to
 * RunFullWrite.
 */
#include "links/fourway/uni_serial_interface.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/settings/vorlek.h"
#include "foundation/util/string_format.h"
#include "links/common/flash_range.h"
#include "links/common/full_write_driver.h"
#include "links/serial/serial_port.h"

#include <algorithm>

namespace {

constexpr uint32_t AddressSpaceSize = 0x10000;
constexpr int MaxBlock = FourWayMaxParams;
constexpr int ReadBlockMtuReserve = 8;
// Read blocks above this size are rounded down to a multiple of it, and ReadBlockMtuReserve bytes
// of the MTU are left out of each data block.
constexpr int ReadBlockGranule = 8;
constexpr int32_t MTU_RX_PausedLogMax = 263;
// After a receive error, an MTU of 129 or more drops to 128, one of 65 or more drops to 64, and
// one from 33 up drops to 32. At 32 it cannot drop again, so a failing block is then only
// repeated.
constexpr int32_t MTU_RX_LowerMin = 33;
constexpr int32_t MTU_RX_Step128From = 129;
constexpr int32_t MTU_RX_Step64From = 65;
constexpr int ReadAttempts = 2;
constexpr int WriteAttempts = 2;
constexpr int VerboseVerifyAttempts = 4;
// A page erase sends (address >> 10) & 0x3F as its one parameter byte.
constexpr int PageEraseUnitShift = 10;
constexpr uint8_t PageEraseUnitMask = 0x3F;
// Bootloaders above this revision get their setup section written without a page erase first.
constexpr uint8_t SelfErasingBootloaderRevAbove = 101;
// Rounds of erase and write of the setup section while the ESC keeps being reconnected.
constexpr int SetupWriteRounds = 3;

}  // namespace

// ---- Flash operations ---------------------------------------------------------------------

int32_t TUniSerialInterface::FlashSizeForApp() const {
    // AppStartAddress is subtracted from the MCU's flash size; with no device the result is 0.
    return FDeviceConnected ? FMCUInfo.Flash - AppStartAddress : 0;
}

bool TUniSerialInterface::Send_cmd_DeviceRead(QByteArray& Buff, uint16_t StartAddress,
                                              uint16_t NumBytes, int32_t& BlockSize) {
    Buff.clear();
    BlockSize = 0;
    if (!FDeviceConnected)
        return false;
    LogAddLn("Send_cmd_DeviceRead:");
    LogBeginGroup();
    // InSetup decides how far the address moves per block, as shown below; only the start address
    // is tested.
    const bool InSetup =
        StartAddress >= SetupAddress() && StartAddress < GetSetupSectionEndAddress(Is_64k());
    TLogPauseScope Pause(MTU_RX() <= MTU_RX_PausedLogMax);
    const int32_t StartMtu = MTU_RX();
    const bool Opened = ShowInfo(NumBytes, QStringLiteral("Reading Flash ..."),
                                 TInfoMode::_progress, NumBytes > MaxBlock);
    FLastUniSerErr.clear();
    int Repeats = 0;
    int Remaining = 0;
    bool BlockOk = false;
    bool Restart = true;
    while (Restart) {
        Restart = false;
        Buff.clear();
        uint32_t Address = StartAddress;
        Remaining = NumBytes;
        int Block = NumBytes;
        // The block size is the request capped by the MTU less the reserve, then rounded down to a
        // multiple of 8: with MTU 263 and 1024 bytes requested, 255 becomes 248. BlockSize is
        // reported only when the read needs more than one block.
        if (Block > MTU_RX() - ReadBlockMtuReserve)
            Block = MTU_RX() - ReadBlockMtuReserve;
        if (Block > ReadBlockGranule)
            Block = Block / ReadBlockGranule * ReadBlockGranule;
        if (Block < Remaining)
            BlockSize = Block;
        do {
            const int Count = std::min(Remaining, Block);
            // A count equal to MaxBlock goes out as 0 in the one-byte length.
            const QByteArray Param(1, static_cast<char>(Count == MaxBlock ? 0 : Count));
            BlockOk = false;
            // An address past 16 bits would wrap to the start of the flash.
            const bool InRange = Address + Count <= AddressSpaceSize;
            // A block outside the address space is never sent, so BlockOk stays false and the read
            // fails.
            for (int Attempt = 1; InRange && Attempt <= ReadAttempts && !BlockOk; ++Attempt) {
                BlockOk = SendCommand(_DeviceRead, Param, static_cast<uint16_t>(Address)) &&
                          I_PARAM.size() == Count;
                if (BlockOk)
                    break;
                // A receive error while the MTU can still shrink lowers it and restarts the whole
                // read from StartAddress, with the log paused. Restart is set only here, so the
                // outer loop ends once the MTU is below 33. Any other failure counts a repeat and
                // tries the block once more.
                if (FLast_ACK == ACK_ERROR_COM_READ && MTU_RX() >= MTU_RX_LowerMin) {
                    const int32_t Mtu = MTU_RX();
                    FComPort->SetNON_BLE_MTU_RX_Size(Mtu >= MTU_RX_Step128From  ? 128
                                                     : Mtu >= MTU_RX_Step64From ? 64
                                                                                : 32);
                    Pause.Pause();
                    Restart = true;
                    break;
                }
                ++Repeats;
                InfoSetText(FormatStr("Reading Flash (Blocks repeated #%d)...", {Repeats}));
            }
            if (Restart)
                break;
            if (BlockOk) {
                Buff.append(I_PARAM);
                // In the setup section the address advances by three quarters of the bytes read,
                // so 64 bytes move it by 48. Elsewhere it moves by the byte count.
                Address += InSetup ? Count / 4 * 3 : Count;
                Remaining -= Count;
                InfoAddProgress(Count);
            }
        } while (Remaining > 0 && BlockOk);
    }
    // Success needs every byte read; a failed block stops the loop with Remaining above 0.
    const bool Result = Remaining == 0 && BlockOk;
    if (!Result)
        FLastUniSerErr = QStringLiteral("Error reading flash!");
    CloseInfo(Opened);
    Pause.Resume();
    if (LogIsOn()) {
        // An MTU change is logged only at the end, after the log is resumed.
        if (MTU_RX() != StartMtu)
            LogAddLnGreen(FormatStr("RX MTU changed to %d", {MTU_RX()}));
        LogEndGroup();
        LogAppendToLast(FormatStr("(%d Bytes)", {Buff.size()}), LogColor::Blue, 0);
        if (Repeats > 0 && Result)
            LogAppendToLast(FormatStr("(%d Block read repeats)", {Repeats}), LogColor::Blue, 0);
        LogResult(Result);
    }
    return Result;
}

bool TUniSerialInterface::Send_cmd_DeviceReadFlash(TByteBlocks& Buff, uint16_t StartAddress,
                                                   uint16_t NumBytes) {
    return Send_cmd_DeviceRead(Buff.Mem, StartAddress, NumBytes, Buff.Blocksize);
}

bool TUniSerialInterface::Send_cmd_DeviceReadFlash(QByteArray& Buff, uint16_t StartAddress,
                                                   uint16_t NumBytes) {
    int32_t BlockSize = 0;
    return Send_cmd_DeviceRead(Buff, StartAddress, NumBytes, BlockSize);
}

bool TUniSerialInterface::Send_cmd_DeviceReadVorlekSetupSection(TByteBlocks& SetupMem) {
    SetupMem.Mem.clear();
    SetupMem.Blocksize = 0;
    // The setup section is always read as MaxBlock bytes from SetupAddress.
    return Send_cmd_DeviceReadFlash(SetupMem, SetupAddress(), MaxBlock);
}

bool TUniSerialInterface::WriteBlock(const QByteArray& Block, uint16_t Address, int& Repeats) {
    for (int Attempt = 1; Attempt <= WriteAttempts; ++Attempt) {
        if (SendCommand(_DeviceWrite, Block, Address))
            return Attempt == 1 || SendCommand(_DeviceVerify, Block, Address);
        ++Repeats;
        InfoSetText(FormatStr("Writing Flash (Blocks repeated #%d)...", {Repeats}));
    }
    return false;
}

bool TUniSerialInterface::Send_cmd_DeviceWrite(const QByteArray& BuffStr, uint16_t StartAddress) {
    bool Result = false;
    if (FDeviceConnected) {
        // CheckFlashRange runs before any block goes out. Chunk addresses are StartAddress plus
        // the offset, cut to 16 bits.
        CheckFlashRange(StartAddress, BuffStr.size(), Is_64k(), FlashPageSize());
        LogAddLn("Send_cmd_DeviceWrite:");
        LogBeginGroup();
        const int Length = static_cast<int>(BuffStr.size());
        const bool Opened = ShowInfo(Length, QStringLiteral("Writing Flash ..."),
                                     TInfoMode::_progress, Length > MaxBlock);
        FLastUniSerErr.clear();
        int Repeats = 0;
        Result = true;
        for (int Offset = 0; Result && Offset < Length; Offset += MaxBlock) {
            const QByteArray Block = BuffStr.mid(Offset, MaxBlock);
            Result = WriteBlock(Block, static_cast<uint16_t>(StartAddress + Offset), Repeats);
            if (Result)
                InfoAddProgress(static_cast<int>(Block.size()));
        }
        if (!Result)
            FLastUniSerErr = QStringLiteral("Flash writing Block failed");
        CloseInfo(Opened);
        if (LogIsOn()) {
            if (!FLastUniSerErr.isEmpty())
                LogAddLnRed(FLastUniSerErr);
            LogEndGroup();
            LogAppendToLast(FormatStr("(%d Bytes)", {Length}), LogColor::Blue, 0);
            if (Repeats > 0 && Result)
                LogAppendToLast(FormatStr("(%d Blocks write repeats)", {Repeats}), LogColor::Blue,
                                0);
            LogResult(Result);
        }
    }
    // A line that was lost is named once, as lost, by whoever runs the write.
    if (!Result && LineHeld())
        ShowErrorMsg(ConvertEscapes(QStringLiteral("Failed to write Flash!")));
    return Result;
}

bool TUniSerialInterface::Send_cmd_DeviceVerify(const QByteArray& BuffStr, uint16_t StartAddress,
                                                bool* PUserAborted, bool Verbose) {
    if (!FDeviceConnected)
        return false;
    // A verbose verify tries each block up to four times and opens a display. A quiet one tries
    // once and opens no display of its own.
    const int Attempts = Verbose ? VerboseVerifyAttempts : 1;
    const int Length = static_cast<int>(BuffStr.size());
    LogAddLn("cmd_DeviceVerify:");
    LogBeginGroup();
    bool Opened = false;
    if (Verbose)
        Opened = ShowInfo(Length, QStringLiteral("Verifying Flash ..."),
                          PUserAborted ? TInfoMode::_progressCancel : TInfoMode::_progress,
                          Length > MaxBlock);
    FLastUniSerErr.clear();
    int Repeats = 0;
    bool Cancelled = false;
    // The whole range must end inside the 16-bit address space, or nothing is verified and the
    // method fails.
    bool Result = StartAddress + static_cast<uint32_t>(Length) <= AddressSpaceSize;
    for (int Offset = 0; Result && !Cancelled && Offset < Length; Offset += MaxBlock) {
        const QByteArray Block = BuffStr.mid(Offset, MaxBlock);
        const auto Address = static_cast<uint16_t>(StartAddress + Offset);
        bool BlockOk = false;
        for (int Attempt = 1; Attempt <= Attempts && !BlockOk && !Cancelled; ++Attempt) {
            BlockOk = SendCommand(_DeviceVerify, Block, Address);
            if (!BlockOk) {
                ++Repeats;
                if (Verbose)
                    InfoSetText(FormatStr("Verifying Flash (Blocks repeated #%d)...", {Repeats}));
            }
            // Cancel is checked only when the caller passed PUserAborted and a display is open. It
            // is checked after each try, so a cancelled block counts as failed.
            if (PUserAborted && InfoIsActive())
                Cancelled = InfoCancelled();
        }
        Result = BlockOk && !Cancelled;
        if (Result)
            InfoAddProgress(static_cast<int>(Block.size()));
    }
    if (!Result)
        FLastUniSerErr = Cancelled ? QStringLiteral("Verifying flash aborted.")
                                   : QStringLiteral("Error verifying flash!");
    CloseInfo(Opened);
    if (LogIsOn()) {
        LogEndGroup();
        LogAppendToLast(FormatStr("(%d Bytes)", {Length}), LogColor::Blue, 0);
        if (Repeats > 0 && Result)
            LogAppendToLast(FormatStr("(%d Block verify repeats)", {Repeats}), LogColor::Blue, 0);
        LogResult(Result);
    }
    if (PUserAborted)
        *PUserAborted = Cancelled;
    return Result;
}

bool TUniSerialInterface::Send_cmd_DevicePageErase(uint16_t StartAddress) {
    // The page number is the address divided by 1024 and masked to six bits, so 0x7C00 gives 31.
    // The command itself is sent with address 0.
    const QByteArray Param(
        1, static_cast<char>((StartAddress >> PageEraseUnitShift) & PageEraseUnitMask));
    // The range is checked only with a device connected. Without one, nothing is sent and the
    // method fails, but the progress below still moves.
    if (FDeviceConnected)
        CheckFlashRange(StartAddress, FlashPageSize(), Is_64k(), FlashPageSize());
    LogAddLn(FormatStr("cmd_DevicePageErase ($%.4x)", {StartAddress}));
    LogBeginGroup();
    const int Position = InfoGetProgress();
    InfoSetText(QStringLiteral("Erasing Flash ..."));
    DataFlow(true, true);
    const bool Result = FDeviceConnected && SendCommand(_DevicePageErase, Param, 0);
    // Progress moves on by PgEraseProg from where it stood, whether the erase succeeded or not.
    InfoSetProgress(Position + PgEraseProg);
    LogEndGroup();
    LogResult(Result);
    DataFlow(true, false);
    return Result;
}

bool TUniSerialInterface::Send_cmd_DeviceEraseAll(bool /*Verify*/, bool ShowProgress, bool Silent) {
    TLogPauseScope Pause(Silent);
    LogAddLn("cmd_DeviceErase_ARM_VKB_All:");
    LogBeginGroup();
    const int32_t Page = FlashPageSize();
    const bool Opened =
        ShowInfo(std::max(0, PgEraseProg + (FlashSize() - Page - AppStartAddress) + (Page / 4 * 3)),
                 QStringLiteral("Erasing Flash ..."), TInfoMode::_progress, ShowProgress);
    // Erases the page that holds AppStartAddress, then the setup page, and stops at the first
    // failure. A page size of 0 or less fails without sending anything.
    const bool Result =
        Page > 0 &&
        Send_cmd_DevicePageErase(static_cast<uint16_t>(AppStartAddress / Page * Page)) &&
        Send_cmd_DevicePageErase(SetupAddress());
    CloseInfo(Opened);
    LogEndGroup();
    LogResult(Result);
    Pause.Resume();
    // Silent erases and lost lines show no box.
    if (!Result && !Silent && LineHeld())
        ShowErrorMsg(FormatStr("Failed to erase Flash!\n(\"%s\" error)", {QString()}));
    return Result;
}

bool TUniSerialInterface::Send_cmd_DeviceWriteVorlekSetupSection(const QByteArray& WriteMem,
                                                                 bool Verify) {
    // Only Vorlek mode can write the setup section.
    if (FInterfaceMode != imVorlek32_VKB)
        return false;
    DataFlow(true, true);
    struct TEndFlowOnExit {
        TUniSerialInterface* Self;
        // Ends the data flow on every return path.
        ~TEndFlowOnExit() { Self->DataFlow(true, false); }
    } EndFlow{this};
    bool Result = false;
    // Revisions above 101 write the section directly. Older ones erase and write up to three
    // times, and start another round only when FConnectionRecovered is set after a failed one.
    if (FBootloaderRev > SelfErasingBootloaderRevAbove) {
        Result = Send_cmd_DeviceWrite(WriteMem, SetupAddress());
    } else {
        for (int Round = 1; Round <= SetupWriteRounds && !Result; ++Round) {
            Result = Send_cmd_DevicePageErase(SetupAddress()) &&
                     Send_cmd_DeviceWrite(WriteMem, SetupAddress());
            if (!Result && !FConnectionRecovered)
                break;
        }
    }
    if (Result && Verify && !Send_cmd_DeviceVerify(WriteMem, SetupAddress(), nullptr, true)) {
        // A write that does not verify is abandoned through AbandonOnVerifyMismatch, which gets
        // the line state and a step that closes the display.
        AbandonOnVerifyMismatch(LineHeld(), [] { CloseInfo(true); });
        return false;
    }
    return Result;
}

namespace {

// The client's operations for the shared full write, the display it opened included.
class TUniSerialFullWrite final : public TFullWriteLink {
  public:
    // Addresses from the shared full write are cut to 16 bits before they reach the commands.
    // Setup writes and block verifies always run with verify on.
    TUniSerialFullWrite(TUniSerialInterface& Client, bool Opened)
        : FClient(Client), FOpened(Opened) {}

    bool ReadSetupSection(TByteBlocks& Section) override {
        return FClient.Send_cmd_DeviceReadVorlekSetupSection(Section);
    }
    bool WriteSetupSection(const QByteArray& Bytes) override {
        return FClient.Send_cmd_DeviceWriteVorlekSetupSection(Bytes, true);
    }
    bool ErasePage(int32_t Address) override {
        return FClient.Send_cmd_DevicePageErase(static_cast<uint16_t>(Address));
    }
    bool WriteBlock(const QByteArray& Block, int32_t Address) override {
        return FClient.Send_cmd_DeviceWrite(Block, static_cast<uint16_t>(Address));
    }
    bool VerifyBlock(const QByteArray& Block, int32_t Address) override {
        return FClient.Send_cmd_DeviceVerify(Block, static_cast<uint16_t>(Address), nullptr, true);
    }
    bool LineHeld() override { return FClient.LineHeld(); }
    // The first call closes the display only if Send_cmd_DeviceWriteFull opened it; later calls
    // pass false.
    void CloseDisplay() override {
        CloseInfo(FOpened);
        FOpened = false;
    }

  private:
    TUniSerialInterface& FClient;
    bool FOpened;
};

}  // namespace

bool TUniSerialInterface::Send_cmd_DeviceWriteFull(const QByteArray& FlashStr,
                                                   const TVorlek& VorlekTarget, bool Verify) {
    const int32_t Page = FlashPageSize();
    const uint16_t Setup = SetupAddress();
    // Nothing is sent unless a device is connected, the page size is positive and
    // FullWriteImageFits accepts the image for this setup address and page size.
    if (!FDeviceConnected || Page <= 0 || !FullWriteImageFits(FlashStr, Setup, Page))
        return false;
    bool FlagA = false;
    try {
        // An MCU missing from the table stops the write with a message before the image is split.
        FlagA = GetMCUFlagA(FMCUInfo.ID);
    } catch (const EMCUNotRegistered& E) {
        ShowErrorMsg(E.Message());
        return false;
    }
    const TFullWriteBlocks Blocks = SplitFirmwareImage(FlashStr, Setup, Page, FlagA);
    const TFlashMarkerForm Form = GetFlashMarkerForm(VorlekTarget);
    if (!FullWriteKeysReady(Form, VorlekTarget))
        return false;
    // The progress total is one PgEraseProg, plus another PgEraseProg and MaxBlock for the First
    // marker form, plus the block length once, or twice with verify. With PgEraseProg 102, 30000
    // bytes, verify on and another form, the total is 102 + 60000 = 60102.
    const bool Opened =
        ShowInfo(PgEraseProg + (Form == TFlashMarkerForm::First ? PgEraseProg + MaxBlock : 0) +
                     (Verify ? 2 : 1) * Blocks.TotalLength(),
                 QStringLiteral("Writing Flash ..."), TInfoMode::_progress);
    TUniSerialFullWrite Steps(*this, Opened);
    return RunFullWrite(Steps, Blocks, Form, VorlekTarget, Verify);
}
