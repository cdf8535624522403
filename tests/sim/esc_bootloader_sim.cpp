/*
 * Simulates an ESC bootloader on a serial line for tests. Receive timestamps each incoming byte at
 * the line's baud rate, echoes it on a one-wire line, and feeds it to a state machine that waits
 * for a sign-on, runs signed-on commands against a simulated flash, runs the application or stays
 * powered off. Frames are CRC-checked, and answers are queued in FOut, which Receive then sends
 * with computed delays. Test hooks arm faults (dropped, garbled, delayed or late replies, failed
 * verifies, unplugs, power loss mid-program) that RunCommand and Reply consume. Public members
 * take FLock; the parsing steps run under the lock Receive holds.
 */
#include "sim/esc_bootloader_sim.h"

#include "sim/pty_rig.h"
#include "sim/sim_bytes.h"
#include "sim/sim_flash.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace {

// Wire format, as the ESC sees it.
constexpr uint8_t CmdRun = 0x00;
constexpr uint8_t CmdProgram = 0x01;
constexpr uint8_t CmdErase = 0x02;
constexpr uint8_t CmdRead = 0x03;
constexpr uint8_t CmdVerify = 0x04;
constexpr uint8_t CmdKeepAlive = 0xFD;
constexpr uint8_t CmdSetBuffer = 0xFE;
constexpr uint8_t CmdSetAddress = 0xFF;
constexpr uint8_t RunRestart = 0x00;
constexpr uint8_t SignStart = 0x0D;
constexpr int ShortFrame = 4;  // command, parameter, CRC
constexpr int LongFrame = 6;   // command, three bytes, CRC
constexpr int ReadAll = 256;   // a count byte of 0

constexpr uint8_t AckCommand = 0xC1;
constexpr uint8_t AckCrc = 0xC2;
constexpr uint8_t AckVerify = 0xC0;
constexpr uint8_t AckBounds = 0xC3;
constexpr int UniqueIdLength = 16;
// Bootloaders above this revision prepare the flash pages they program themselves.
constexpr char LastRevisionWithoutOwnErase = 'e';
constexpr int BitsPerByte = 10;
// Bytes kept while waiting for a sign-on; older ones cannot belong to it.
constexpr int SignBufferLimit = 256;

// Precomputes, for each byte value, the result of eight right shifts through 0xA001, so EscSimCrc
// handles a whole byte with one lookup instead of one step per bit.
std::array<uint16_t, 256> MakeCrcTable() {
    std::array<uint16_t, 256> Table{};
    for (uint32_t Index = 0; Index < 256; ++Index) {
        uint16_t Value = static_cast<uint16_t>(Index);
        for (int Bit = 0; Bit < 8; ++Bit)
            Value = (Value & 1) ? static_cast<uint16_t>((Value >> 1) ^ 0xA001)
                                : static_cast<uint16_t>(Value >> 1);
        Table[Index] = Value;
    }
    return Table;
}

using SimBytes::At;

// Reads a two-byte CRC low byte first, matching AppendCrc; bytes 0x34, 0x12 give 0x1234.
uint16_t CrcField(const QByteArray& Bytes, int Index) {
    return static_cast<uint16_t>(At(Bytes, Index) | At(Bytes, Index + 1) << 8);
}

// The address a set-address frame sets, most significant byte first.
uint32_t FrameAddress(const QByteArray& Frame) {
    // Bytes 1 to 3 form the address; e.g. 0x00, 0x12, 0x34 give 0x1234.
    return static_cast<uint32_t>(At(Frame, 1) << 16 | At(Frame, 2) << 8 | At(Frame, 3));
}

void AppendCrc(QByteArray& Bytes, uint16_t Crc) {
    Bytes.append(static_cast<char>(Crc & 0xFF));
    Bytes.append(static_cast<char>(Crc >> 8));
}

}  // namespace

// The running value starts at 0; each byte is XORed into its low byte to pick a table entry, which
// is XORed with the value shifted right by 8. An empty input yields 0.
uint16_t EscSimCrc(const QByteArray& Bytes) {
    static const std::array<uint16_t, 256> Table = MakeCrcTable();
    uint16_t Crc = 0;
    for (const char Ch : Bytes)
        Crc = static_cast<uint16_t>((Crc >> 8) ^ Table[(Crc ^ static_cast<uint8_t>(Ch)) & 0xFF]);
    return Crc;
}

