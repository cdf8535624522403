/*
 * Moves flash contents to and from the ESC block by block over the bootloader commands. ReadFlash,
 * WriteFlashARM and VerifyFlashARM split the data into blocks sized from the link or the device.
 * They hand each block to ReadBlock, WriteBlock or VerifyBlock, which repeat the command sequence
 * up to a fixed number of tries. When every try fails, the device is reconnected a bounded number
 * of times per block, and that count starts again after each block that succeeds. In FVT linker
 * mode, a failed port write (ERROR_COM_WRITE) ends the tries of a block at once.
 */
#include "links/bootloader/bootloader.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"

#include <algorithm>

// ---- Flash transfers -----------------------------------------------------------------------

// A block that met no answer is tried again, and each try waits out its time-out: a cancel is
// honoured before the next try, so an Abort against a dead ESC acts within one time-out instead
// of after every try and reconnect of the piece.
namespace {

// The first try is never skipped, so a cancel raised before the call still lets one try run; only
// the repeats are dropped.
bool RetryCancelled(int Attempt) {
    return Attempt > 1 && InfoRunCancelled();
}

}  // namespace

// Succeeds only when the reply passes CheckStrACK for Count plus the reply overhead and leaves
// exactly Count bytes in Block. Broken is only ever set here, never cleared, and it makes
// ReadFlash stop without reconnecting.
bool TBootloader::ReadBlock(uint32_t Address, int Count, QByteArray& Block, bool& Broken) {
    const int Attempts = FFVTLinkerMode ? 1 : TransferAttempts;
    for (int Attempt = 1; Attempt <= Attempts && !RetryCancelled(Attempt); ++Attempt) {
        if (Attempt > 1)
            InfoSetText(
                FormatStr(QStringLiteral("Reading Flash (Blocks repeated #%d)..."), {Attempt - 1}));
        if (SendCMDSetAddress(static_cast<int32_t>(Address)) &&
            SendCMDFlashRead(ReadCountParam(Count)) &&
            CheckStrACK(Block, Count + ReadReplyOverhead, true) && Block.size() == Count)
            return true;
        if (FFVTLinkerMode && FLastACK == BootAck::ERROR_COM_WRITE)
            Broken = true;
    }
    return false;
}

// BlockSize stays 0 when the whole range fits one block and otherwise reports the block size used.
// Returns true only when exactly NumBytes arrived; after a partial read, Buff keeps what was read.
bool TBootloader::ReadFlash(QByteArray& Buff, uint16_t StartAddress, uint16_t NumBytes,
                            int32_t& BlockSize) {
    Buff.clear();
    BlockSize = 0;
    if (!Connected())
        return false;
    TExchangeScope Exchange(*this);
    const bool InSetupArea = StartAddress >= GetSetupSectionAddress(Is64K()) &&
                             StartAddress < GetSetupSectionEndAddress(Is64K());
    int32_t Block = NumBytes;
    if (!FFVTLinkerMode) {
        // Outside FVT mode a block must fit the port's receive unit together with the reply
        // overhead. For example, a room of 61 bytes becomes 56 after rounding down to a multiple
        // of 8.
        Block = std::min(Block, FComPort->MTU_RX_Size() - ReadReplyOverhead);
        // Fewer than 8 bytes go in one block; rounding down would leave none.
        if (Block >= BlockAlign)
            Block = Block / BlockAlign * BlockAlign;
    }
    Block = std::min(Block, ReadBlockMax);
    if (Block < NumBytes)
        BlockSize = Block;
    const bool Opened = ShowInfo(NumBytes, QStringLiteral("Reading Flash..."), TInfoMode::_progress,
                                 NumBytes > ShowProgressAbove);
    uint32_t Address = StartAddress;
    int32_t Offset = 0;
    int32_t Reconnects = 0;
    bool Broken = false;
    // A block size of 0 or less, as when the receive unit is no larger than the reply overhead,
    // skips the loop, and the read then fails unless NumBytes is 0.
    while (Offset < NumBytes && Block > 0) {
        const int32_t Count = std::min(Block, NumBytes - Offset);
        InfoSetText(QStringLiteral("Reading Flash..."));
        QByteArray Data;
        if (ReadBlock(Address, Count, Data, Broken)) {
            Buff.append(Data);
            // Inside the setup section the address moves 3 for every 4 bytes received, so a
            // 64-byte block moves it by 48; elsewhere it moves by the byte count.
            Address += static_cast<uint32_t>(InSetupArea ? Count / 4 * 3 : Count);
            Offset += Count;
            InfoAddProgress(Count);
            Reconnects = 0;
            continue;
        }
        // A failed block is retried at the same address after a reconnect, up to
        // ReconnectsPerBlock times, unless the FVT write failed or the user cancelled.
        if (Reconnects < ReconnectsPerBlock && !Broken && !InfoRunCancelled()) {
            ++Reconnects;
            if (ReConnectDevice())
                continue;
        }
        break;
    }
    CloseInfo(Opened);
    return Buff.size() == NumBytes;
}

