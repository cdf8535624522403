#pragma once

// A simulated 4-way interface adapter with up to eight ESCs behind it, written from the wire
// format alone (it shares no code with the client, not even the CRC).
//
// Requests: 0x2F, command, address (high byte first), count N (0 = 256), N parameters,
// CRC-16/XMODEM high byte first. Replies: 0x2E, command, address, N, parameters (256 for N = 0
// on a read), status, CRC.
//
// It answers as the flight controllers' firmware does: every reply carries the address bytes of
// its request, except a page erase's, which names the erased page's start (high byte page << 2
// in the ARM mode, page << 1 in the SiLabs mode, low byte 0); a page erase in any other mode,
// and an erase-all in any mode but the AVR STK one, is an invalid command; N is 1 (one zero
// byte) unless the command returns data. A request that fails its CRC is answered with the
// invalid-CRC status and the command and address bytes as they arrived, damage included.
//
// TFourWayAdapterEngine is the protocol engine alone: bytes in, reply bytes out, with no line
// of its own, so a simulated flight controller can serve it on its line in passthrough.
// TFourWayAdapterSim puts an engine on a pseudo-terminal rig, with the line's own properties:
// echo of a one-wire line, pacing at a baud rate, late replies and vanishing.
//
// Each ESC keeps a flash of 32 or 64 KB whose bootloader area below 8192 is protected: every
// write or erase there is refused and counted as a violation. The flash behaves as real flash
// does (sim_flash.h): writes can only clear bits, and only a bootloader above revision 101
// prepares the pages it writes itself; reads inside the setup area take the bootloader's address
// step there. Its unique id is read at its MCU's unique-id address.
//
// All public calls are safe from any thread.

#include "sim/sim_line.h"
#include "sim/sim_locked.h"
#include "sim/sim_peer.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// Status codes as the interface sends them.
namespace FourWaySimAck {
inline constexpr uint8_t Ok = 0x00;
inline constexpr uint8_t InvalidCmd = 0x02;
inline constexpr uint8_t InvalidCrc = 0x03;
inline constexpr uint8_t VerifyError = 0x04;
inline constexpr uint8_t DeviceCommandFailed = 0x06;
inline constexpr uint8_t InvalidChannel = 0x08;
inline constexpr uint8_t InvalidParam = 0x09;
inline constexpr uint8_t GeneralError = 0x0F;
}  // namespace FourWaySimAck

struct TSimEsc {
    enum TPresence : uint8_t {
        Present,  // answers its bootloader's commands
        Silent,   // plugged but mute: the interface reports a general error
        Absent,   // a channel the interface does not have
    };
    TPresence Presence = Present;
    uint16_t McuId = 0x3306;  // STM32F051x6, 32 KB
    uint8_t BootloaderRev = 102;
    uint8_t ModeReported = 4;
    int FlashSize = 32768;
    int PageSize = 1024;
    uint16_t UniqueIdAddress = 0xF7AC;
    QByteArray UniqueId = QByteArray::fromHex("112233445566778899aabbccddeeff00");
    QByteArray Flash;  // as stored; filled with 0xFF on creation when empty
    // The firmware's status block in RAM, which a flash read at RamAddress reaches.
    uint16_t RamAddress = 0xEB00;
    QByteArray Ram;
};

// What the engine did, one entry per request it accepted (CRC good).
struct TFourWaySimCommand {
    uint8_t Cmd;
    uint16_t Address;
    int ParamCount;  // parameter bytes received
    uint8_t FirstParam;
    int Channel;  // the ESC channel selected when the command ran (-1: none)
};