// FNextConfig starts equal to Config, so a power cycle with no new config comes back as the same
// device; flash starts erased to 0xFF.
TEscBootloaderSim::TEscBootloaderSim(const TEscSimConfig& Config)
    : FConfig(Config), FNextConfig(Config), FFlash(Config.FlashSize, '\xFF') {}

// Steady-clock time in fractional milliseconds; only differences between readings are used.
double TEscBootloaderSim::NowMs() const {
    using namespace std::chrono;
    return static_cast<double>(
               duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count()) /
           1000.0;
}

// With no baud rate set and the due time already reached, the bytes go out at once with no
// queuing.
void TEscBootloaderSim::SendAt(TPtyRig& Rig, const QByteArray& Bytes, double DueMs) {
    if (FBaudrate == 0 && DueMs <= NowMs()) {
        Rig.Send(Bytes);
        return;
    }
    // The rig queues a send DelayMs after the later of now and the send queued before it.
    const int64_t Base = std::max(static_cast<int64_t>(std::floor(NowMs())), FLastDueMs);
    // Rounds the due time up so nothing leaves early and clamps at 0 if it has passed; e.g. now
    // 100.4, last due 103, due 105.2 gives base 103, delay 3, and FLastDueMs becomes 106.
    const int64_t Delay = std::max<int64_t>(static_cast<int64_t>(std::ceil(DueMs)) - Base, 0);
    Rig.Send(Bytes, static_cast<int>(Delay));
    FLastDueMs = Base + Delay;
}

void TEscBootloaderSim::Receive(TPtyRig& Rig, const QByteArray& Bytes) {
    std::lock_guard<std::mutex> Guard(FLock);
    // Runs first so a scheduled power-on takes effect before these bytes are judged; power comes
    // back only when bytes arrive, not at the exact moment.
    CheckPower();
    const double Now = NowMs();
    // Zero baud means no pacing: every arrival and reply time collapses to now.
    const double ByteMs = FBaudrate > 0 ? BitsPerByte * 1000.0 / FBaudrate : 0.0;
    QByteArray Echo;
    double EchoDue = Now;
    // The echo of what came so far goes out ahead of any reply to it.
    const auto FlushEcho = [&] {
        if (Echo.isEmpty())
            return;
        SendAt(Rig, Echo, EchoDue);
        FEchoBytes += Echo.size();
        Echo.clear();
    };
    for (const char Byte : Bytes) {
        // Each byte arrives one byte time after the later of now and the end of earlier traffic;
        // at 19200 baud, three bytes received at 10 ms on a free line land at 10.52, 11.04 and
        // 11.56.
        const double Arrived = std::max(Now, FLineFreeMs) + ByteMs;
        FLineFreeMs = Arrived;
        ++FBytesIn;
        // The echo covers every byte in any state, due when that byte has fully arrived.
        if (FConfig.OneWire) {
            Echo.append(Byte);
            EchoDue = Arrived;
        }
        // Bytes reaching a powered-off device or a running application are discarded, not kept for
        // later parsing.
        if (FState == TState::PoweredOff || FState == TState::AppRunning)
            continue;
        FIn.append(Byte);
        Feed();
        // Returning here drops the rest of this chunk and any echo not yet sent.
        if (FUnplugNow) {
            FUnplugNow = false;
            Rig.Unplug();
            return;
        }
        if (FOut.empty())
            continue;
        FlushEcho();
        for (const QByteArray& Out : FOut) {
            // A reply is due once its own bytes have gone out after the line frees; a one-byte ack
            // at 19200 baud is due 0.52 ms after the last byte it answers.
            double Due = FLineFreeMs + static_cast<double>(Out.size()) * ByteMs;
            if (FDelayReplies > 0) {
                --FDelayReplies;
                Due += FDelayMs;
            }
            Due += FLateNowMs;
            // A late answer held for release is kept in FLateAnswer, replacing any earlier held
            // one, yet FLineFreeMs still advances as if it had been sent.
            if (FLateNowMs > 0 && FLateAfterRelease) {
                FLateAnswer = Out;
                FLateAnswerDueMs = Due;
            } else {
                SendAt(Rig, Out, Due);
            }
            FLineFreeMs = Due;
            FBytesOut += Out.size();
        }
        FOut.clear();
        // Lateness applies only to the replies produced by the byte whose frame armed it.
        FLateNowMs = 0;
    }
    FlushEcho();
}