// Sets the address, loads the block into buffer 0, then programs it; a failure at any step repeats
// the whole sequence. Reconnecting is left to the caller.
bool TBootloader::WriteBlock(uint32_t Address, const QByteArray& Block) {
    for (int Attempt = 1; Attempt <= TransferAttempts && !RetryCancelled(Attempt); ++Attempt) {
        if (Attempt > 1)
            InfoSetText(
                FormatStr(QStringLiteral("Writing Flash (Blocks repeated #%d)..."), {Attempt - 1}));
        if (SendCMDSetAddress(static_cast<int32_t>(Address)) && SendCMDSetBuffer(0, Block) &&
            SendCMDProgramFlash(1))
            return true;
        if (FFVTLinkerMode && FLastACK == BootAck::ERROR_COM_WRITE)
            break;
    }
    return false;
}

// An erase is repeated like a block write: erasing a page twice does no harm.
bool TBootloader::ErasePage(int32_t Address) {
    if (!Connected())
        return false;
    TExchangeScope Exchange(*this);
    // Each pass makes up to TransferAttempts tries. Between passes the device is reconnected, at
    // most ReconnectsPerBlock times and never in FVT mode; a cancel or a failed reconnect ends
    // with false.
    for (int Reconnects = 0;; ++Reconnects) {
        for (int Attempt = 1; Attempt <= TransferAttempts && !RetryCancelled(Attempt); ++Attempt) {
            if (SendCMDSetAddress(Address) && SendCMDEraseFlash(1))
                return true;
            if (FFVTLinkerMode && FLastACK == BootAck::ERROR_COM_WRITE)
                return false;
        }
        if (FFVTLinkerMode || Reconnects >= ReconnectsPerBlock || InfoRunCancelled() ||
            !ReConnectDevice())
            return false;
    }
}

// Writes BuffStr from StartAddress in blocks of the device's data buffer size, at StartAddress
// plus the byte offset. Returns true only when every byte was programmed.
bool TBootloader::WriteFlashARM(int32_t StartAddress, const QByteArray& BuffStr) {
    if (!Connected())
        return false;
    FESCLost = false;
    TExchangeScope Exchange(*this);
    const int32_t Length = static_cast<int32_t>(BuffStr.size());
    // At least 1, since a block of 0 would give empty chunks and Offset would never advance.
    const int32_t Block = std::max(FDeviceInfo.BuffersizeForData, 1);
    const bool Opened = ShowInfo(Length, QStringLiteral("Writing Flash ..."), TInfoMode::_progress,
                                 Length > ShowProgressAbove);
    int32_t Offset = 0;
    int32_t Reconnects = 0;
    while (Offset < Length) {
        // The last chunk is shorter when Length is not a multiple of Block; for example, 1000
        // bytes in blocks of 256 end with a chunk of 232.
        const QByteArray Chunk = BuffStr.mid(Offset, Block);
        InfoSetText(QStringLiteral("Writing Flash ..."));
        if (WriteBlock(static_cast<uint32_t>(StartAddress + Offset), Chunk)) {
            Offset += static_cast<int32_t>(Chunk.size());
            InfoAddProgress(static_cast<int>(Chunk.size()));
            Reconnects = 0;
            continue;
        }
        if (!FFVTLinkerMode && Reconnects < ReconnectsPerBlock && !InfoRunCancelled()) {
            ++Reconnects;
            if (ReConnectDevice())
                continue;
        }
        break;
    }
    CloseInfo(Opened);
    const bool Result = Offset == Length;
    // A cancelled write is told by the operation that was cancelled, as one between pieces is;
    // a lost line by the owner of the link, with what became of the ESC.
    if (!Result && !InfoRunCancelled() && LineHeld())
        ShowErrorMsg(TransferErrorText(QStringLiteral("Error writing flash!")));
    return Result;
}

