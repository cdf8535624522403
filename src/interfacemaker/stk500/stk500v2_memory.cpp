// Flash and EEPROM of the STK500 version 2 client: block reads and writes behind a load-address
// command, the verify with its locked-chip diagnosis, and the checked chip erase.

#include "interfacemaker/stk500/stk500v2.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"
#include "interfacemaker/stk500/stk500v2_frame.h"
#include "interfacemaker/stk500/stk500v2_isp.h"

#include <algorithm>

using namespace Stk500v2;

namespace {

// Upper bound per read command and per EEPROM write block; the size goes out as two bytes.
constexpr int BlockSizeMax = 256;
// Arduino bootloaders take flash in blocks of this size.
constexpr int ArduinoBlockSize = 256;
constexpr int EEPromWriteInfoMin = 128;
// WriteEEProm runs the whole range check and write at most this many times.
constexpr int EEPromWriteAttempts = 2;
// Per byte of an EEPROM block the bootloader needs this much longer to answer, in ms.
constexpr int EEPromWriteMsPerByte = 15;
// Read wait set before the erase command, whose answer takes longer than a normal one.
constexpr int64_t ChipEraseWindowMs = 2000;
constexpr int LogDumpMax = 2048;
// Load address: bit 31 asks for the extended address byte a chip of more than 64 K words needs.
constexpr uint32_t ExtendedAddressFlag = 0x80000000u;
// 0x20000 bytes are 64 K words; flash larger than that gets ExtendedAddressFlag.
constexpr int32_t WordAddressReach = 0x20000;
// Chip size that selects the two-byte probe pattern in ChipErase.
const int32_t Flash8K = 8192;

// Flash moves in 16-bit words: the bootloader counts a block's size down by two until it reaches
// zero, so an odd count never ends (it runs past its buffer and stops answering).
int WholeWords(int Size) {
    // Rounds up to even: 5 gives 6, 4 stays 4.
    return Size + Size % 2;
}

// High byte first: 256 gives 0x01, 0x00.
QByteArray SizeBytes(int Size) {
    return BytesOf({static_cast<uint8_t>(Size >> 8), static_cast<uint8_t>(Size)});
}

// Appends the byte count to the last log line, then logs the result.
void LogBytesResult(int Length, bool Result) {
    LogAppendToLast(FormatStr(QStringLiteral("(%d Bytes)"), {Length}), LogColor::Blue, -1);
    LogResult(Result);
}

}  // namespace

// What a flash and an EEPROM read or write differ in.
struct TStk500v2::TMemory {
    uint8_t ReadCmd;
    bool Flash;
    const char* ReadHeading;
    const char* ReadInfo;
    const char* DumpHeading;
    const char* ReadFailed;
};

const TStk500v2::TMemory TStk500v2::FlashMemory{
    CMD_READ_FLASH_ISP,  true,           "stk500v2 Read Flash:",
    "Reading Flash ...", "Flash (hex):", "Failed to read Flash!\\n(\"%s\" error)"};
const TStk500v2::TMemory TStk500v2::EEPromMemory{
    CMD_READ_EEPROM_ISP,  false,           "stk500v2 Read EEprom:",
    "Reading EEprom ...", "EEProm (hex):", "Failed to read EEProm!\\n(\"%s\" error)"};

// ---- Reading -----------------------------------------------------------------------------

bool TStk500v2::ReadBlock(const TMemory& Memory, QByteArray& Data, int Size) {
    // The block comes with the answer's second status byte behind it.
    if (!SendCommand(BytesOf({Memory.ReadCmd}) + SizeBytes(Size) + BytesOf({0xA0})))
        return false;
    // The answer must hold exactly Size data bytes followed by an OK status byte; asking for 256
    // needs 257.
    if (FParameter.size() == Size + 1 && static_cast<uint8_t>(FParameter.back()) == STATUS_CMD_OK) {
        Data += FParameter.left(Size);
        return true;
    }
    FLastStk500v2Err = FormatStr(QStringLiteral("%s: %d bytes expected, %d came"),
                                 {FLastCMDStr, Size, FParameter.size() - 1});
    return false;
}

