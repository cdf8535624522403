/*
 * Simulates an STK500v2 bootloader. Receive hands each byte to Take, a state machine on FRxState
 * that gathers a frame in FFrame and calls FrameDone once the checksum byte is in. FrameDone logs
 * the frame, checks the XOR, runs the body through Run and its memory helpers, and frames the
 * reply with the request's sequence number through Answer, applying any fault taken for the
 * command code. FAddress is shared between the load-address command and the block commands, which
 * move it on after each block. FHung, set by an odd flash block, stops all further input until
 * PowerCycle clears it and resets the receiver.
 */
#include "sim/stk500v2_sim.h"

#include "sim/pty_rig.h"
#include "sim/sim_bytes.h"

namespace {

// AVR068, as the board sees it.
constexpr uint8_t MessageStart = 0x1B;
constexpr uint8_t Token = 0x0E;

constexpr uint8_t CmdSignOn = 0x01;
constexpr uint8_t CmdSetParameter = 0x02;
constexpr uint8_t CmdGetParameter = 0x03;
constexpr uint8_t CmdLoadAddress = 0x06;
constexpr uint8_t CmdEnterProgmodeIsp = 0x10;
constexpr uint8_t CmdLeaveProgmodeIsp = 0x11;
constexpr uint8_t CmdChipEraseIsp = 0x12;
constexpr uint8_t CmdProgramFlashIsp = 0x13;
constexpr uint8_t CmdReadFlashIsp = 0x14;
constexpr uint8_t CmdProgramEepromIsp = 0x15;
constexpr uint8_t CmdReadEepromIsp = 0x16;
constexpr uint8_t CmdReadSignatureIsp = 0x1B;
constexpr uint8_t CmdSpiMulti = 0x1D;

constexpr uint8_t StatusOk = 0x00;
constexpr uint8_t StatusFailed = 0xC0;
constexpr uint8_t StatusChecksumError = 0xC1;
constexpr uint8_t StatusUnknown = 0xC9;
constexpr uint8_t AnswerChecksumError = 0xB0;

constexpr uint8_t ParamSwMajor = 0x91;
constexpr uint8_t ParamSwMinor = 0x92;
// Load address: bit 31 asks for the extended address byte; the rest is the address.
constexpr uint32_t ExtendedAddressFlag = 0x80000000u;
// Program commands: size, mode, delay, three instruction bytes and two poll values.
constexpr int ProgramHeader = 10;
constexpr uint8_t SpiReadSignature = 0x30;

using SimBytes::At;
using SimBytes::Bytes;

// Builds a two-byte answer body, the command code then the status; Status(0x13, 0x00) gives 13 00.
QByteArray Status(uint8_t Cmd, uint8_t Value) {
    return Bytes({Cmd, Value});
}

// Reads the size high byte first from body bytes 1 and 2; 01 00 gives 256.
int SizeField(const QByteArray& Body) {
    return At(Body, 1) << 8 | At(Body, 2);
}

}  // namespace

// XOR over a frame with its own checksum appended gives 0, which is how FrameDone checks incoming
// frames. For example, 1B 01 00 01 0E 01 gives 0x14.
uint8_t Stk500v2SimChecksum(const QByteArray& Data) {
    uint8_t Sum = 0;
    for (const char Byte : Data)
        Sum ^= static_cast<uint8_t>(Byte);
    return Sum;
}

TStk500v2Sim::TStk500v2Sim(const TStk500v2SimConfig& Config)
    : TAvrBootloaderSim(Config.FlashSize, Config.BootSize, Config.EepromSize), FConfig(Config) {}

std::vector<TStk500v2SimCommand> TStk500v2Sim::Commands() const {
    return Locked(FCommands);
}

std::vector<QByteArray> TStk500v2Sim::Frames() const {
    return Locked(FFrames);
}

bool TStk500v2Sim::Hung() const {
    return Locked(FHung);
}

// Puts the receiver back to Start too, so a frame half-received before the hang is thrown away.
// Memory, FAddress, FSequence and the logs are kept.
void TStk500v2Sim::PowerCycle() {
    std::lock_guard<std::mutex> Guard(FLock);
    FHung = false;
    FRxState = TRxState::Start;
}

void TStk500v2Sim::SetLocked(bool Locked) {
    std::lock_guard<std::mutex> Guard(FLock);
    FLocked = Locked;
}

// The checks run before every byte, so the bytes after the one that hung or unplugged the board,
// even in the same piece, are dropped.
void TStk500v2Sim::Receive(TPtyRig& Rig, const QByteArray& Data) {
    std::lock_guard<std::mutex> Guard(FLock);
    for (const char Byte : Data) {
        if (Rig.Unplugged() || FHung)
            return;
        Take(Rig, static_cast<uint8_t>(Byte));
    }
}

