/*
 * Simulates a 4-way interface adapter at byte level. Process appends incoming bytes to FIn,
 * TakeFrame cuts out each complete request, AsArrived may damage it on its way in, and Handle
 * checks its CRC, logs it, applies an armed write cut or a reply fault rule, and otherwise runs it
 * through Run and RunOnEsc against the selected ESC's flash, RAM window and unique id. Encode
 * builds every reply with FourWaySimCrc. InitFlash sets FSelected and SetMode sets FMode, and the
 * erase and memory commands depend on both. Setters take FLock, and TFourWayAdapterSim puts the
 * engine behind a TSimLine that echoes, paces, delays or unplugs.
 */
#include "sim/four_way_adapter_sim.h"

#include "sim/pty_rig.h"
#include "sim/sim_bytes.h"
#include "sim/sim_flash.h"

#include <algorithm>
#include <chrono>

namespace {

// TakeFrame treats every byte before this value as noise, so a frame is recognised only from here.
constexpr uint8_t RequestStart = 0x2F;
constexpr uint8_t ReplyStart = 0x2E;
// Start byte, command, address high, address low and count, in that order; parameters begin at
// index 5.
constexpr int HeaderBytes = 5;
constexpr int CrcBytes = 2;
// A count byte of 0 stands for this many bytes, in requests and in full reads.
constexpr int FullBlock = 256;
// Length of the unique-id window that ReadMemory serves from TSimEsc::UniqueId.
constexpr int UniqueIdBytes = 16;
// Bootloaders above this revision prepare the flash pages they write themselves.
constexpr int LastRevisionWithoutOwnErase = 101;
// Unique-id bytes are served only at addresses below this, the end of the 16-bit address range.
constexpr int AddressSpace = 0x10000;

// Command codes on the wire.
constexpr uint8_t CmdTestAlive = 0x30;
constexpr uint8_t CmdProtocolGetVersion = 0x31;
constexpr uint8_t CmdGetName = 0x32;
constexpr uint8_t CmdGetVersion = 0x33;
constexpr uint8_t CmdExit = 0x34;
constexpr uint8_t CmdDeviceReset = 0x35;
constexpr uint8_t CmdInitFlash = 0x37;
constexpr uint8_t CmdEraseAll = 0x38;
constexpr uint8_t CmdPageErase = 0x39;
constexpr uint8_t CmdRead = 0x3A;
constexpr uint8_t CmdWrite = 0x3B;
constexpr uint8_t CmdSetMode = 0x3F;
constexpr uint8_t CmdVerify = 0x40;
// SetMode answers InvalidParam for any mode byte above this and leaves FMode unchanged.
constexpr uint8_t HighestMode = 4;
// Interface modes whose bootloaders the firmware erases: by pages in the SiLabs and the ARM
// modes, the whole chip in the AVR STK mode.
constexpr uint8_t ModeSiLabs = 1;
constexpr uint8_t ModeAvrStk = 3;
constexpr uint8_t ModeArm = 4;

using SimBytes::At;

// A byte on a line: start bit, 8 data bits, stop bit.
constexpr double BitsPerByte = 10.0;

// Bytes that a command's exchange with the ESC's bootloader puts on the one-wire line between
// the interface and the ESC, both ways: the frames with their CRC-16 and the ESC's answers.
int EscExchangeBytes(uint8_t Cmd, int DataBytes) {
    constexpr int SetAddress = 6 + 1;      // frame, ACK
    constexpr int Command = 4 + 1;         // two-byte command with CRC, ACK
    constexpr int ReadCommand = 4;         // answered by the data
    constexpr int DataTrailer = 2 + 1;     // CRC after the data, ACK
    constexpr int SetBuffer = 6;           // header; the ESC answers after the data
    constexpr int SignOn = 9 + 6 + 2 + 9;  // wake-up bytes, sign text and CRC; boot information
    constexpr int Run = 4;                 // the ESC starts its firmware without an answer
    // Worked example: a 256-byte read costs 7 + 4 + 256 + 3 = 270 bytes, and a 256-byte write or
    // verify costs 7 + 6 + 256 + 3 + 5 = 277. The commands that are not listed return 0, so they
    // add no line time.
    switch (Cmd) {
        case CmdInitFlash:
            return SignOn;
        case CmdDeviceReset:
            return Run;
        case CmdTestAlive:
            return Command;
        case CmdPageErase:
            return SetAddress + Command;
        case CmdRead:
            return SetAddress + ReadCommand + DataBytes + DataTrailer;
        case CmdWrite:
        case CmdVerify:
            return SetAddress + SetBuffer + DataBytes + DataTrailer + Command;
        default:
            return 0;
    }
}

}  // namespace

