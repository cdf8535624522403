#pragma once

// A simulated 32-bit ESC in its bootloader, on the far side of a pseudo-terminal rig. Written
// from the wire format alone: frames with a CRC-16/ARC (low byte first), the sign-on with its
// boot-information record, set address, set buffer and data block, program, erase, read and
// verify, run and keep-alive. Its flash behaves as real flash does (see sim_flash.h; a revision
// above 'e' prepares pages itself), protects the bootloader area below 8192 and records every
// attempt to change it as a violation.
//
// Fault knobs make it drop, delay or corrupt replies, go silent after a number of program
// commands (a power cut), vanish for a while and come back, also as a different ESC, or have its
// serial adapter pulled out at a chosen command (the line hangs up, its node gone); once its
// firmware is started it can come back to its bootloader by itself after a while. With a
// line speed set it paces every byte it takes in and gives out at that rate, 10 bits a byte.
//
// All public calls are safe from any thread; the rig's thread drives Receive.

#include "sim/sim_locked.h"
#include "sim/sim_peer.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct TEscSimConfig {
    int FlashSize = 32768;
    int PageSize = 1024;
    uint16_t McuId = 0x1F06;
    // Fourth character of the signature, its code the revision: 'f' is revision 102.
    char Revision = 'f';
    uint8_t SuccessCode = 0x30;
    uint8_t BootloaderVersion = 7;
    uint8_t BootloaderPages = 8;
    uint16_t UniqueIdAddress = 0xF7AC;
    // 16 bytes read at UniqueIdAddress; the first 12 are the chip's unique id.
    QByteArray UniqueId = QByteArray::fromHex("0a1b2c3d4e5f60718293a4b5c6d7e8f9");
    // Sign string the bootloader answers to.
    QByteArray Sign = "Vorlek";
    // A 1-wire line: the PC hears every byte it sends.
    bool OneWire = true;
    // Answer to the keep-alive: the bootloader knows no such command.
    uint8_t KeepAliveAck = 0xC1;
    // Once its firmware runs, the ESC is back in its bootloader after this many ms, as after a
    // power cycle (a real ESC starts in its bootloader); below 0 it stays in the firmware.
    int AppRunsMs = -1;
};

// How long the simulator programs let a started firmware run before the ESC is back in its
// bootloader, long enough to see it gone and short enough to go on at once, in ms.
inline constexpr int EscSimPowerCycleMs = 3000;

// One command the bootloader carried out (or refused), for tests that check the order of steps.
struct TEscSimCommand {
    uint8_t Cmd;
    uint32_t Address;  // the set address when the command ran
    uint8_t Param;
    int Length;  // bytes in the buffer for program and verify
};

class TEscBootloaderSim : public TSimPeer, private TSimLocked {
  public:
    // Where the bootloader keeps itself; nothing below is ever changed.
    static constexpr uint32_t ProtectedEnd = 8192;
    static constexpr int BufferSize = 1024;

    explicit TEscBootloaderSim(const TEscSimConfig& Config = TEscSimConfig());

    void Receive(TPtyRig& Rig, const QByteArray& Bytes) override;

    // Flash contents (the whole flash, as stored) and direct access for setting up a test.
    QByteArray Flash() const;
    void SetFlash(uint32_t Address, const QByteArray& Bytes);
    void FillFlash(uint8_t Value);
    int Violations() const;
    bool SignedOn() const;
    bool AppStarted() const;
    std::vector<TEscSimCommand> Commands() const;
    void ClearCommands();
    int ProgramCount() const;

    // Fault knobs.
    void DropReplies(int Count);
    void DelayReplies(int Count, int DelayMs);
    // The next command Cmd at Address (for a set address the address it sets; any address when
    // AnyAddress) is carried out as usual, its reply sent DelayMs late. With AfterRelease the reply
    // waits for ReleaseLateAnswer as well: a test releases it once the program has given up
    // waiting for it, so that a program that a busy machine kept from looking still finds it late.
    void AnswerLate(uint8_t Cmd, int64_t Address, int DelayMs, bool AfterRelease = false);
    // The late reply held back goes out at its time, and at least half its lateness from now: a
    // link that a busy machine kept from giving up until past that time, or from looking for part
    // of a reply right after, still finds nothing and gives up. Nothing when no late reply is held
    // back.
    void ReleaseLateAnswer(TPtyRig& Rig);
    void CorruptReplyCrc(int Count);
    // Count replies of Garbage bytes (as long as the reply) in place of the next Count replies.
    void GarbleReplies(int Count, uint8_t Garbage = 0xE7);
    // The next Count verify commands while the set address is Address (any address when
    // AnyAddress), after the first Skip such commands were carried out as usual, find a
    // difference.
    void FailVerifies(int Count, int64_t Address = AnyAddress, int Skip = 0);
    // The next Count erase and program commands while the set address is Address (any address
    // when AnyAddress) are answered as done but change nothing: an ESC that acknowledges a write
    // and keeps its old bytes.
    void KeepBytes(int Count, int64_t Address = AnyAddress);
    // After Count further program commands the ESC loses power: it hears nothing any more (the
    // line still echoes) until PowerOn.
    void SilentAfterPrograms(int Count);
    // The ESC loses power now and gets it back after Ms, then as the ESC Next describes.
    void Vanish(int Ms);
    void Vanish(int Ms, const TEscSimConfig& Next);
    // Power comes back (as the same ESC): waits for a sign-on again.
    void PowerOn();
    void PowerCycle() override { PowerOn(); }
    void PowerOn(const TEscSimConfig& Next);
    // A dropout in the middle of a transfer: the next command Cmd while the set address is
    // Address (any address when AnyAddress), after the first Skip such commands were carried out
    // as usual, finds the ESC without power. It is neither carried out nor answered, and the same
    // ESC powers up Ms later, waiting for a sign-on.
    static constexpr int64_t AnyAddress = -1;
    void VanishAt(uint8_t Cmd, int64_t Address, int Ms, int Skip = 0);
    // The serial adapter the ESC hangs on is pulled out: the next command Cmd while the set
    // address is Address (any address when AnyAddress), after the first Skip such commands, is
    // neither carried out nor answered, and the line hangs up with its node gone.
    void UnplugAt(uint8_t Cmd, int64_t Address, int Skip = 0);
    // A power loss inside a program command: the next program at Address erases its page (the
    // ESC's own erase, or the PC's that came before it), gets only the first Bytes of its data
    // into the flash and is not answered; the ESC hears nothing more until PowerOn. Bytes below
    // 0: the power goes before the program begins.
    void CutProgramAt(uint32_t Address, int Bytes);
    // The clock, in ms, on which a vanished ESC's power comes back: steady time unless a test
    // gives the clock its own pauses run on.
    void SetPowerClock(std::function<double()> NowMs);
    // When (on the power clock) the armed dropout last struck; -1 before it did.
    double VanishedAtMs() const;