// Each step returns false when it needs more bytes, so a partial frame stays in FIn for the next
// Receive; any state other than waiting or signed on stops parsing.
void TEscBootloaderSim::Feed() {
    bool Progress = true;
    while (Progress && !FIn.isEmpty()) {
        if (FState == TState::WaitSign)
            Progress = FeedWaitSign();
        else if (FState == TState::SignedOn)
            Progress = FPendingDataLength >= 0 ? FeedDataBlock() : FeedCommand();
        else
            Progress = false;
    }
}

// A sign-on is SignStart, the configured sign bytes, then their CRC low byte first; a 4-byte sign
// needs End = Start + 7. A mismatch discards up to and including that start byte and tries again,
// so a stray SignStart in noise cannot hide a real sign-on behind it.
bool TEscBootloaderSim::FeedWaitSign() {
    const int Start = static_cast<int>(FIn.indexOf(static_cast<char>(SignStart)));
    if (Start < 0) {
        // Without any start byte, only the newest 256 bytes are kept.
        if (FIn.size() > SignBufferLimit)
            FIn.remove(0, FIn.size() - SignBufferLimit);
        return false;
    }
    const int SignLength = static_cast<int>(FConfig.Sign.size());
    const int End = Start + 1 + SignLength + 2;
    if (FIn.size() < End)
        return false;
    const QByteArray Sign = FIn.mid(Start + 1, SignLength);
    const bool Good =
        Sign == FConfig.Sign && EscSimCrc(Sign) == CrcField(FIn, Start + 1 + SignLength);
    if (!Good) {
        FIn.remove(0, Start + 1);
        return true;
    }
    FIn.remove(0, End);
    FState = TState::SignedOn;
    // Clears any data-block wait left from before.
    FPendingDataLength = -1;
    Reply(BootInfo());
    return true;
}

bool TEscBootloaderSim::FeedCommand() {
    const uint8_t Cmd = At(FIn, 0);
    // The length is chosen from the first byte alone: set-address and set-buffer frames take 6
    // bytes, every other byte 4; the CRC covers all but the last two.
    const int Size = (Cmd == CmdSetAddress || Cmd == CmdSetBuffer) ? LongFrame : ShortFrame;
    if (FIn.size() < Size)
        return false;
    const QByteArray Frame = FIn.left(Size);
    FIn.remove(0, Size);
    if (EscSimCrc(Frame.left(Size - 2)) != CrcField(Frame, Size - 2)) {
        // A bad CRC still consumes the whole frame, so the next frame is read from the following
        // byte.
        ReplyAck(AckCrc);
        return true;
    }
    RunCommand(Frame);
    return true;
}

// A data block is FPendingDataLength bytes followed by their CRC; the wait ends whatever the
// outcome, so a rejected block needs a new set-buffer header, and a rejected block leaves FBuffer
// as it was.
bool TEscBootloaderSim::FeedDataBlock() {
    if (FIn.size() < FPendingDataLength + 2)
        return false;
    const QByteArray Data = FIn.left(FPendingDataLength);
    const uint16_t Crc = CrcField(FIn, FPendingDataLength);
    FIn.remove(0, FPendingDataLength + 2);
    FPendingDataLength = -1;
    if (EscSimCrc(Data) != Crc) {
        ReplyAck(AckCrc);
    } else if (Data.size() > BufferSize) {
        ReplyAck(AckBounds);
    } else {
        FBuffer = Data;
        ReplyAck(FConfig.SuccessCode);
    }
    return true;
}