// Size 0 means "to the end of memory". For example, EEPROM of 1024 bytes read from address 256
// gives 768 bytes. The signature is read first if FAVRSignature is still 0. On any failure, Data
// ends up empty.
bool TStk500v2::ReadMemory(const TMemory& Memory, QByteArray& Data, int32_t Address, int32_t Size) {
    Data.clear();
    if (Size == 0) {
        if (FAVRSignature == 0 && !ReadSignatureIsp())
            return false;
        Size = (Memory.Flash ? FlashSize() : EEPromSize()) - Address;
    }
    LogAddLnBlue(QString::fromLatin1(Memory.ReadHeading));
    LogBeginGroup();
    bool Result = false;
    {
        TInfoScope Display(ShowInfo(Size, QString::fromLatin1(Memory.ReadInfo),
                                    TInfoMode::_progress, Size > BlockSizeMax, true));
        // Each round asks for at most 256 bytes. Flash: Size 5 asks for 6 bytes and then chops the
        // padding byte. EEPROM: before each block, a load address goes out at Address plus the
        // bytes done so far.
        int32_t Remaining = Size;
        // Flash: one load address of the word address, the bootloader counts on by itself.
        bool Loaded = !Memory.Flash || LoadAddress(FlashLoadAddress(Address));
        while (Loaded && Remaining > 0) {
            const int Block = std::min(Remaining, BlockSizeMax);
            const int Asked = Memory.Flash ? WholeWords(Block) : Block;
            if (CancelRequested() ||
                (!Memory.Flash &&
                 !LoadAddress(static_cast<uint32_t>(Address + Size - Remaining))) ||
                !ReadBlock(Memory, Data, Asked)) {
                // Partial data is dropped, so callers see empty data whenever the read fails.
                Data.clear();
                break;
            }
            Data.chop(Asked - Block);
            Remaining -= Block;
            InfoAddProgress(Block);
        }
        // Success needs the flash load address and every block; a cancel leaves Remaining above 0.
        Result = Loaded && Remaining == 0;
    }
    // The dump is written even after a failure, when Data is empty.
    if (Loglevel >= 2) {
        LogAddLnGreen(QString::fromLatin1(Memory.DumpHeading));
        LogBeginGroup();
        LogHexDump(Data, true, LogDumpMax);
        LogEndGroup();
    }
    LogEndGroup();
    LogBytesResult(static_cast<int>(Data.size()), Result);
    if (!Result)
        FErrorBoxes.Show(FormatStr(QString::fromLatin1(Memory.ReadFailed), {FLastStk500v2Err}));
    return Result;
}

// Byte address to word address. With 32 K of flash, 0x100 gives 0x80. With more than 0x20000
// bytes, 0x30000 gives 0x18000 with bit 31 set.
uint32_t TStk500v2::FlashLoadAddress(int32_t Address) const {
    const uint32_t Word = static_cast<uint32_t>(Address) / 2;
    return FlashSize() > WordAddressReach ? Word | ExtendedAddressFlag : Word;
}

bool TStk500v2::ReadFlash(QByteArray& Data, int32_t Address, int32_t Size) {
    return ReadMemory(FlashMemory, Data, Address, Size);
}

bool TStk500v2::ReadEEProm(QByteArray& Data, int32_t Address, int32_t Size) {
    return ReadMemory(EEPromMemory, Data, Address, Size);
}

// ---- Writing -----------------------------------------------------------------------------

bool TStk500v2::ProgramBlock(uint8_t Cmd, const QByteArray& Data) {
    // Mode, delay, three instruction bytes and two poll values: the bootloader needs none.
    return SendCommand(BytesOf({Cmd}) + SizeBytes(static_cast<int>(Data.size())) +
                       QByteArray(7, '\0') + Data);
}

// Address must not be negative. The end is only checked once a signature is known. The sum is
// taken in 64 bits so it cannot wrap. Example: 512 bytes at 0x7F00 into 0x7E00 bytes fails.
bool TStk500v2::CheckWriteRange(int32_t Address, int32_t Size, int32_t MemorySize) {
    if (Address >= 0 && (FAVRSignature == 0 || int64_t{Address} + Size <= MemorySize))
        return true;
    FLastStk500v2Err =
        FormatStr(QStringLiteral("Image of %d bytes at $%.4x does not fit the %d bytes of memory"),
                  {Size, Address, MemorySize});
    return false;
}

// One load address starts the run; later blocks follow on from it.
bool TStk500v2::WriteFlashBlocks(const QByteArray& Data, int32_t Address, int BlockSize) {
    if (!LoadAddress(FlashLoadAddress(Address)))
        return false;
    ProcessMessages();
    for (int32_t Position = 0; Position < Data.size(); Position += BlockSize) {
        QByteArray Block = Data.mid(Position, BlockSize);
        // The odd byte of the last block gets the erased value as its word's other half.
        Block.resize(WholeWords(static_cast<int>(Block.size())), '\xFF');
        if (CancelRequested() || !ProgramBlock(CMD_PROGRAM_FLASH_ISP, Block))
            return false;
        // Progress counts image bytes, not padding: a last block of 100 bytes with BlockSize 128
        // adds 100.
        InfoAddProgress(static_cast<int>(std::min<qsizetype>(BlockSize, Data.size() - Position)));
    }
    return true;
}