    // Paces the line at Baudrate bit/s (10 bits a byte); 0 turns pacing off.
    void SetLineBaudrate(int Baudrate);
    // Bytes that crossed the line: from the PC, and answered by the ESC (echoes counted apart).
    int64_t BytesIn() const;
    int64_t BytesOut() const;
    int64_t EchoBytes() const;

  private:
    enum class TState { WaitSign, SignedOn, AppRunning, PoweredOff };

    void Feed();
    bool FeedWaitSign();
    bool FeedCommand();
    bool FeedDataBlock();
    void RunCommand(const QByteArray& Frame);
    void Reply(const QByteArray& Bytes);
    void ReplyAck(uint8_t Ack);
    void ReplyRead(int Count);
    uint8_t Program();
    uint8_t Erase();
    uint8_t Verify() const;
    QByteArray ReadBytes(uint32_t Address, int Count) const;
    QByteArray BootInfo() const;
    void CheckPower();
    // The armed dropout matches this command: the ESC loses power instead of running it.
    bool TakeVanish(uint8_t Cmd);
    // The armed unplug matches this command.
    bool TakeUnplug(uint8_t Cmd);
    // The armed cut matches this command: part of it is carried out, then the power goes.
    bool TakeCut(uint8_t Cmd);
    // An armed verify failure matches this verify: it finds a difference.
    bool TakeFailedVerify();
    // The armed kept bytes match this erase or program: it changes nothing.
    bool TakeKeptBytes();
    // The armed late answer matches this command at Address: its reply goes out late.
    void TakeLate(uint8_t Cmd, uint32_t Address);
    double PowerNowMs() const;
    // Without the lock: the caller holds it. PowerOnAtMs below 0: until PowerOn.
    void PowerOff(double PowerOnAtMs, const TEscSimConfig& Next);
    void Restart(const TEscSimConfig& Config);
    void Record(uint8_t Cmd, uint8_t Param, int Length);
    double NowMs() const;
    void SendAt(TPtyRig& Rig, const QByteArray& Bytes, double DueMs);

    TEscSimConfig FConfig;
    TEscSimConfig FNextConfig;
    QByteArray FFlash;
    QByteArray FIn;
    QByteArray FBuffer;
    int FPendingDataLength = -1;  // a set-buffer header came; its data block is awaited
    uint32_t FAddress = 0;
    TState FState = TState::WaitSign;
    int FViolations = 0;
    int FProgramCount = 0;
    std::vector<TEscSimCommand> FCommands;

    int FDropReplies = 0;
    int FDelayReplies = 0;
    int FDelayMs = 0;
    int FLateCmd = -1;  // no late answer armed
    int64_t FLateAddress = AnyAddress;
    int FLateMs = 0;
    int FLateNowMs = 0;  // the delay of the frame being handled
    bool FLateAfterRelease = false;
    QByteArray FLateAnswer;  // held back until released
    double FLateAnswerDueMs = 0;
    int FCorruptCrc = 0;
    int FGarble = 0;
    uint8_t FGarbage = 0;
    int FFailVerifies = 0;
    int64_t FFailVerifyAddress = AnyAddress;
    int FFailVerifySkip = 0;
    int FKeepBytes = 0;
    int64_t FKeepBytesAddress = AnyAddress;
    int FProgramsLeft = -1;
    double FPowerOnAtMs = -1;
    int FVanishCmd = -1;  // no dropout armed
    int64_t FVanishAddress = AnyAddress;
    int FVanishMs = 0;
    int FVanishSkip = 0;
    double FVanishedAtMs = -1;
    int FUnplugCmd = -1;  // no unplug armed
    int64_t FUnplugAddress = AnyAddress;
    int FUnplugSkip = 0;
    bool FUnplugNow = false;
    int64_t FCutAddress = -1;  // no cut armed
    int FCutBytes = 0;
    std::function<double()> FPowerClock;

    // Replies of the frame being handled, sent once it is done.
    std::vector<QByteArray> FOut;

    int FBaudrate = 0;
    double FLineFreeMs = 0;  // the one wire is busy until then
    int64_t FLastDueMs = 0;  // due time of the last send queued on the rig
    int64_t FBytesIn = 0;
    int64_t FBytesOut = 0;
    int64_t FEchoBytes = 0;
};

// CRC-16/ARC as the bootloader computes it (table-driven).
uint16_t EscSimCrc(const QByteArray& Bytes);