void TEscBootloaderSim::RunCommand(const QByteArray& Frame) {
    const uint8_t Cmd = At(Frame, 0);
    const uint8_t Param = At(Frame, 1);
    // Unplug, vanish and cut are tried in that order; whichever fires swallows the command with no
    // reply and no record.
    if (TakeUnplug(Cmd) || TakeVanish(Cmd) || TakeCut(Cmd))
        return;
    // A set-address command is matched on the address it sets, others on the current address.
    TakeLate(Cmd, Cmd == CmdSetAddress ? FrameAddress(Frame) : FAddress);
    switch (Cmd) {
        case CmdRun:
            Record(Cmd, Param, 0);
            ReplyAck(FConfig.SuccessCode);
            // RunRestart returns to waiting for a sign-on; any other parameter starts the
            // application, and AppRunsMs of 0 or more schedules a power-on back into the
            // bootloader after that time.
            FState = Param == RunRestart ? TState::WaitSign : TState::AppRunning;
            if (FState == TState::AppRunning && FConfig.AppRunsMs >= 0)
                FPowerOnAtMs = PowerNowMs() + FConfig.AppRunsMs;
            // Bytes already buffered behind the run frame are discarded.
            FIn.clear();
            break;
        case CmdProgram: {
            Record(Cmd, Param, static_cast<int>(FBuffer.size()));
            // An armed KeepBytes answers success without touching flash.
            ReplyAck(TakeKeptBytes() ? FConfig.SuccessCode : Program());
            // Counts every program command, refused ones included; when a SilentAfterPrograms
            // countdown reaches 0, power goes off after this ack is queued, with no power-on
            // scheduled.
            ++FProgramCount;
            if (FProgramsLeft > 0 && --FProgramsLeft == 0)
                PowerOff(-1, FConfig);
            break;
        }
        case CmdErase:
            Record(Cmd, Param, 0);
            ReplyAck(TakeKeptBytes() ? FConfig.SuccessCode : Erase());
            break;
        case CmdRead:
            Record(Cmd, Param, Param == 0 ? ReadAll : Param);
            ReplyRead(Param == 0 ? ReadAll : Param);
            break;
        case CmdVerify:
            Record(Cmd, Param, static_cast<int>(FBuffer.size()));
            ReplyAck(TakeFailedVerify() ? AckVerify : Verify());
            break;
        case CmdKeepAlive:
            Record(Cmd, Param, 0);
            ReplyAck(FConfig.KeepAliveAck);
            break;
        case CmdSetAddress:
            FAddress = FrameAddress(Frame);
            Record(Cmd, 0, 0);
            ReplyAck(FConfig.SuccessCode);
            break;
        case CmdSetBuffer:
            // No answer to the header: the data block follows at once.
            FPendingDataLength = At(Frame, 2) << 8 | At(Frame, 3);
            break;
        default:
            Record(Cmd, Param, 0);
            ReplyAck(AckCommand);
            break;
    }
}

void TEscBootloaderSim::Record(uint8_t Cmd, uint8_t Param, int Length) {
    // The address is the one current now; a set-address command is recorded after it takes effect,
    // with parameter 0.
    FCommands.push_back({Cmd, FAddress, Param, Length});
}

// Only a start below ProtectedEnd counts as a violation; a block running past the end of flash is
// refused without counting. Revisions after 'e' ask SimFlash::Program to prepare pages itself.
uint8_t TEscBootloaderSim::Program() {
    const uint32_t End = FAddress + static_cast<uint32_t>(FBuffer.size());
    if (FAddress < ProtectedEnd) {
        ++FViolations;
        return AckBounds;
    }
    if (End > static_cast<uint32_t>(FFlash.size()))
        return AckBounds;
    SimFlash::Program(FFlash, FConfig.PageSize, static_cast<int>(FAddress), FBuffer,
                      FConfig.Revision > LastRevisionWithoutOwnErase);
    return FConfig.SuccessCode;
}

uint8_t TEscBootloaderSim::Erase() {
    // Rounds down to the page start; with 512-byte pages, address 4660 gives 4608.
    const uint32_t Page = FAddress / static_cast<uint32_t>(FConfig.PageSize) *
                          static_cast<uint32_t>(FConfig.PageSize);
    if (Page < ProtectedEnd) {
        ++FViolations;
        return AckBounds;
    }
    if (Page >= static_cast<uint32_t>(FFlash.size()))
        return AckBounds;
    SimFlash::ErasePage(FFlash, FConfig.PageSize, static_cast<int>(Page));
    return FConfig.SuccessCode;
}

// Verify checks bounds only, so reading back the protected area can still succeed.
uint8_t TEscBootloaderSim::Verify() const {
    const uint32_t End = FAddress + static_cast<uint32_t>(FBuffer.size());
    if (End > static_cast<uint32_t>(FFlash.size()))
        return AckBounds;
    return SimFlash::Holds(FFlash, static_cast<int>(FAddress), FBuffer) ? FConfig.SuccessCode
                                                                        : AckVerify;
}