// A try that passes adds 1 to the score and a failed one takes 2, and tries go on until the score
// is positive. After one failure, three passes in a row are needed: -2, -1, 0, 1. Failures beyond
// Retries end the loop, so with Retries 0 the first failure does. NoAnswerOnVerify describes only
// the last try, and Cancelled is only updated while an info window is active.
bool TBootloader::VerifyBlock(uint32_t Address, const QByteArray& Block, int Retries, bool Verbose,
                              bool& Cancelled, bool& NoAnswerOnVerify) {
    int Score = 0;
    int Failed = 0;
    int Attempt = 0;
    do {
        ++Attempt;
        if (Attempt > 1) {
            if (Verbose)
                InfoSetText(FormatStr(QStringLiteral("Verifying Flash (Blocks repeated #%d)..."),
                                      {Failed}));
            SleepMs(VerifyRetryPauseMs);
        }
        bool Ok = SendCMDSetAddress(static_cast<int32_t>(Address)) && SendCMDSetBuffer(0, Block);
        NoAnswerOnVerify = false;
        if (Ok) {
            Ok = SendCMDVerifyFlashArm(1);
            // Only a verify command that got no answer at all is flagged; a failed address or
            // buffer step is not.
            NoAnswerOnVerify = !Ok && FLastACK == BootAck::NO_ANSWER;
        }
        if (Ok) {
            ++Score;
        } else {
            Score -= 2;
            ++Failed;
            if (FFVTLinkerMode && FLastACK == BootAck::ERROR_COM_WRITE)
                break;
        }
        if (InfoIsActive())
            Cancelled = InfoCancelled();
    } while (Score <= 0 && Failed <= Retries && !Cancelled);
    return Score > 0;
}

// PUserAborted decides whether the progress window offers Cancel, and it receives whether the run
// was cancelled. When Verbose is false, no window is shown and Retries is 0, so blocks are neither
// repeated nor reconnected.
bool TBootloader::VerifyFlashARM(int32_t StartAddress, const QByteArray& BuffStr,
                                 bool* PUserAborted, bool Verbose) {
    if (!Connected())
        return false;
    FESCLost = false;
    TExchangeScope Exchange(*this);
    const int Retries = Verbose ? VerifyRetries : 0;
    const int32_t Length = static_cast<int32_t>(BuffStr.size());
    const int32_t Block = std::max(FDeviceInfo.BuffersizeForData, 1);
    bool Opened = false;
    if (Verbose)
        Opened = ShowInfo(Length, QStringLiteral("Verifying Flash ..."),
                          PUserAborted ? TInfoMode::_progressCancel : TInfoMode::_progress,
                          Length > ShowProgressAbove);
    bool Cancelled = false;
    int32_t Offset = 0;
    int32_t Reconnects = 0;
    while (Offset < Length && !Cancelled) {
        const QByteArray Chunk = BuffStr.mid(Offset, Block);
        bool NoAnswerOnVerify = false;
        if (VerifyBlock(static_cast<uint32_t>(StartAddress + Offset), Chunk, Retries, Verbose,
                        Cancelled, NoAnswerOnVerify)) {
            Offset += static_cast<int32_t>(Chunk.size());
            InfoAddProgress(static_cast<int>(Chunk.size()));
            Reconnects = 0;
            continue;
        }
        // A block whose verify command got no answer is not reconnected. Reconnects share the
        // Retries limit, and like those of the other transfers they start again after each good
        // block.
        if (!NoAnswerOnVerify && Verbose && Reconnects < Retries && !Cancelled && !FFVTLinkerMode) {
            ++Reconnects;
            if (ReConnectDevice())
                continue;
            // A Cancel while the ESC was looked for is the user's, not a verify that failed.
            Cancelled = FConnectAborted;
        }
        break;
    }
    const bool Result = Offset == Length;
    // A cancel and a lost line are told by the operation, with the state of the ESC.
    if (!Result && !Cancelled && Verbose && LineHeld())
        ShowErrorMsg(TransferErrorText(QStringLiteral("Error verifying flash!")));
    CloseInfo(Opened);
    if (PUserAborted)
        *PUserAborted = Cancelled;
    return Result;
}