// MSB-first CRC with polynomial 0x1021, start value 0 and no final XOR, so empty input gives 0.
uint16_t FourWaySimCrc(const QByteArray& Bytes) {
    uint16_t Crc = 0;
    for (const char Byte : Bytes) {
        // Each byte goes into the high byte, and eight shift-and-XOR steps then fold it in.
        Crc ^= static_cast<uint16_t>(static_cast<uint8_t>(Byte)) << 8;
        for (int Bit = 0; Bit < 8; ++Bit)
            Crc = (Crc & 0x8000) ? static_cast<uint16_t>((Crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(Crc << 1);
    }
    return Crc;
}

// Every ESC's flash starts fully erased (0xFF) at its default FlashSize, so reads and verifies
// work before any SetEsc.
TFourWayAdapterEngine::TFourWayAdapterEngine() {
    for (TSimEsc& Esc : FEscs)
        Esc.Flash = QByteArray(Esc.FlashSize, '\xFF');
}

TFourWayOutput TFourWayAdapterEngine::Process(const QByteArray& Bytes) {
    std::lock_guard<std::mutex> Guard(FLock);
    TFourWayOutput Out;
    // A hung engine does not buffer the incoming bytes at all, so nothing sent during the hang is
    // answered after Revive.
    if (FHung)
        return Out;
    FIn.append(Bytes);
    QByteArray Frame;
    // The loop stops after a Vanish or Hang reply, so later frames in the same chunk get no
    // answer. After a Vanish they stay in FIn, while Hang clears FIn.
    while (!Out.Vanish && !FHung && TakeFrame(Frame))
        Handle(AsArrived(Frame), Out);
    return Out;
}

// Bytes before a start byte are line noise (the one-wire check sends 0xFF bytes).
bool TFourWayAdapterEngine::TakeFrame(QByteArray& Frame) {
    // With no start byte anywhere, the whole buffer is noise and is discarded.
    const qsizetype Start = FIn.indexOf(static_cast<char>(RequestStart));
    if (Start < 0) {
        FIn.clear();
        return false;
    }
    FIn.remove(0, Start);
    if (FIn.size() < HeaderBytes)
        return false;
    // Worked example: a count byte of 3 needs 5 + 3 + 2 = 10 bytes. Until all 10 have arrived, the
    // partial frame stays in FIn for the next call.
    const int Count = At(FIn, 4) == 0 ? FullBlock : At(FIn, 4);
    const int Total = HeaderBytes + Count + CrcBytes;
    if (FIn.size() < Total)
        return false;
    Frame = FIn.left(Total);
    FIn.remove(0, Total);
    return true;
}

// Only DamagedRequest rules match here, and each match uses up one of its Count. The CRC bytes are
// left as sent, so a nonzero Value makes Handle reject the frame.
QByteArray TFourWayAdapterEngine::AsArrived(const QByteArray& Frame) {
    const uint16_t Address = static_cast<uint16_t>(At(Frame, 2) << 8 | At(Frame, 3));
    const TFaultRule* Rule = MatchFault(At(Frame, 1), Address, true);
    if (!Rule)
        return Frame;
    QByteArray Damaged = Frame;
    // Byte 1 is XORed with bits 16-23 of Value, byte 2 with bits 8-15 and byte 3 with bits 0-7.
    // For example, Value 0x000100 flips the lowest bit of the address's high byte.
    constexpr int LastDamaged = 3;  // the address's low byte
    for (int Index = 1; Index <= LastDamaged; ++Index)
        Damaged[Index] = static_cast<char>(
            At(Frame, Index) ^
            (static_cast<uint32_t>(Rule->Value) >> (8 * (LastDamaged - Index)) & 0xFF));
    return Damaged;
}

void TFourWayAdapterEngine::Handle(const QByteArray& Frame, TFourWayOutput& Out) {
    const uint8_t Cmd = At(Frame, 1);
    const uint16_t Address = static_cast<uint16_t>(At(Frame, 2) << 8 | At(Frame, 3));
    // Body is the frame without its two CRC bytes; the CRC is read high byte first.
    const int Body = static_cast<int>(Frame.size()) - CrcBytes;
    const uint16_t Crc = static_cast<uint16_t>(At(Frame, Body) << 8 | At(Frame, Body + 1));
    TReply Reply;
    // A rejected request is counted but not logged in FCommands. Its reply echoes the command and
    // address bytes as they arrived, damage included.
    if (FourWaySimCrc(Frame.left(Body)) != Crc) {
        ++FRejectedRequests;
        Reply.Status = FourWaySimAck::InvalidCrc;
        Out.Bytes.append(Encode(Cmd, Address, Reply));
        return;
    }
    const QByteArray Params = Frame.mid(HeaderBytes, Body - HeaderBytes);
    // The command is logged before any cut or fault rule applies, so faulted requests still show
    // in Commands.
    FCommands.push_back({Cmd, Address, static_cast<int>(Params.size()),
                         static_cast<uint8_t>(Params.isEmpty() ? 0 : At(Params, 0)), FSelected});
    // An armed cut takes precedence over every fault rule, and no reply rule is consumed for that
    // write.
    if (TakeCut(Cmd, Address, Params, Reply)) {
        Out.Bytes.append(Encode(Cmd, Address, Reply));
        return;
    }
    // Matching a rule here uses up one of its Count, even for rule kinds handled only in the
    // switch below.
    TFaultRule* Rule = MatchFault(Cmd, Address, false);
    if (Rule && Rule->Fault == TFourWayFault::Vanish) {
        Out.Vanish = true;
        return;
    }
    // Clearing FIn drops the rest of the current chunk along with the request that triggered the
    // hang.
    if (Rule && Rule->Fault == TFourWayFault::Hang) {
        FHung = true;
        FIn.clear();
        return;
    }
    // With WrongAddress the command itself runs at address Value, so a read returns the bytes
    // stored there.
    const bool OtherAddress = Rule && Rule->Fault == TFourWayFault::WrongAddress;
    const uint16_t Asked = OtherAddress ? static_cast<uint16_t>(Rule->Value) : Address;
    if (Rule && Rule->Fault == TFourWayFault::Status)
        Reply.Status = static_cast<uint8_t>(Rule->Value);
    else if (Rule && Rule->Fault == TFourWayFault::Dropout)
        Reply = DropOut(Rule->Value);
    else
        Reply = Run(Cmd, Asked, Params);
    // ESC line time is charged only for successful replies. A read is sized by its reply data,
    // because its request carries just the count byte; other commands are sized by their request
    // parameters.
    if (Reply.Status == FourWaySimAck::Ok && FEscBaudrate > 0)
        PassEscLine(Cmd, static_cast<int>(Cmd == CmdRead ? Reply.Params.size() : Params.size()),
                    Out);
    const uint16_t Answered = OtherAddress ? Asked : ReplyAddress(Cmd, Address, Params);
    if (!Rule) {
        Out.Bytes.append(Encode(Cmd, Answered, Reply));
        return;
    }
    QByteArray Bytes;
    switch (Rule->Fault) {
        // The command has already been carried out; only the reply is suppressed.
        case TFourWayFault::Drop:
            return;
        case TFourWayFault::WrongCmd:
            // The reply names test-alive, or protocol-get-version when the request itself was
            // test-alive, so the named command always differs from the one sent.
            Bytes =
                Encode(Cmd == CmdTestAlive ? CmdProtocolGetVersion : CmdTestAlive, Answered, Reply);
            break;
        case TFourWayFault::Short:
            // At most the whole payload is removed. Clearing FullRead makes the count byte state
            // the shortened length, and an emptied payload is still sent as one zero byte by
            // Encode.
            Reply.Params.chop(std::min<qsizetype>(Rule->Value, Reply.Params.size()));
            Reply.FullRead = false;
            Bytes = Encode(Cmd, Answered, Reply);
            break;
        default:
            Bytes = Encode(Cmd, Answered, Reply);
            break;
    }
    // Only the CRC's low byte is bumped, wrapping from 0xFF to 0x00.
    if (Rule->Fault == TFourWayFault::BadCrc)
        Bytes[Bytes.size() - 1] = static_cast<char>(At(Bytes, Bytes.size() - 1) + 1);
    // Bytes 1 to 4 (command, address and count) are XORed with Value from its top byte down; for
    // example, Value 0x01000000 changes only the command byte.
    if (Rule->Fault == TFourWayFault::Garble)
        for (int Index = 1; Index < HeaderBytes; ++Index)
            Bytes[Index] = static_cast<char>(
                At(Bytes, Index) ^
                (static_cast<uint32_t>(Rule->Value) >> (8 * (HeaderBytes - 1 - Index)) & 0xFF));
    // A Value at or beyond the reply's length leaves the reply whole.
    if (Rule->Fault == TFourWayFault::Truncate)
        Bytes.truncate(Rule->Value);
    // Late takes the maximum with the paced ESC line time, so a Late value shorter than that time
    // adds no delay.
    if (Rule->Fault == TFourWayFault::Late)
        Out.DelayMs = std::max(Out.DelayMs, static_cast<double>(Rule->Value));
    Out.Bytes.append(Bytes);
}

// Worked example: 270 bytes at 19200 bit/s give 270 × 10 × 1000 / 19200 = 140.625 ms. The byte
// count also accumulates in FEscLineBytes.
void TFourWayAdapterEngine::PassEscLine(uint8_t Cmd, int DataBytes, TFourWayOutput& Out) {
    const int Bytes = EscExchangeBytes(Cmd, DataBytes);
    FEscLineBytes += Bytes;
    Out.DelayMs += Bytes * BitsPerByte * 1000.0 / FEscBaudrate;
}

// Rules are tried in the order they were added. Command 0, address -1 and channel -1 act as
// wildcards, and the channel is compared with the currently selected one. A rule whose Count has
// reached 0 stays in the list but never matches again.
TFourWayAdapterEngine::TFaultRule* TFourWayAdapterEngine::MatchFault(uint8_t Cmd, uint16_t Address,
                                                                     bool OnTheWay) {
    for (TFaultRule& Rule : FFaults) {
        if ((Rule.Fault == TFourWayFault::DamagedRequest) != OnTheWay)
            continue;
        if (Rule.Count > 0 && (Rule.Cmd == 0 || Rule.Cmd == Cmd) &&
            (Rule.Address < 0 || Rule.Address == Address) &&
            (Rule.Channel < 0 || Rule.Channel == FSelected)) {
            // A skipped request also moves the search on to later rules, so a later rule can still
            // match that same request.
            if (Rule.Skip > 0) {
                --Rule.Skip;
                continue;
            }
            --Rule.Count;
            return &Rule;
        }
    }
    return nullptr;
}

TFourWayAdapterEngine::TReply TFourWayAdapterEngine::Run(uint8_t Cmd, uint16_t Address,
                                                         const QByteArray& Params) {
    TReply Reply;
    switch (Cmd) {
        // Test-alive fails with a general error unless a present ESC is selected.
        case CmdTestAlive:
            if (FSelected < 0 || FEscs[FSelected].Presence != TSimEsc::Present)
                Reply.Status = FourWaySimAck::GeneralError;
            return Reply;
        case CmdProtocolGetVersion:
            Reply.Params = QByteArray(1, static_cast<char>(FProtocolVersion));
            return Reply;
        case CmdGetName:
            Reply.Params = FName;
            return Reply;
        case CmdGetVersion:
            Reply.Params.append(static_cast<char>(FVersionMajor));
            Reply.Params.append(static_cast<char>(FVersionMinor));
            return Reply;
        case CmdExit:
            FSelected = -1;
            return Reply;
        case CmdDeviceReset:
            return Reset(Params);
        case CmdInitFlash:
            return InitFlash(Params);
        case CmdSetMode:
            if (At(Params, 0) > HighestMode)
                Reply.Status = FourWaySimAck::InvalidParam;
            else
                FMode = At(Params, 0);
            return Reply;
        case CmdPageErase:
            // A page erase is valid only in the ARM and SiLabs modes. Its address comes from the
            // page number in the first parameter, not from the request's address bytes.
            if (!ErasesPages())
                break;
            return RunOnEsc(Cmd, PageStart(Params), Params);
        case CmdEraseAll:
            // An erase-all in any mode other than AVR STK falls through to the invalid-command
            // reply below.
            if (FMode != ModeAvrStk)
                break;
            return RunOnEsc(Cmd, Address, Params);
        case CmdRead:
        case CmdWrite:
        case CmdVerify:
            return RunOnEsc(Cmd, Address, Params);
        default:
            break;
    }
    Reply.Status = FourWaySimAck::InvalidCmd;
    return Reply;
}

bool TFourWayAdapterEngine::ErasesPages() const {
    return FMode == ModeArm || FMode == ModeSiLabs;
}

// The page number counts 1 KB in the ARM mode and 512 bytes in the SiLabs mode; the firmware
// keeps only the high byte of the page's start.
uint16_t TFourWayAdapterEngine::PageStart(const QByteArray& Params) const {
    // Worked example: page 3 gives 3 << 2 = 0x0C shifted to 0x0C00 (3072) in ARM mode, and 3 << 1
    // = 0x06 shifted to 0x0600 (1536) in SiLabs mode.
    const int Shift = FMode == ModeArm ? 2 : 1;
    return static_cast<uint16_t>(static_cast<uint8_t>(At(Params, 0) << Shift) << 8);
}

// The firmware sets a page erase's address to the page's start for the bootloader and answers
// with it; every other reply carries the address bytes of its request.
uint16_t TFourWayAdapterEngine::ReplyAddress(uint8_t Cmd, uint16_t Address,
                                             const QByteArray& Params) const {
    return Cmd == CmdPageErase && ErasesPages() ? PageStart(Params) : Address;
}

TFourWayAdapterEngine::TReply TFourWayAdapterEngine::RunOnEsc(uint8_t Cmd, uint16_t Address,
                                                              const QByteArray& Params) {
    // Every memory command needs a selected ESC that is Present; a Silent ESC gets a general
    // error.
    if (FSelected < 0 || FEscs[FSelected].Presence != TSimEsc::Present) {
        TReply Reply;
        Reply.Status = FourWaySimAck::GeneralError;
        return Reply;
    }
    switch (Cmd) {
        case CmdPageErase:
            return ErasePage(Address);
        case CmdEraseAll:
            return EraseChip();
        case CmdRead:
            return ReadMemory(Address, Params);
        case CmdWrite:
            return WriteMemory(Address, Params);
        default:
            // Run passes only the five memory commands here, so the default case serves verify
            // alone.
            return VerifyMemory(Address, Params);
    }
}

bool TFourWayAdapterEngine::ChannelExists(int Channel) const {
    // The count check comes first and keeps the channel from indexing FEscs beyond its size.
    return Channel < FChannelCount && FEscs[Channel].Presence != TSimEsc::Absent;
}

// A reset checks the channel and deselects it only if it was selected; the ESC's presence and
// power stay as they were.
TFourWayAdapterEngine::TReply TFourWayAdapterEngine::Reset(const QByteArray& Params) {
    TReply Reply;
    const int Channel = At(Params, 0);
    if (!ChannelExists(Channel)) {
        Reply.Status = FourWaySimAck::InvalidChannel;
        return Reply;
    }
    if (FSelected == Channel)
        FSelected = -1;
    return Reply;
}

TFourWayAdapterEngine::TReply TFourWayAdapterEngine::InitFlash(const QByteArray& Params) {
    TReply Reply;
    const int Channel = At(Params, 0);
    // Any init first drops the current selection, so a failed init leaves no channel selected.
    FSelected = -1;
    if (!ChannelExists(Channel)) {
        Reply.Status = FourWaySimAck::InvalidChannel;
        return Reply;
    }
    const TSimEsc& Esc = FEscs[Channel];
    // An ESC that is Silent, or still inside its dropout window, refuses the init with a general
    // error.
    if (Esc.Presence == TSimEsc::Silent || NowMs() < FPoweredOffUntil[Channel]) {
        Reply.Status = FourWaySimAck::GeneralError;
        return Reply;
    }
    FSelected = Channel;
    // Worked example: the default McuId 0x3306 is sent as 0x06, 0x33, followed by the bootloader
    // revision and the reported mode.
    Reply.Params.append(static_cast<char>(Esc.McuId & 0xFF));  // id low byte first
    Reply.Params.append(static_cast<char>(Esc.McuId >> 8));
    Reply.Params.append(static_cast<char>(Esc.BootloaderRev));
    Reply.Params.append(static_cast<char>(Esc.ModeReported));
    return Reply;
}

// Only a selected ESC gets a power-off window; with no selection, only the dropout time is
// recorded.
TFourWayAdapterEngine::TReply TFourWayAdapterEngine::DropOut(int Ms) {
    TReply Reply;
    Reply.Status = FourWaySimAck::GeneralError;
    FDroppedOutAtMs = NowMs();
    if (FSelected >= 0)
        FPoweredOffUntil[FSelected] = FDroppedOutAtMs + Ms;
    FSelected = -1;
    return Reply;
}

// A clock set with SetClock replaces steady time, with microsecond resolution expressed in ms.
double TFourWayAdapterEngine::NowMs() const {
    if (FClock)
        return FClock();
    using namespace std::chrono;
    return static_cast<double>(
               duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count()) /
           1000.0;
}

TFourWayAdapterEngine::TReply TFourWayAdapterEngine::ReadMemory(uint16_t Address,
                                                                const QByteArray& Params) const {
    const TSimEsc& Esc = FEscs[FSelected];
    // FullRead is set only for a count byte of 0, and Encode then sends the reply's count as 0.
    const int Count = At(Params, 0) == 0 ? FullBlock : At(Params, 0);
    TReply Reply;
    Reply.FullRead = Count == FullBlock;
    Reply.Params = SimFlash::Read(Esc.Flash, Address, Count);
    for (int Index = 0; Index < Count; ++Index) {
        // Only addresses at or past the end of flash are overlaid. With the default 32 KB flash,
        // address 0xEB00 + i reads Ram[i] while i is within Ram, and 0xF7AC + i reads UniqueId[i]
        // for i below 16.
        const int At = Address + Index;
        if (At >= Esc.FlashSize && At >= Esc.RamAddress && At < Esc.RamAddress + Esc.Ram.size())
            Reply.Params[Index] = Esc.Ram.at(At - Esc.RamAddress);
        else if (At >= Esc.FlashSize && At >= Esc.UniqueIdAddress &&
                 At < Esc.UniqueIdAddress + UniqueIdBytes && At < AddressSpace)
            Reply.Params[Index] = Esc.UniqueId.at(At - Esc.UniqueIdAddress);
    }
    return Reply;
}

// The selected ESC's flash may change from Start for Length bytes: not in the bootloader area
// (an attempt there counts as a violation) and not past the flash's end.
bool TFourWayAdapterEngine::MayChange(int Start, int Length, TReply& Reply) {
    // An attempt below ProtectedEnd counts as a violation. A range past the flash end is refused
    // without being counted.
    if (Start < ProtectedEnd)
        ++FViolations;
    // Worked example: 256 bytes at 0x7F80 on 32 KB flash end at 32896, past 32768, so the change
    // is refused.
    if (Start < ProtectedEnd || Start + Length > FEscs[FSelected].FlashSize) {
        Reply.Status = FourWaySimAck::DeviceCommandFailed;
        return false;
    }
    return true;
}

TFourWayAdapterEngine::TReply TFourWayAdapterEngine::WriteMemory(uint16_t Address,
                                                                 const QByteArray& Params) {
    TSimEsc& Esc = FEscs[FSelected];
    TReply Reply;
    if (!MayChange(Address, static_cast<int>(Params.size()), Reply))
        return Reply;
    // The last argument is true for the default revision 102 and false for revision 101 and below.
    SimFlash::Program(Esc.Flash, Esc.PageSize, Address, Params,
                      Esc.BootloaderRev > LastRevisionWithoutOwnErase);
    // Only writes that pass MayChange count down. Once FWritesLeft reaches 0 it stays there, so
    // the silence is triggered once.
    if (FWritesLeft > 0 && --FWritesLeft == 0)
        Esc.Presence = TSimEsc::Silent;
    return Reply;
}

TFourWayAdapterEngine::TReply TFourWayAdapterEngine::VerifyMemory(uint16_t Address,
                                                                  const QByteArray& Params) const {
    const TSimEsc& Esc = FEscs[FSelected];
    TReply Reply;
    // A verify does no range check; the comparison is left entirely to SimFlash::Holds.
    if (!SimFlash::Holds(Esc.Flash, Address, Params))
        Reply.Status = FourWaySimAck::VerifyError;
    return Reply;
}

bool TFourWayAdapterEngine::TakeCut(uint8_t Cmd, uint16_t Address, const QByteArray& Params,
                                    TReply& Reply) {
    // A disarmed cut address of -1 can never equal a 16-bit address. The cut also needs a selected
    // channel.
    if (Cmd != CmdWrite || Address != FCutAddress || FSelected < 0)
        return false;
    // The cut is one-shot: it is disarmed before anything is changed.
    FCutAddress = -1;
    TSimEsc& Esc = FEscs[FSelected];
    if (FCutBytes >= 0) {
        // With Bytes at or above 0, the page is erased and only the first Bytes of the data are
        // programmed without the bootloader's own erase. With Bytes below 0, the flash is left
        // untouched.
        SimFlash::ErasePage(Esc.Flash, Esc.PageSize, Address);
        SimFlash::Program(Esc.Flash, Esc.PageSize, Address, Params.left(FCutBytes), false);
    }
    Esc.Presence = TSimEsc::Silent;
    Reply.Status = FourWaySimAck::GeneralError;
    return true;
}

void TFourWayAdapterEngine::CutWriteAt(uint16_t Address, int Bytes) {
    std::lock_guard<std::mutex> Guard(FLock);
    FCutAddress = Address;
    FCutBytes = Bytes;
}

TFourWayAdapterEngine::TReply TFourWayAdapterEngine::ErasePage(uint16_t Address) {
    TSimEsc& Esc = FEscs[FSelected];
    TReply Reply;
    // The address is rounded down to the ESC's own page size. For example, SiLabs page 3 gives
    // 0x0600, which a 1024-byte page rounds down to 1024, inside the protected area.
    const int Start = Address / Esc.PageSize * Esc.PageSize;
    if (!MayChange(Start, Esc.PageSize, Reply))
        return Reply;
    SimFlash::ErasePage(Esc.Flash, Esc.PageSize, Start);
    return Reply;
}

// The AVR STK bootloader's chip erase leaves only the bootloader it protects.
TFourWayAdapterEngine::TReply TFourWayAdapterEngine::EraseChip() {
    TSimEsc& Esc = FEscs[FSelected];
    // Erasing starts at ProtectedEnd, so the bootloader area is kept and no violation is counted;
    // the reply is always Ok.
    for (int Start = ProtectedEnd; Start < Esc.FlashSize; Start += Esc.PageSize)
        SimFlash::ErasePage(Esc.Flash, Esc.PageSize, Start);
    return {};
}

QByteArray TFourWayAdapterEngine::Encode(uint8_t Cmd, uint16_t Address, const TReply& Reply) const {
    // An empty payload is sent as one zero byte, so N is never 0 except for a full read.
    const QByteArray Params = Reply.Params.isEmpty() ? QByteArray(1, '\0') : Reply.Params;
    QByteArray Bytes;
    Bytes.append(static_cast<char>(ReplyStart));
    Bytes.append(static_cast<char>(Cmd));
    Bytes.append(static_cast<char>(Address >> 8));
    Bytes.append(static_cast<char>(Address & 0xFF));
    Bytes.append(static_cast<char>(Reply.FullRead ? 0 : Params.size()));
    Bytes.append(Params);
    Bytes.append(static_cast<char>(Reply.Status));
    // The CRC covers everything from the start byte through the status byte. For example, an Ok
    // test-alive reply is 2E 30 00 00 01 00 00 followed by two CRC bytes.
    const uint16_t Crc = FourWaySimCrc(Bytes);
    Bytes.append(static_cast<char>(Crc >> 8));
    Bytes.append(static_cast<char>(Crc & 0xFF));
    return Bytes;
}

void TFourWayAdapterEngine::SetName(const QByteArray& Name) {
    std::lock_guard<std::mutex> Guard(FLock);
    FName = Name;
}

void TFourWayAdapterEngine::SetProtocolVersion(uint8_t Version) {
    std::lock_guard<std::mutex> Guard(FLock);
    FProtocolVersion = Version;
}

void TFourWayAdapterEngine::SetInterfaceVersion(uint8_t Major, uint8_t Minor) {
    std::lock_guard<std::mutex> Guard(FLock);
    FVersionMajor = Major;
    FVersionMinor = Minor;
}

void TFourWayAdapterEngine::SetChannelCount(int Count) {
    std::lock_guard<std::mutex> Guard(FLock);
    // A negative count becomes 0, and anything above MaxChannels becomes 8.
    FChannelCount = std::clamp(Count, 0, MaxChannels);
}

void TFourWayAdapterEngine::SetEsc(int Channel, const TSimEsc& Esc) {
    std::lock_guard<std::mutex> Guard(FLock);
    // std::array::at throws for a channel outside 0..7.
    TSimEsc& Slot = FEscs.at(Channel);
    Slot = Esc;
    // Any flash whose size differs from FlashSize, not only an empty one, is replaced by a fully
    // erased flash.
    if (Slot.Flash.size() != Slot.FlashSize)
        Slot.Flash = QByteArray(Slot.FlashSize, '\xFF');
}

TSimEsc TFourWayAdapterEngine::Esc(int Channel) const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FEscs.at(Channel);
}

QByteArray TFourWayAdapterEngine::Flash(int Channel) const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FEscs.at(Channel).Flash;
}