// The receive side walks the frame's fields one byte at a time; a byte that cannot start a
// frame is skipped, a bad token starts the search for the next frame over.
void TStk500v2Sim::Take(TPtyRig& Rig, uint8_t Byte) {
    // Every state except Start, Token-on-error and Checksum falls through to the append below, so
    // FFrame holds each byte of the frame in order. Start opens a fresh FFrame with the start
    // byte.
    switch (FRxState) {
        case TRxState::Start:
            if (Byte != MessageStart)
                return;
            FFrame = Bytes({Byte});
            FRxState = TRxState::Sequence;
            return;
        case TRxState::Sequence:
            FSequence = Byte;
            FRxState = TRxState::SizeHigh;
            break;
        case TRxState::SizeHigh:
            // Assigning here replaces the whole size, so a value left from an earlier frame does
            // not leak in.
            FBodySize = Byte << 8;
            FRxState = TRxState::SizeLow;
            break;
        case TRxState::SizeLow:
            FBodySize |= Byte;
            FRxState = TRxState::Token;
            break;
        case TRxState::Token:
            // A wrong token discards the frame so far; the token byte itself is not looked at
            // again as a possible start.
            if (Byte != Token) {
                FRxState = TRxState::Start;
                return;
            }
            // An empty body goes straight to the checksum byte.
            FRxState = FBodySize > 0 ? TRxState::Body : TRxState::Checksum;
            break;
        case TRxState::Body:
            // The test runs before this byte is appended. With the 5-byte header in FFrame, the
            // byte that would make it 5 + FBodySize is the last body byte, so a 1-byte body
            // switches to Checksum on its first byte.
            if (FFrame.size() + 1 == 5 + FBodySize)
                FRxState = TRxState::Checksum;
            break;
        case TRxState::Checksum:
            FFrame.append(static_cast<char>(Byte));
            FRxState = TRxState::Start;
            // The state is back at Start before FrameDone runs, so the next byte is treated as the
            // start of a new frame whatever FrameDone does.
            FrameDone(Rig);
            return;
    }
    FFrame.append(static_cast<char>(Byte));
}

// Every whole frame is logged, bad ones included, before the checksum is checked. A bad checksum
// gets a checksum-error answer that carries the received sequence number, and the body is not run.
void TStk500v2Sim::FrameDone(TPtyRig& Rig) {
    FFrames.push_back(FFrame);
    if (Stk500v2SimChecksum(FFrame) != 0) {
        Answer(Rig, Status(AnswerChecksumError, StatusChecksumError));
        return;
    }
    const QByteArray Body = FFrame.mid(5, FBodySize);
    // A frame with an empty body gets no answer at all.
    if (Body.isEmpty()) {
        return;
    }
    // The fault is taken before the command runs. Vanish therefore unplugs without running or
    // logging it, while every other fault lets the command run and change memory first.
    const std::optional<TSimFault> Fault = FFaults.Take(At(Body, 0));
    if (Fault && Fault->Kind == TSimFaultKind::Vanish) {
        Rig.Unplug();
        return;
    }
    QByteArray Reply = Run(Body);
    // A command that hung the board is answered with nothing, even when a fault was taken for it.
    if (FHung)
        return;
    if (!Fault) {
        Answer(Rig, Reply);
        return;
    }
    // The reply is framed here for the faults that change the frame itself. Drop sends nothing,
    // although the command has already run.
    QByteArray Frame = Bytes({MessageStart, FSequence, static_cast<uint8_t>(Reply.size() >> 8),
                              static_cast<uint8_t>(Reply.size()), Token}) +
                       Reply;
    Frame.append(static_cast<char>(Stk500v2SimChecksum(Frame)));
    switch (Fault->Kind) {
        case TSimFaultKind::Drop:
        case TSimFaultKind::Vanish:
            return;
        case TSimFaultKind::Late:
            Rig.Send(Frame, Fault->DelayMs);
            return;
        case TSimFaultKind::Garbage:
            Rig.Send(QByteArray(Frame.size(), '\xE7'));
            return;
        case TSimFaultKind::BadChecksum:
            // XOR with a non-zero value changes the checksum byte, so the frame no longer XORs to
            // zero.
            Frame[Frame.size() - 1] = static_cast<char>(At(Frame, Frame.size() - 1) ^ 0x5A);
            Rig.Send(Frame);
            return;
        case TSimFaultKind::WrongSequence:
            // The next request overwrites FSequence, so only this one answer carries the bumped
            // number.
            ++FSequence;
            Answer(Rig, Reply);
            return;
        case TSimFaultKind::BadStatus:
            // The frame stays valid; only the status says failed, and no data follows.
            Answer(Rig, Status(At(Body, 0), StatusFailed));
            return;
    }
}

