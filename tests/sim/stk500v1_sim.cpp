/*
 * Simulates an STK500v1 bootloader. Receive appends incoming bytes to FIn, and Feed cuts whole
 * commands off its front, using CommandLength to learn how many bytes each one needs. Each command
 * goes through Run, which records it in FCommands and builds the reply. Page commands branch into
 * RunPageCommand, ProgramPage and ReadPageOf, which work on the flash or EEPROM image that Memory
 * picks. Answer then sends the reply, unless a fault taken for that command byte drops, delays or
 * replaces it. FWordAddress is set only by LoadAddress and read by every later page command; no
 * page command here moves it on.
 */
#include "sim/stk500v1_sim.h"

#include "sim/pty_rig.h"
#include "sim/sim_bytes.h"

#include <algorithm>

namespace {

// AVR061, as the board sees it.
constexpr uint8_t CrcEop = 0x20;
constexpr uint8_t RespInSync = 0x14;
constexpr uint8_t RespOk = 0x10;
constexpr uint8_t RespFailed = 0x11;
constexpr uint8_t RespUnknown = 0x12;
constexpr uint8_t RespNoSync = 0x15;

constexpr uint8_t GetSync = 0x30;
constexpr uint8_t GetSignOn = 0x31;
constexpr uint8_t SetParameter = 0x40;
constexpr uint8_t GetParameter = 0x41;
constexpr uint8_t EnterProgMode = 0x50;
constexpr uint8_t LeaveProgMode = 0x51;
constexpr uint8_t ChipErase = 0x52;
constexpr uint8_t LoadAddress = 0x55;
constexpr uint8_t ProgPage = 0x64;
constexpr uint8_t ReadPageCmd = 0x74;
constexpr uint8_t ReadSign = 0x75;

constexpr uint8_t ParmHwVer = 0x80;
constexpr uint8_t ParmSwMajor = 0x81;
constexpr uint8_t ParmSwMinor = 0x82;

constexpr int PageHeader = 4;  // command, size high, size low, memory type

using SimBytes::At;
using SimBytes::Bytes;

// Wraps a payload between the in-sync and OK bytes. With no payload the answer is just those two
// bytes; a payload of 02 gives 14 02 10.
QByteArray InSync(const QByteArray& Data = QByteArray()) {
    return Bytes({RespInSync}) + Data + Bytes({RespOk});
}

// Argument bytes between the command byte and the end-of-command byte, for the commands whose
// length does not depend on their arguments.
int FixedArguments(uint8_t Cmd) {
    // Unknown command bytes count as having no arguments, so an unknown byte followed by the end
    // byte is taken as a two-byte command and answered as unknown. ProgPage also gets 0 here, but
    // CommandLength sizes it from its header instead.
    switch (Cmd) {
        case GetParameter:
            return 1;
        case SetParameter:
        case LoadAddress:
            return 2;
        case ReadPageCmd:
            return 3;
        default:
            return 0;
    }
}

}  // namespace

// Besides the memory sizes passed to the base class, the whole config is kept for the sign-on,
// version and signature answers.
TStk500v1Sim::TStk500v1Sim(const TStk500v1SimConfig& Config)
    : TAvrBootloaderSim(Config.FlashSize, Config.BootSize, Config.EepromSize), FConfig(Config) {}

bool TStk500v1Sim::InProgMode() const {
    return Locked(FProgMode);
}

std::vector<TStk500v1SimCommand> TStk500v1Sim::Commands() const {
    return Locked(FCommands);
}

void TStk500v1Sim::SetSilent(bool Silent) {
    std::lock_guard<std::mutex> Guard(FLock);
    FSilent = Silent;
}

void TStk500v1Sim::SetStuckCell(uint32_t Address) {
    std::lock_guard<std::mutex> Guard(FLock);
    FStuckCells.push_back(Address);
}

// Bytes that arrive while silent are never appended to FIn. They are lost for good rather than
// answered once silence ends, but a partial command already buffered stays.
void TStk500v1Sim::Receive(TPtyRig& Rig, const QByteArray& Data) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FSilent)
        return;
    FIn.append(Data);
    Feed(Rig);
}