void TFourWayAdapterEngine::SetFlash(int Channel, uint16_t Address, const QByteArray& Bytes) {
    std::lock_guard<std::mutex> Guard(FLock);
    // The bytes are placed directly into the stored flash, bypassing the bit-clearing rules of
    // real programming.
    FEscs.at(Channel).Flash.replace(Address, Bytes.size(), Bytes);
}

void TFourWayAdapterEngine::SetUniqueId(int Channel, const QByteArray& UniqueId) {
    std::lock_guard<std::mutex> Guard(FLock);
    FEscs.at(Channel).UniqueId = UniqueId;
}

void TFourWayAdapterEngine::SetPresence(int Channel, TSimEsc::TPresence Presence) {
    std::lock_guard<std::mutex> Guard(FLock);
    FEscs.at(Channel).Presence = Presence;
}

void TFourWayAdapterEngine::SetClock(std::function<double()> NowMs) {
    std::lock_guard<std::mutex> Guard(FLock);
    FClock = std::move(NowMs);
}

double TFourWayAdapterEngine::DroppedOutAtMs() const {
    return Locked(FDroppedOutAtMs);
}

int TFourWayAdapterEngine::Violations() const {
    return Locked(FViolations);
}

std::vector<TFourWaySimCommand> TFourWayAdapterEngine::Commands() const {
    return Locked(FCommands);
}