// Echoes FSequence, the sequence number of the request being answered, and writes the body size
// high byte first.
void TStk500v2Sim::Answer(TPtyRig& Rig, const QByteArray& Body) {
    QByteArray Frame = Bytes({MessageStart, FSequence, static_cast<uint8_t>(Body.size() >> 8),
                              static_cast<uint8_t>(Body.size()), Token}) +
                       Body;
    Frame.append(static_cast<char>(Stk500v2SimChecksum(Frame)));
    Rig.Send(Frame);
}

// Commands are logged before their reply. A load-address or memory command whose body is too short
// fails before it is logged.
QByteArray TStk500v2Sim::Run(const QByteArray& Body) {
    const uint8_t Cmd = At(Body, 0);
    switch (Cmd) {
        case CmdSignOn:
            FCommands.push_back({Cmd, 0, 0});
            // The sign-on reply is status, text length, then the text; "AVRISP_2" gives 01 00 08
            // followed by its 8 bytes.
            return Status(Cmd, StatusOk) + Bytes({static_cast<uint8_t>(FConfig.SignOn.size())}) +
                   FConfig.SignOn;
        case CmdGetParameter: {
            // A body with no parameter byte reads as parameter 0, which fails like any parameter
            // other than the software major and minor.
            const uint8_t Param = Body.size() > 1 ? At(Body, 1) : 0;
            FCommands.push_back({Cmd, Param, 0});
            if (Param == ParamSwMajor)
                return Status(Cmd, StatusOk) + Bytes({FConfig.SoftwareMajor});
            if (Param == ParamSwMinor)
                return Status(Cmd, StatusOk) + Bytes({FConfig.SoftwareMinor});
            return Status(Cmd, StatusFailed);
        }
        case CmdLoadAddress: {
            if (Body.size() < 5)
                return Status(Cmd, StatusFailed);
            // The address is read high byte first. Bit 31 is kept in the log but cleared in
            // FAddress: 80 00 10 00 logs 0x80001000 and sets word 0x1000, which is byte 0x2000 of
            // flash.
            const uint32_t Value = static_cast<uint32_t>(At(Body, 1)) << 24 | At(Body, 2) << 16 |
                                   At(Body, 3) << 8 | At(Body, 4);
            FAddress = Value & ~ExtendedAddressFlag;
            FCommands.push_back({Cmd, Value, 0});
            return Status(Cmd, StatusOk);
        }
        // The parameter value, and every mode-entry argument, is ignored; the command is logged
        // with address 0.
        case CmdSetParameter:
        case CmdEnterProgmodeIsp:
        case CmdLeaveProgmodeIsp:
            FCommands.push_back({Cmd, 0, 0});
            return Status(Cmd, StatusOk);
        case CmdChipEraseIsp:
            FCommands.push_back({Cmd, 0, 0});
            return ChipErase();
        case CmdProgramFlashIsp:
        case CmdReadFlashIsp:
        case CmdProgramEepromIsp:
        case CmdReadEepromIsp:
            return RunMemoryCommand(Body);
        case CmdReadSignatureIsp: {
            FCommands.push_back({Cmd, 0, 0});
            // The index comes from body byte 4, and a shorter body reads as index 0. An index
            // above 2 fails; otherwise the reply is status OK, the signature byte, then OK.
            const uint8_t Index = Body.size() > 4 ? At(Body, 4) : 0;
            if (Index > 2)
                return Status(Cmd, StatusFailed);
            return Status(Cmd, StatusOk) + Bytes({FConfig.Signature[Index], StatusOk});
        }
        case CmdSpiMulti:
            FCommands.push_back({Cmd, 0, 0});
            return SpiMulti(Body);
        default:
            FCommands.push_back({Cmd, 0, 0});
            return Status(Cmd, StatusUnknown);
    }
}