// FIn is never empty here because Feed checks it first. A ProgPage gives 0 until its four header
// bytes are in; after that a 128-byte flash page (64 00 80 46 …) needs 4 + 128 + 1 = 133 bytes.
int TStk500v1Sim::CommandLength() const {
    const uint8_t Cmd = At(FIn, 0);
    if (Cmd != ProgPage)
        return 1 + FixedArguments(Cmd) + 1;
    if (FIn.size() < PageHeader)
        return 0;
    return PageHeader + (At(FIn, 1) << 8 | At(FIn, 2)) + 1;
}

// Loops so that several commands arriving in one piece are all answered. When the next command is
// still incomplete it returns and leaves those bytes in FIn for the next piece.
void TStk500v1Sim::Feed(TPtyRig& Rig) {
    while (!FIn.isEmpty()) {
        const int Length = CommandLength();
        if (Length == 0 || FIn.size() < Length)
            return;
        const QByteArray Command = FIn.left(Length);
        FIn.remove(0, Length);
        const uint8_t Cmd = At(Command, 0);
        // A command without its end byte is out of step with the board.
        if (At(Command, Length - 1) != CrcEop) {
            Rig.Send(Bytes({RespNoSync}));
            // On a missing end byte the whole buffer is dropped after one no-sync answer. The loop
            // then ends, and the next command must begin a fresh piece.
            FIn.clear();
            continue;
        }
        Answer(Rig, Cmd, Run(Command));
        // After a Vanish fault the rig is unplugged and FIn is already empty, so nothing more is
        // answered.
        if (Rig.Unplugged())
            return;
    }
}

// Every command is logged before its reply is made, unknown ones included; page commands log
// inside RunPageCommand. An unknown command is answered with the unknown byte alone, with no
// in-sync before it.
QByteArray TStk500v1Sim::Run(const QByteArray& Command) {
    const uint8_t Cmd = At(Command, 0);
    switch (Cmd) {
        case GetSync:
            FCommands.push_back({Cmd, 0, 0, 0});
            return InSync();
        case GetSignOn:
            FCommands.push_back({Cmd, 0, 0, 0});
            return InSync(FConfig.SignOn);
        case GetParameter: {
            FCommands.push_back({Cmd, At(Command, 1), 0, 0});
            switch (At(Command, 1)) {
                case ParmHwVer:
                    return InSync(Bytes({FConfig.HardwareVersion}));
                case ParmSwMajor:
                    return InSync(Bytes({FConfig.SoftwareMajor}));
                case ParmSwMinor:
                    return InSync(Bytes({FConfig.SoftwareMinor}));
                default:
                    // An unknown parameter is answered with in-sync then failed, and no OK
                    // follows.
                    return Bytes({RespInSync, RespFailed});
            }
        }
        case SetParameter:
            FCommands.push_back({Cmd, At(Command, 1), 0, 0});
            return InSync();
        case EnterProgMode:
        case LeaveProgMode:
            // The flag is only reported through InProgMode; no command here checks it before
            // reading or programming.
            FProgMode = Cmd == EnterProgMode;
            FCommands.push_back({Cmd, 0, 0, 0});
            return InSync();
        // The erase is only logged and answered; no memory changes.
        case ChipErase:
            FCommands.push_back({Cmd, 0, 0, 0});
            return InSync();
        case LoadAddress:
            // The address is sent low byte first and counts words: 55 00 01 20 sets word 256,
            // which flash page commands take as byte 512.
            FWordAddress = At(Command, 1) | At(Command, 2) << 8;
            FCommands.push_back({Cmd, FWordAddress, 0, 0});
            return InSync();
        case ReadSign:
            FCommands.push_back({Cmd, 0, 0, 0});
            return InSync(QByteArray(reinterpret_cast<const char*>(FConfig.Signature.data()), 3));
        case ProgPage:
        case ReadPageCmd:
            return RunPageCommand(Command);
        default:
            FCommands.push_back({Cmd, 0, 0, 0});
            return Bytes({RespUnknown});
    }
}