enum class TFourWayFault : uint8_t {
    Drop,      // no reply at all
    Late,      // the reply comes Value ms late
    BadCrc,    // the reply's CRC is off by one
    WrongCmd,  // the reply names another command
    // The reply names address Value, and a read is answered with the bytes there, as a reply
    // owed to an earlier command comes when replies run one behind.
    WrongAddress,
    // The reply is damaged on the line: its command, address and count bytes come XORed with
    // the four bytes of Value (the command's first); its CRC stays that of the reply sent.
    Garble,
    Short,     // the reply carries Value parameter bytes fewer than it should
    Truncate,  // only the first Value bytes of the reply go out
    Status,    // the command is not carried out; the reply carries status Value
    Vanish,    // the adapter is unplugged instead of answering
    // The adapter hangs instead of answering (or the power of all behind the line is cut): this
    // request and every later one go unanswered while its port stays, until Revive.
    Hang,
    // The selected ESC loses power instead of carrying the command out (the interface reports
    // its general error) and is back Value ms later, waiting for a new init.
    Dropout,
    // The request is damaged on its way to the adapter: its command and address bytes arrive
    // XORed with the three low bytes of Value (the command's first), its CRC still that of the
    // request sent. The adapter finds the CRC wrong and answers as its firmware does.
    DamagedRequest,
};

// Reply bytes with what the line must do with them.
struct TFourWayOutput {
    QByteArray Bytes;
    double DelayMs = 0;  // before the reply goes out
    bool Vanish = false;
};

class TFourWayAdapterEngine : private TSimLocked {
  public:
    static constexpr int MaxChannels = 8;
    static constexpr uint16_t ProtectedEnd = 8192;

    TFourWayAdapterEngine();

    // Takes bytes as they come off the line; returns the replies of every request completed.
    TFourWayOutput Process(const QByteArray& Bytes);

    // The interface's identity.
    void SetName(const QByteArray& Name);
    void SetProtocolVersion(uint8_t Version);
    void SetInterfaceVersion(uint8_t Major, uint8_t Minor);
    // Channels 0 .. Count-1 exist; channels past it answer "invalid channel".
    void SetChannelCount(int Count);
    void SetEsc(int Channel, const TSimEsc& Esc);
    TSimEsc Esc(int Channel) const;
    QByteArray Flash(int Channel) const;
    void SetFlash(int Channel, uint16_t Address, const QByteArray& Bytes);
    // Another ESC is plugged into the channel (a new unique id, same flash).
    void SetUniqueId(int Channel, const QByteArray& UniqueId);
    void SetPresence(int Channel, TSimEsc::TPresence Presence);

    int Violations() const;
    std::vector<TFourWaySimCommand> Commands() const;
    // Requests that failed the CRC check since the last ClearCommands; Commands leaves them out.
    int RejectedRequests() const;
    void ClearCommands();
    int SelectedChannel() const;
    uint8_t Mode() const;

    // The next Count replies to command Cmd (0: any command) at Address (-1: any) for the ESC on
    // Channel (-1: whichever is selected) suffer Fault, after the first Skip such requests were
    // answered as usual.
    void AddFault(TFourWayFault Fault, int Count, uint8_t Cmd = 0, int Value = 0, int Address = -1,
                  int Channel = -1, int Skip = 0);
    void ClearFaults();
    // A hung adapter is switched off and on again: it answers again.
    void Revive();
    bool Hung() const;
    // Paces the one-wire lines to the ESCs at Baudrate bit/s, 10 bits a byte: a command that
    // reaches an ESC is answered only after its exchange with the ESC's bootloader (frames,
    // CRCs and the ESC's answer, e.g. 270 bytes for a 256-byte read) has crossed that line.
    // 0, the default, turns this off.
    void SetEscLineBaudrate(int Baudrate);
    // Bytes that crossed the lines to the ESCs, both ways, while they were paced.
    int64_t EscLineBytes() const;
    // After Count further writes the selected ESC loses power: it stays silent (the interface
    // reports its general error) until SetPresence brings it back. -1 turns this off.
    void SilentAfterWrites(int Count);
    // A power loss inside a write: the next write at Address erases its page (the ESC's own
    // erase, or the PC's that came before it), gets only the first Bytes of its data into the
    // flash, and the ESC stays silent (the interface reports its general error) until
    // SetPresence brings it back. Bytes below 0: the power goes before the write begins.
    void CutWriteAt(uint16_t Address, int Bytes);
    // The clock, in ms, on which an ESC's dropout ends: steady time unless a test gives the
    // clock its own pauses run on.
    void SetClock(std::function<double()> NowMs);
    // When (on the clock) the last dropout struck; -1 before one did.
    double DroppedOutAtMs() const;