// Reads need at least 4 body bytes and programs need ProgramHeader bytes before anything is
// logged. Flash commands log their address as bytes, FAddress * 2.
QByteArray TStk500v2Sim::RunMemoryCommand(const QByteArray& Body) {
    const uint8_t Cmd = At(Body, 0);
    const bool Flash = Cmd == CmdProgramFlashIsp || Cmd == CmdReadFlashIsp;
    const bool Program = Cmd == CmdProgramFlashIsp || Cmd == CmdProgramEepromIsp;
    if (Body.size() < (Program ? ProgramHeader : 4))
        return Status(Cmd, StatusFailed);
    const int Length = SizeField(Body);
    FCommands.push_back({Cmd, Flash ? FAddress * 2 : FAddress, Length});
    // Flash moves word by word while the count goes down by two until it is zero: an odd count
    // passes zero and never ends; the bootloader runs past its buffer and answers no more.
    if (Flash && Length % 2 != 0) {
        // The command is logged but FAddress stays where it was. The empty reply is never sent,
        // since FrameDone stops on FHung.
        FHung = true;
        return QByteArray();
    }
    if (!Program)
        return ReadBlock(Flash, Length);
    // A program body must carry exactly Length data bytes after its header; a mismatch fails
    // without writing.
    if (Body.size() != ProgramHeader + Length)
        return Status(Cmd, StatusFailed);
    return ProgramBlock(Flash, Body.mid(ProgramHeader));
}

// Start is the byte offset, doubled for flash. Once MayWrite allows the range, a locked chip still
// answers OK but its flash is left as it was. FAddress moves on either way, by words for flash: a
// 256-byte flash block at word 0x100 leaves it at 0x180.
QByteArray TStk500v2Sim::ProgramBlock(bool Flash, const QByteArray& Data) {
    const uint8_t Cmd = Flash ? CmdProgramFlashIsp : CmdProgramEepromIsp;
    QByteArray& Target = Flash ? FFlash : FEeprom;
    const uint64_t Start = Flash ? uint64_t{FAddress} * 2 : FAddress;
    if (!MayWrite(Target, Start, Data.size()))
        return Status(Cmd, StatusFailed);
    if (!(Flash && FLocked))
        Target.replace(static_cast<qsizetype>(Start), Data.size(), Data);
    FAddress += static_cast<uint32_t>(Flash ? Data.size() / 2 : Data.size());
    return Status(Cmd, StatusOk);
}

QByteArray TStk500v2Sim::ReadBlock(bool Flash, int Length) {
    const uint8_t Cmd = Flash ? CmdReadFlashIsp : CmdReadEepromIsp;
    const QByteArray& Source = Flash ? FFlash : FEeprom;
    const uint64_t Start = Flash ? uint64_t{FAddress} * 2 : FAddress;
    // A read reaching past the image fails, and FAddress is not moved.
    if (Start + Length > static_cast<uint64_t>(Source.size()))
        return Status(Cmd, StatusFailed);
    // A locked chip gives zeros of the full length for flash; EEPROM reads are unaffected.
    const QByteArray Data = Flash && FLocked ? QByteArray(Length, '\0')
                                             : Source.mid(static_cast<qsizetype>(Start), Length);
    FAddress += static_cast<uint32_t>(Flash ? Length / 2 : Length);
    // The reply is status, the data, then a closing OK status.
    return Status(Cmd, StatusOk) + Data + Bytes({StatusOk});
}

// Only a 4-byte send with a 4-byte receive that starts at 0 is accepted. Body bytes 4 to 7 are the
// instruction, and byte 6 selects the signature byte. Any other instruction, or an index above 2,
// still answers OK with four zero bytes.
QByteArray TStk500v2Sim::SpiMulti(const QByteArray& Body) const {
    // Bytes to send, bytes to receive, receive start, then the instruction.
    if (Body.size() < 8 || At(Body, 1) != 4 || At(Body, 2) != 4 || At(Body, 3) != 0)
        return Status(CmdSpiMulti, StatusFailed);
    QByteArray Rx(4, '\0');
    const uint8_t Index = At(Body, 6);
    if (At(Body, 4) == SpiReadSignature && Index <= 2) {
        if (FConfig.SpiEcho)
            Rx[1] = static_cast<char>(SpiReadSignature);
        Rx[3] = static_cast<char>(FConfig.Signature[Index]);
    }
    return Status(CmdSpiMulti, StatusOk) + Rx + Bytes({StatusOk});
}

// Fills everything below the boot area with 0xFF; with a 262144-byte flash and an 8192-byte boot
// area that is the first 253952 bytes. EEPROM and the boot area are left alone, and OK is answered
// even when nothing was erased.
QByteArray TStk500v2Sim::ChipErase() {
    if (FConfig.EraseErases && !FLocked)
        FFlash.replace(0, FConfig.FlashSize - FConfig.BootSize,
                       QByteArray(FConfig.FlashSize - FConfig.BootSize, '\xFF'));
    return Status(CmdChipEraseIsp, StatusOk);
}