// Any type other than 'E' maps to flash. RunPageCommand refuses types other than 'F' and 'E'
// before this is reached.
QByteArray& TStk500v1Sim::Memory(char MemType) {
    return MemType == 'E' ? FEeprom : FFlash;
}

// The command is logged with its byte address and length even when its memory type is then
// refused.
QByteArray TStk500v1Sim::RunPageCommand(const QByteArray& Command) {
    const uint8_t Cmd = At(Command, 0);
    const int Length = At(Command, 1) << 8 | At(Command, 2);
    const char MemType = Command.at(3);
    // Flash counts words, EEPROM bytes.
    const uint32_t Address = MemType == 'F' ? FWordAddress * 2 : FWordAddress;
    FCommands.push_back({Cmd, Address, Length, MemType});
    if (MemType != 'F' && MemType != 'E')
        return Bytes({RespInSync, RespFailed});
    if (Cmd == ReadPageCmd)
        return ReadPageOf(MemType, Length);
    // mid takes exactly the Length data bytes, leaving out the end byte that CommandLength counted
    // after them.
    return ProgramPage(MemType, Command.mid(PageHeader, Length));
}

// The address is worked out as in RunPageCommand. When MayWrite refuses, nothing is written and
// failed is answered. Stuck cells are byte addresses and affect flash only: such a cell keeps its
// old byte while the rest of the page is written, and OK is still answered.
QByteArray TStk500v1Sim::ProgramPage(char MemType, const QByteArray& Data) {
    const uint32_t Address = MemType == 'F' ? FWordAddress * 2 : FWordAddress;
    QByteArray& Target = Memory(MemType);
    if (!MayWrite(Target, Address, Data.size()))
        return Bytes({RespInSync, RespFailed});
    for (int Index = 0; Index < Data.size(); ++Index) {
        const uint32_t Cell = Address + static_cast<uint32_t>(Index);
        const bool Stuck = MemType == 'F' && std::find(FStuckCells.begin(), FStuckCells.end(),
                                                       Cell) != FStuckCells.end();
        if (!Stuck)
            Target[Cell] = Data.at(Index);
    }
    return InSync();
}

QByteArray TStk500v1Sim::ReadPageOf(char MemType, int Length) {
    const uint32_t Address = MemType == 'F' ? FWordAddress * 2 : FWordAddress;
    const QByteArray& Source = Memory(MemType);
    // A read reaching past the image fails; 4 bytes from word 16383 (byte 32766) of a 32768-byte
    // flash reach 32770 and are refused.
    if (Address + Length > static_cast<uint64_t>(Source.size()))
        return Bytes({RespInSync, RespFailed});
    return InSync(Source.mid(Address, Length));
}

// FFaults.Take is asked with the command byte. When it gives nothing, the reply goes out
// unchanged.
void TStk500v1Sim::Answer(TPtyRig& Rig, uint8_t Cmd, const QByteArray& Reply) {
    const std::optional<TSimFault> Fault = FFaults.Take(Cmd);
    if (!Fault) {
        Rig.Send(Reply);
        return;
    }
    switch (Fault->Kind) {
        case TSimFaultKind::Drop:
            return;
        case TSimFaultKind::Late:
            Rig.Send(Reply, Fault->DelayMs);
            return;
        case TSimFaultKind::Garbage:
        case TSimFaultKind::BadChecksum:
        case TSimFaultKind::WrongSequence:
            // v1 answers carry no checksum or sequence number, so all three faults send filler
            // bytes of the reply's length instead.
            Rig.Send(QByteArray(Reply.size(), '\xE7'));
            return;
        case TSimFaultKind::BadStatus:
            Rig.Send(Bytes({RespInSync, RespFailed}));
            return;
        // Vanish clears the buffer and unplugs, so the reply is never sent and Feed stops at its
        // Unplugged check.
        case TSimFaultKind::Vanish:
            FIn.clear();
            Rig.Unplug();
            return;
    }
}