  private:
    struct TFaultRule {
        TFourWayFault Fault;
        int Count;
        uint8_t Cmd;
        int Value;
        int Address;
        int Channel;
        int Skip;
    };
    struct TReply {
        uint8_t Status = FourWaySimAck::Ok;
        QByteArray Params;
        bool FullRead = false;  // 256 data bytes, sent with a count of 0
    };

    bool TakeFrame(QByteArray& Frame);
    QByteArray AsArrived(const QByteArray& Frame);
    void Handle(const QByteArray& Frame, TFourWayOutput& Out);
    TReply Run(uint8_t Cmd, uint16_t Address, const QByteArray& Params);
    TReply RunOnEsc(uint8_t Cmd, uint16_t Address, const QByteArray& Params);
    TReply InitFlash(const QByteArray& Params);
    TReply DropOut(int Ms);
    double NowMs() const;
    TReply Reset(const QByteArray& Params);
    TReply ReadMemory(uint16_t Address, const QByteArray& Params) const;
    TReply WriteMemory(uint16_t Address, const QByteArray& Params);
    TReply VerifyMemory(uint16_t Address, const QByteArray& Params) const;
    TReply ErasePage(uint16_t Address);
    TReply EraseChip();
    bool ErasesPages() const;
    uint16_t PageStart(const QByteArray& Params) const;
    uint16_t ReplyAddress(uint8_t Cmd, uint16_t Address, const QByteArray& Params) const;
    // The armed cut matches this write: part of it is carried out, then the ESC goes silent.
    bool TakeCut(uint8_t Cmd, uint16_t Address, const QByteArray& Params, TReply& Reply);
    bool MayChange(int Start, int Length, TReply& Reply);
    void PassEscLine(uint8_t Cmd, int DataBytes, TFourWayOutput& Out);
    bool ChannelExists(int Channel) const;
    // The next rule for a request's way to the adapter (OnTheWay) or for its reply.
    TFaultRule* MatchFault(uint8_t Cmd, uint16_t Address, bool OnTheWay);
    QByteArray Encode(uint8_t Cmd, uint16_t Address, const TReply& Reply) const;

    QByteArray FIn;
    QByteArray FName = "m4wFCIntf";
    uint8_t FProtocolVersion = 108;
    uint8_t FVersionMajor = 200;
    uint8_t FVersionMinor = 6;
    int FChannelCount = MaxChannels;
    std::array<TSimEsc, MaxChannels> FEscs;
    int FSelected = -1;
    uint8_t FMode = 4;
    int FViolations = 0;
    std::vector<TFourWaySimCommand> FCommands;
    int FRejectedRequests = 0;
    std::vector<TFaultRule> FFaults;
    bool FHung = false;
    int FWritesLeft = -1;
    int FCutAddress = -1;  // no cut armed
    int FCutBytes = 0;
    int FEscBaudrate = 0;
    int64_t FEscLineBytes = 0;
    // Until when (on the clock) each ESC is without power after a dropout.
    std::array<double, MaxChannels> FPoweredOffUntil{};
    double FDroppedOutAtMs = -1;
    std::function<double()> FClock;
};

// The adapter on a pseudo-terminal line.
class TFourWayAdapterSim : public TSimPeer, private TSimLocked {
  public:
    TFourWayAdapterSim() = default;

    void Receive(TPtyRig& Rig, const QByteArray& Bytes) override;

    TFourWayAdapterEngine& Engine() { return FEngine; }

    // A one-wire line: every byte the PC writes comes back to it.
    void SetEcho(bool On);
    // Paces the line at Baudrate bit/s, 10 bits a byte each way; 0 turns pacing off.
    void SetLineBaudrate(int Baudrate);
    // Bytes that crossed the line each way (echoes not counted).
    int64_t BytesIn() const;
    int64_t BytesOut() const;

  private:
    TFourWayAdapterEngine FEngine;
    bool FEcho = false;
    TSimLine FLine;
};

// CRC-16/XMODEM, bitwise, as the adapter computes it.
uint16_t FourWaySimCrc(const QByteArray& Bytes);