// Reads overlapping the 16-byte window at UniqueIdAddress see the configured ID instead of flash,
// indexed by each byte's offset into the window.
QByteArray TEscBootloaderSim::ReadBytes(uint32_t Address, int Count) const {
    QByteArray Result = SimFlash::Read(FFlash, static_cast<int>(Address), Count);
    for (int Index = 0; Index < Count; ++Index) {
        const uint32_t Where = Address + static_cast<uint32_t>(Index);
        if (Where >= FConfig.UniqueIdAddress &&
            Where < FConfig.UniqueIdAddress + static_cast<uint32_t>(UniqueIdLength))
            Result[Index] = FConfig.UniqueId.at(static_cast<int>(Where - FConfig.UniqueIdAddress));
    }
    return Result;
}

// Answers with the data, its CRC low byte first, then the success code.
void TEscBootloaderSim::ReplyRead(int Count) {
    QByteArray Out = ReadBytes(FAddress, Count);
    uint16_t Crc = EscSimCrc(Out);
    if (FCorruptCrc > 0) {
        --FCorruptCrc;
        // Flips the lowest bit of both CRC bytes, so the data arrives intact but its check fails.
        Crc ^= 0x0101;
    }
    AppendCrc(Out, Crc);
    Out.append(static_cast<char>(FConfig.SuccessCode));
    Reply(Out);
}

// The fixed prefix is followed by the revision character, the MCU id high byte first, the
// bootloader version, its page count and the success code.
QByteArray TEscBootloaderSim::BootInfo() const {
    QByteArray Info = "K9Q";
    Info.append(FConfig.Revision);
    Info.append(static_cast<char>(FConfig.McuId >> 8));
    Info.append(static_cast<char>(FConfig.McuId & 0xFF));
    Info.append(static_cast<char>(FConfig.BootloaderVersion));
    Info.append(static_cast<char>(FConfig.BootloaderPages));
    Info.append(static_cast<char>(FConfig.SuccessCode));
    return Info;
}

void TEscBootloaderSim::ReplyAck(uint8_t Ack) {
    Reply(QByteArray(1, static_cast<char>(Ack)));
}

// Dropping takes precedence over garbling; each counts down once per reply, whether ack, read data
// or boot info. A garbled reply keeps its length, with every byte set to FGarbage.
void TEscBootloaderSim::Reply(const QByteArray& Bytes) {
    if (FDropReplies > 0) {
        --FDropReplies;
        return;
    }
    if (FGarble > 0) {
        --FGarble;
        FOut.push_back(QByteArray(Bytes.size(), static_cast<char>(FGarbage)));
        return;
    }
    FOut.push_back(Bytes);
}

void TEscBootloaderSim::CheckPower() {
    const bool Off = FState == TState::PoweredOff || FState == TState::AppRunning;
    if (Off && FPowerOnAtMs >= 0 && PowerNowMs() >= FPowerOnAtMs)
        Restart(TEscSimConfig(FNextConfig));
}

// Fires on the command and, unless AnyAddress, the current address, letting Skip matches through
// first; it fires once, and Receive unplugs after Feed returns.
bool TEscBootloaderSim::TakeUnplug(uint8_t Cmd) {
    if (FUnplugCmd != Cmd || (FUnplugAddress != AnyAddress && FUnplugAddress != FAddress))
        return false;
    if (FUnplugSkip > 0) {
        --FUnplugSkip;
        return false;
    }
    FUnplugCmd = -1;
    FUnplugNow = true;
    return true;
}

// Powers off until FVanishMs after now on the power clock, keeping the same config.
bool TEscBootloaderSim::TakeVanish(uint8_t Cmd) {
    if (FVanishCmd != Cmd || (FVanishAddress != AnyAddress && FVanishAddress != FAddress))
        return false;
    if (FVanishSkip > 0) {
        --FVanishSkip;
        return false;
    }
    FVanishCmd = -1;
    FVanishedAtMs = PowerNowMs();
    PowerOff(FVanishedAtMs + FVanishMs, FConfig);
    return true;
}