int TFourWayAdapterEngine::RejectedRequests() const {
    return Locked(FRejectedRequests);
}

// The rejected-request counter is reset together with the command log.
void TFourWayAdapterEngine::ClearCommands() {
    std::lock_guard<std::mutex> Guard(FLock);
    FCommands.clear();
    FRejectedRequests = 0;
}

int TFourWayAdapterEngine::SelectedChannel() const {
    return Locked(FSelected);
}

uint8_t TFourWayAdapterEngine::Mode() const {
    return Locked(FMode);
}

void TFourWayAdapterEngine::AddFault(TFourWayFault Fault, int Count, uint8_t Cmd, int Value,
                                     int Address, int Channel, int Skip) {
    std::lock_guard<std::mutex> Guard(FLock);
    // Rules are kept in insertion order, and MatchFault gives earlier rules priority.
    FFaults.push_back({Fault, Count, Cmd, Value, Address, Channel, Skip});
}

void TFourWayAdapterEngine::ClearFaults() {
    std::lock_guard<std::mutex> Guard(FLock);
    FFaults.clear();
}

void TFourWayAdapterEngine::SetEscLineBaudrate(int Baudrate) {
    std::lock_guard<std::mutex> Guard(FLock);
    FEscBaudrate = Baudrate;
}

int64_t TFourWayAdapterEngine::EscLineBytes() const {
    return Locked(FEscLineBytes);
}