// Returns empty when the read-back matches. A failed read leaves ReadBack empty, because
// ReadMemory clears it, and gives the plain verify error.
QString TStk500v2::FlashVerifyError(const QByteArray& Data, int32_t Address) {
    QByteArray ReadBack;
    if (ReadFlash(ReadBack, Address, static_cast<int32_t>(Data.size())) && ReadBack == Data)
        return QString();
    if (FCanceled)
        return FLastStk500v2Err;
    if (ReadBack.isEmpty())
        return QStringLiteral("Flash verify failed");
    // A locked chip reads back one value wherever the application lies.
    const int64_t AppEnd = FlashSizeForApp();
    // Only bytes below FlashSizeForApp are compared with the first byte; a single differing byte
    // means an ordinary mismatch.
    for (int Index = 0; Index < ReadBack.size() && Address + Index < AppEnd; ++Index)
        if (ReadBack.at(Index) != ReadBack.at(0))
            return QStringLiteral("Flash verify failed");
    return QStringLiteral("Chip seems to be locked; please use ISP 6-pin interface...");
}

// Block size is 256 in Arduino mode, otherwise the chip row's flash block size. Outside Arduino
// mode, row 0 means no signature was found. Address must be a multiple of the block size: with
// 128, 0x100 passes and 0x140 fails.
bool TStk500v2::WriteFlash(const QByteArray& Data, int32_t Address, bool Verify) {
    const int32_t Length = static_cast<int32_t>(Data.size());
    LogAddLnBlue(QStringLiteral("stk500v2 Write Flash:"));
    LogBeginGroup();
    const int BlockSize =
        FArduinoBLMode ? ArduinoBlockSize : ISP_Parameters[FISPParamIxd].ProgramFlash_blockSize;
    QString Error;
    bool Result = false;
    if (!FArduinoBLMode && FISPParamIxd == 0)
        Error = QStringLiteral("Device signature missing");
    else if (Address % BlockSize != 0)
        Error = FormatStr(QStringLiteral("flash must start at block: 0 or X * %d"), {BlockSize});
    else if (Data.isEmpty())
        Error = FormatStr(QStringLiteral("Flash block size cannot be handled! (%d)"), {Length});
    else if (!CheckWriteRange(Address, Length, FlashSizeForApp()))
        Error = FLastStk500v2Err;
    if (Error.isEmpty()) {
        const TStk500ErrorBoxes::TInner Inner(FErrorBoxes);
        // The progress total is doubled when verifying, because the read-back in ReadFlash adds
        // its own progress.
        TInfoScope Display(ShowInfo(Length * (Verify ? 2 : 1), QStringLiteral("Writing Flash ..."),
                                    TInfoMode::_progressCancel, Length > BlockSize, true));
        Result = WriteFlashBlocks(Data, Address, BlockSize);
        Error = Result ? QString() : FLastStk500v2Err;
        if (Result && Verify) {
            Error = FlashVerifyError(Data, Address);
            Result = Error.isEmpty();
        }
    }
    // Left empty on success, so a stale error does not outlive a good write.
    FLastStk500v2Err = Error;
    if (!Error.isEmpty())
        LogAddLnRed(Error);
    LogEndGroup();
    LogBytesResult(Length, Result);
    if (!Result)
        FErrorBoxes.Show(
            FormatStr(QStringLiteral("Failed to write Flash!\\n(\"%s\" error)"), {Error}));
    return Result;
}

// The read wait grows by 15 ms per byte of each block; a 256-byte block adds 3840 ms. The port
// timeouts are reset after every block, whether or not it was written.
bool TStk500v2::WriteEEPromAttempt(const QByteArray& Data, int32_t Address, bool Verify) {
    const TStk500ErrorBoxes::TInner Inner(FErrorBoxes);
    TInfoScope Display(ShowInfo(static_cast<int>(Data.size()), QStringLiteral("Writing EEprom ..."),
                                TInfoMode::_progress, Data.size() > EEPromWriteInfoMin, true));
    for (int32_t Position = 0; Position < Data.size(); Position += BlockSizeMax) {
        const QByteArray Block = Data.mid(Position, BlockSizeMax);
        if (!LoadAddress(static_cast<uint32_t>(Address + Position)))
            return false;
        // The wait is added before ProgramBlock, so it is in force while the slow answer is
        // awaited.
        FReadWaitTimeout += EEPromWriteMsPerByte * Block.size();
        const bool Written = ProgramBlock(CMD_PROGRAM_EEPROM_ISP, Block);
        if (PortOpened())
            ResetPortTimeouts();
        if (!Written)
            return false;
        InfoAddProgress(static_cast<int>(Block.size()));
    }
    if (!Verify)
        return true;
    QByteArray ReadBack;
    if (ReadEEProm(ReadBack, Address, static_cast<int32_t>(Data.size())) && ReadBack == Data)
        return true;
    FLastStk500v2Err = QStringLiteral("EEprom verify failed");
    return false;
}