// Fires once, on a program command at exactly the armed address. With FCutBytes of 0 or more, the
// page is erased and only that many leading bytes written; a negative count leaves flash
// untouched. Power stays off until PowerOn.
bool TEscBootloaderSim::TakeCut(uint8_t Cmd) {
    if (Cmd != CmdProgram || FCutAddress != static_cast<int64_t>(FAddress))
        return false;
    FCutAddress = -1;
    if (FCutBytes >= 0) {
        SimFlash::ErasePage(FFlash, FConfig.PageSize, static_cast<int>(FAddress));
        SimFlash::Program(FFlash, FConfig.PageSize, static_cast<int>(FAddress),
                          FBuffer.left(FCutBytes), false);
    }
    FVanishedAtMs = PowerNowMs();
    PowerOff(-1, FConfig);
    return true;
}

// Fails Count matching verifies after letting Skip pass, answering AckVerify without comparing.
bool TEscBootloaderSim::TakeFailedVerify() {
    if (FFailVerifies <= 0 || (FFailVerifyAddress != AnyAddress && FFailVerifyAddress != FAddress))
        return false;
    if (FFailVerifySkip > 0) {
        --FFailVerifySkip;
        return false;
    }
    --FFailVerifies;
    return true;
}

bool TEscBootloaderSim::TakeKeptBytes() {
    if (FKeepBytes <= 0 || (FKeepBytesAddress != AnyAddress && FKeepBytesAddress != FAddress))
        return false;
    --FKeepBytes;
    return true;
}

// One-shot: sets the lateness that Receive adds to this command's replies.
void TEscBootloaderSim::TakeLate(uint8_t Cmd, uint32_t Address) {
    if (FLateCmd != Cmd || (FLateAddress != AnyAddress && FLateAddress != Address))
        return;
    FLateCmd = -1;
    FLateNowMs = FLateMs;
}

// A test clock can drive power timing, while line timing always uses NowMs.
double TEscBootloaderSim::PowerNowMs() const {
    return FPowerClock ? FPowerClock() : NowMs();
}

QByteArray TEscBootloaderSim::Flash() const {
    return Locked(FFlash);
}

void TEscBootloaderSim::SetFlash(uint32_t Address, const QByteArray& Bytes) {
    std::lock_guard<std::mutex> Guard(FLock);
    FFlash.replace(static_cast<int>(Address), static_cast<int>(Bytes.size()), Bytes);
}

void TEscBootloaderSim::FillFlash(uint8_t Value) {
    std::lock_guard<std::mutex> Guard(FLock);
    FFlash.fill(static_cast<char>(Value));
}

int TEscBootloaderSim::Violations() const {
    return Locked(FViolations);
}

bool TEscBootloaderSim::SignedOn() const {
    return Locked(FState) == TState::SignedOn;
}

bool TEscBootloaderSim::AppStarted() const {
    return Locked(FState) == TState::AppRunning;
}

std::vector<TEscSimCommand> TEscBootloaderSim::Commands() const {
    return Locked(FCommands);
}

void TEscBootloaderSim::ClearCommands() {
    std::lock_guard<std::mutex> Guard(FLock);
    FCommands.clear();
}

int TEscBootloaderSim::ProgramCount() const {
    return Locked(FProgramCount);
}

void TEscBootloaderSim::DropReplies(int Count) {
    std::lock_guard<std::mutex> Guard(FLock);
    FDropReplies = Count;
}

void TEscBootloaderSim::DelayReplies(int Count, int DelayMs) {
    std::lock_guard<std::mutex> Guard(FLock);
    FDelayReplies = Count;
    FDelayMs = DelayMs;
}

void TEscBootloaderSim::AnswerLate(uint8_t Cmd, int64_t Address, int DelayMs, bool AfterRelease) {
    std::lock_guard<std::mutex> Guard(FLock);
    FLateCmd = Cmd;
    FLateAddress = Address;
    FLateMs = DelayMs;
    FLateAfterRelease = AfterRelease;
}

// Sends the held answer no sooner than its due time nor than half the late delay from now; e.g.
// due 50, now 40, delay 30 gives 55. A powered-off device discards it.
void TEscBootloaderSim::ReleaseLateAnswer(TPtyRig& Rig) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FLateAnswer.isEmpty())
        return;
    if (FState != TState::PoweredOff)
        SendAt(Rig, FLateAnswer, std::max(FLateAnswerDueMs, NowMs() + FLateMs / 2.0));
    FLateAnswer.clear();
}

void TEscBootloaderSim::CorruptReplyCrc(int Count) {
    std::lock_guard<std::mutex> Guard(FLock);
    FCorruptCrc = Count;
}