void TFourWayAdapterEngine::Revive() {
    std::lock_guard<std::mutex> Guard(FLock);
    // Only the hang flag is cleared; the fault rules, selection and ESC state remain as they were.
    FHung = false;
}

bool TFourWayAdapterEngine::Hung() const {
    return Locked(FHung);
}

void TFourWayAdapterEngine::SilentAfterWrites(int Count) {
    std::lock_guard<std::mutex> Guard(FLock);
    // A value of -1 disables the countdown, because WriteMemory counts down only while it is above
    // 0.
    FWritesLeft = Count;
}

void TFourWayAdapterSim::Receive(TPtyRig& Rig, const QByteArray& Bytes) {
    // The engine uses its own lock, so Process runs before this object's FLock is taken.
    const TFourWayOutput Out = FEngine.Process(Bytes);
    std::lock_guard<std::mutex> Guard(FLock);
    FLine.Arrive(Bytes.size());
    // The echo is queued before the answer, so on the one-wire line the PC reads its own bytes
    // first.
    if (FEcho)
        FLine.Echo(Rig, Bytes);
    // On a vanish, the rig is unplugged and nothing further is answered.
    if (Out.Vanish) {
        Rig.Unplug();
        return;
    }
    // The reply goes out after the engine's DelayMs, which covers both ESC line time and any Late
    // rule.
    FLine.Answer(Rig, Out.Bytes, Out.DelayMs);
}

void TFourWayAdapterSim::SetEcho(bool On) {
    std::lock_guard<std::mutex> Guard(FLock);
    FEcho = On;
}

void TFourWayAdapterSim::SetLineBaudrate(int Baudrate) {
    std::lock_guard<std::mutex> Guard(FLock);
    FLine.SetBaudrate(Baudrate);
}

int64_t TFourWayAdapterSim::BytesIn() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FLine.BytesIn();
}

int64_t TFourWayAdapterSim::BytesOut() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FLine.BytesOut();
}