// Each attempt gets its own log heading and group. The error box appears only after the last
// attempt fails.
bool TStk500v2::WriteEEProm(const QByteArray& Data, int32_t Address, bool Verify) {
    bool Result = false;
    for (int Attempt = 1; !Result && Attempt <= EEPromWriteAttempts; ++Attempt) {
        LogAddLnBlue(Attempt == 1
                         ? QStringLiteral("stk500v2 Write EEprom:")
                         : FormatStr(QStringLiteral("stk500v2 Write EEprom(#%d):"), {Attempt}));
        LogBeginGroup();
        Result = CheckWriteRange(Address, static_cast<int32_t>(Data.size()), EEPromSize()) &&
                 WriteEEPromAttempt(Data, Address, Verify);
        if (!Result)
            LogAddLnRed(FLastStk500v2Err);
        LogEndGroup();
        LogBytesResult(static_cast<int>(Data.size()), Result);
    }
    if (!Result)
        FErrorBoxes.Show(FormatStr(QStringLiteral("Failed to write EEProm!\\n(\"%s\" error)"),
                                   {FLastStk500v2Err}));
    return Result;
}

// ---- Chip erase --------------------------------------------------------------------------

bool TStk500v2::WriteErased(int32_t Address, int32_t Size) {
    // Fills with 0xFF and verifies; a size of 0 or less succeeds without writing.
    return Size <= 0 || WriteFlash(QByteArray(Size, '\xFF'), Address, true);
}

// Probe is half of FlashSizeForApp. Writing the pattern there first means a read-back of FF FF
// after the erase can only come from the erase.
bool TStk500v2::ChipErase(bool Fix) {
    LogAddLnBlue(QStringLiteral("stk500v2 ChipErase:"));
    LogBeginGroup();
    FIsFixedSKBootErase = false;
    const int32_t AppEnd = FlashSizeForApp();
    // A probe in the middle of the application: after an erase it must read back erased.
    const int32_t Probe = AppEnd / 2;
    const QByteArray Pattern =
        FlashSize() == Flash8K ? BytesOf({0xFF, 0xC6}) : BytesOf({0x0C, 0x94, 0x00, 0x1E});
    InfoSetText(QStringLiteral("Erase chip ..."));
    bool Result = false;
    bool Erased = false;
    {
        const TStk500ErrorBoxes::TInner Inner(FErrorBoxes);
        QByteArray ReadBack;
        bool Checked = WriteFlash(Pattern, Probe, false);
        if (Checked) {
            // Read wait for the slow erase answer.
            FReadWaitTimeout = ChipEraseWindowMs;
            const TISP_Parameter& Row = ISP_Parameters[FISPParamIxd];
            Checked = SendCommand(BytesOf({CMD_CHIP_ERASE_ISP, Row.ChipErase_eraseDelay,
                                           Row.ChipErase_pollMethod, 0xAC, 0x88, 0x13, 0x76})) &&
                      ReadFlash(ReadBack, Probe, 2);
        }
        // If the probe does not read back erased and Fix is set, the flash is overwritten with
        // 0xFF, up to FlashSizeForApp. For example, with 0x7800 and a 128-byte page, Probe is
        // 0x3C00: first 0x3C80..0x77FF, then the probe page 0x3C00..0x3C7F.
        Erased = Checked && ReadBack == BytesOf({0xFF, 0xFF});
        FIsFixedSKBootErase = Erased;
        if (!Checked)
            Result = false;
        else if (Erased || !Fix)
            Result = true;
        else
            Result = WriteErased(Probe + FlashPageSize(), AppEnd - Probe - FlashPageSize()) &&
                     WriteErased(Probe, FlashPageSize());
    }
    LogEndGroup();
    // "unfixed" also covers the case where Fix rewrote the area with 0xFF, because Erased only
    // reflects the probe read.
    if (!Result)
        LogAppendToLast(QStringLiteral("FAILED"), LogColor::Red, -1);
    else if (Erased)
        LogAppendToLast(QStringLiteral("OK [fixed]"), LogColor::Green, -1);
    else
        LogAppendToLast(QStringLiteral("OK [unfixed]"), LogColor::Fuchsia, -1);
    return Result;
}