void TEscBootloaderSim::GarbleReplies(int Count, uint8_t Garbage) {
    std::lock_guard<std::mutex> Guard(FLock);
    FGarble = Count;
    FGarbage = Garbage;
}

void TEscBootloaderSim::FailVerifies(int Count, int64_t Address, int Skip) {
    std::lock_guard<std::mutex> Guard(FLock);
    FFailVerifies = Count;
    FFailVerifyAddress = Address;
    FFailVerifySkip = Skip;
}

void TEscBootloaderSim::KeepBytes(int Count, int64_t Address) {
    std::lock_guard<std::mutex> Guard(FLock);
    FKeepBytes = Count;
    FKeepBytesAddress = Address;
}

// A positive Count powers off after that many program commands; 0 powers off at once; Restart
// resets the countdown to -1.
void TEscBootloaderSim::SilentAfterPrograms(int Count) {
    std::lock_guard<std::mutex> Guard(FLock);
    FProgramsLeft = Count;
    if (Count == 0)
        PowerOff(-1, FConfig);
}

void TEscBootloaderSim::Vanish(int Ms) {
    std::lock_guard<std::mutex> Guard(FLock);
    PowerOff(PowerNowMs() + Ms, FConfig);
}

void TEscBootloaderSim::Vanish(int Ms, const TEscSimConfig& Next) {
    std::lock_guard<std::mutex> Guard(FLock);
    PowerOff(PowerNowMs() + Ms, Next);
}

void TEscBootloaderSim::VanishAt(uint8_t Cmd, int64_t Address, int Ms, int Skip) {
    std::lock_guard<std::mutex> Guard(FLock);
    FVanishCmd = Cmd;
    FVanishAddress = Address;
    FVanishMs = Ms;
    FVanishSkip = Skip;
}

void TEscBootloaderSim::UnplugAt(uint8_t Cmd, int64_t Address, int Skip) {
    std::lock_guard<std::mutex> Guard(FLock);
    FUnplugCmd = Cmd;
    FUnplugAddress = Address;
    FUnplugSkip = Skip;
}

void TEscBootloaderSim::CutProgramAt(uint32_t Address, int Bytes) {
    std::lock_guard<std::mutex> Guard(FLock);
    FCutAddress = Address;
    FCutBytes = Bytes;
}

void TEscBootloaderSim::SetPowerClock(std::function<double()> NowMs) {
    std::lock_guard<std::mutex> Guard(FLock);
    FPowerClock = std::move(NowMs);
}

double TEscBootloaderSim::VanishedAtMs() const {
    return Locked(FVanishedAtMs);
}

// PowerOnAtMs of -1 keeps the device off until PowerOn; flash is kept while unparsed input and any
// pending data block are discarded.
void TEscBootloaderSim::PowerOff(double PowerOnAtMs, const TEscSimConfig& Next) {
    FState = TState::PoweredOff;
    FPowerOnAtMs = PowerOnAtMs;
    FNextConfig = Next;
    FIn.clear();
    FPendingDataLength = -1;
}

void TEscBootloaderSim::PowerOn() {
    std::lock_guard<std::mutex> Guard(FLock);
    Restart(FConfig);
}

void TEscBootloaderSim::PowerOn(const TEscSimConfig& Next) {
    std::lock_guard<std::mutex> Guard(FLock);
    Restart(Next);
}

// Resets parsing and the program countdown, while flash, armed faults, counters and recorded
// commands carry over.
void TEscBootloaderSim::Restart(const TEscSimConfig& Config) {
    FConfig = Config;
    FNextConfig = Config;
    FState = TState::WaitSign;
    FPowerOnAtMs = -1;
    FProgramsLeft = -1;
    FPendingDataLength = -1;
    FIn.clear();
}

void TEscBootloaderSim::SetLineBaudrate(int Baudrate) {
    std::lock_guard<std::mutex> Guard(FLock);
    // A negative rate is treated as 0, meaning no pacing.
    FBaudrate = std::max(Baudrate, 0);
}

int64_t TEscBootloaderSim::BytesIn() const {
    return Locked(FBytesIn);
}

int64_t TEscBootloaderSim::BytesOut() const {
    return Locked(FBytesOut);
}

int64_t TEscBootloaderSim::EchoBytes() const {
    return Locked(FEchoBytes);
}
