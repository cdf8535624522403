#pragma once

// A simulated multirotor flight controller speaking MSP version 1, written from the wire format
// alone (it shares no code with the client).
//
// Requests: "$M<", size, command, payload, checksum (XOR of size, command and payload).
// Replies:  "$M>" (or "$M!" for a command it does not know), size, command, payload, checksum.
// A payload of 255 bytes or more goes out with size 255, the command, its 16-bit little-endian
// length, the payload and a checksum that also covers the two length bytes.
// A "#" between frames opens the command line; there "version" prints the version line and
// "exit" answers "Rebooting" and reboots. After a passthrough command (245) answered with a
// non-zero ESC count the line belongs to a simulated 4-way adapter until its exit command. A reboot
// (also by MSP_REBOOT, 68) takes the port's device node away for a while and brings it back, as a
// USB controller does.
//
// All public calls are safe from any thread.

#include "sim/four_way_adapter_sim.h"
#include "sim/sim_line.h"
#include "sim/sim_locked.h"
#include "sim/sim_peer.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

struct TFcSimEscTelemetry {
    uint32_t Rpm = 0;
    uint16_t InvalidPercent = 0;  // hundredths of a percent
    uint8_t Temperature = 0;
    uint16_t Voltage = 0;  // hundredths of a volt
    uint16_t Current = 0;  // hundredths of an ampere
    uint16_t Consumption = 0;
};

// How the firmware behaves where its generations differ. Modern firmware (MSP API 1.46 on)
// prints its command-line prompt only 100 to 130 ms after the last byte it got, and resets at
// once on the bootloader jump without an answer.
enum class TFcSimFirmware : uint8_t { Classic, Modern };

// What the controller is and reports. Payloads are built from it on every request.
struct TFcSimConfig {
    TFcSimFirmware Firmware = TFcSimFirmware::Classic;
    QByteArray Variant = "BTFL";
    uint8_t MspProtocol = 0;
    uint8_t ApiMajor = 1;
    uint8_t ApiMinor = 44;
    uint8_t FirmwareMajor = 4;
    uint8_t FirmwareMinor = 3;
    uint8_t FirmwarePatch = 1;
    QByteArray BoardInfo;  // whole payload of command 4; a typical board when empty
    QByteArray BuildInfo = "Jul 13 202203:32:528d4f005";
    uint32_t Features = 0;
    QByteArray BoxIds = QByteArray::fromHex("0001020627");  // ARM first
    QByteArray BoxNames = "ARM;ANGLE;HORIZON;HEADFREE;BEEPER;";
    bool Armed = false;
    std::array<uint16_t, 8> Motors = {1000, 1000, 1000, 1000, 0, 0, 0, 0};
    uint16_t MinThrottle = 1070;
    uint16_t MaxThrottle = 2000;
    uint16_t MinCommand = 1000;
    uint8_t MotorCount = 4;
    uint8_t PoleCount = 14;
    bool DshotTelemetry = false;
    bool EscSensor = false;
    uint16_t Deadband3dLow = 1406;
    uint16_t Deadband3dHigh = 1514;
    uint16_t Neutral3d = 1460;
    uint8_t MotorProtocol = 6;  // as the firmware numbers it
    std::array<TFcSimEscTelemetry, 8> Telemetry{};
    uint8_t TelemetryCount = 4;  // ESC count of the telemetry replies
    // A motor bench: while disarmed, a set motor command moves the outputs of the active motors
    // (those whose output is not 0), and each motor's telemetry follows its output with a lag
    // and a little noise: RPM grows with the output above the minimum command, the battery
    // voltage sags and the current grows with it.
    bool MotorBench = false;
    uint32_t RpmPerStep = 20;        // eRPM per motor value above the minimum command
    int RpmLagMs = 30;               // time constant of the RPM's approach; 0: none
    int RpmNoise = 40;               // largest eRPM added or taken by noise
    uint16_t BatteryVoltage = 1680;  // hundredths of a volt, motors stopped
    QByteArray PassthroughReply = QByteArray(1, 4);  // reply of command 245
    // A reply payload that replaces the built one, per command.
    std::map<uint8_t, QByteArray> Payloads;
    // Commands answered with an error reply.
    std::set<uint8_t> Unsupported;
    QByteArray CliVersionLine = "Betaflight/SIMF4 4.3.1 Jul 13 2022 / 03:32:52 (8d4f005)";
    // A command line that only echoes what is typed: no answers, no prompts.
    bool CliAnswers = true;
    // Everything the command line prints goes out this long after what it answers came, in ms:
    // a busy controller, or a machine too busy to run it on time. Its reboot on "exit" waits
    // for its last answer.
    int CliLateMs = 0;
    // A reboot removes the device node this long after it starts, and brings it back this long
    // after that, in ms.
    int RebootGoneAfterMs = 200;
    int RebootBackAfterMs = 150;
    // A stall that goes on in parts, as a busy controller or a USB link does: when a stall held
    // more than one reply, only the first goes out at its end, and the controller stops again
    // until this long after it took in the second request of the stall, in ms; 0: the stall
    // ends with all it held.
    int StallAgainMs = 0;
};

// A current board as it answers: firmware 4.5.1 on API 1.46, build information followed by
// build-option ids, the spaced version line and a list of box names too long for a size byte.
TFcSimConfig ModernFcSimConfig();

// The 3D feature switched on, as a pilot does in Betaflight: its feature bit set, and the active
// motors at rest reporting the 3D neutral (1500 with DShot, Neutral3d otherwise). With DShot a
// motor value of 1000 then runs the motor in full reverse.
void SetFeature3D(TFcSimConfig& C);

enum class TFcSimFault : uint8_t {
    Drop,         // no reply
    Late,         // the reply comes Value ms late
    BadChecksum,  // the reply's checksum is off by one
    ErrorReply,   // the reply carries the error direction "!"
    Garbage,      // Value bytes of garbage instead of the reply
    OtherFirst,   // a reply to command Value comes first
    OtherAfter,   // a reply to command Value follows at once, with no pause between
    Truncate,     // only the first Value bytes of the reply go out
    OpenSize,     // the reply announces size 255 and is ended by a pause
    Vanish,       // the controller is unplugged instead of answering
    // The controller stops for Value ms before this reply, as a busy or debugged one does: what
    // comes meanwhile is taken in, and its replies go out in order, with this one, once it goes
    // on. Each reply says what it would have said at once.
    Stall,
};

class TFlightCtrlSim : public TSimPeer, private TSimLocked {
  public:
    TFlightCtrlSim();
    ~TFlightCtrlSim() override;

    void Receive(TPtyRig& Rig, const QByteArray& Bytes) override;

    // Changes the controller under the lock. A controller disarmed by the change drives its
    // motors with the last motor command it took while armed.
    template <typename TChange>
    void Configure(TChange Change) {
        std::lock_guard<std::mutex> Guard(FLock);
        Change(FConfig);
        if (!FConfig.Armed && FMotorsSetWaiting)
            DriveMotorsSet();
    }
    TFcSimConfig Config() const;

    // The next Count replies to command Cmd (any command when Cmd is 0) suffer Fault, once
    // After of them went out unharmed.
    void AddFault(TFcSimFault Fault, int Count, uint8_t Cmd = 0, int Value = 0, int After = 0);

    // Every MSP command received with a good checksum, in order.
    std::vector<uint8_t> Commands() const;
    int CommandCount(uint8_t Cmd) const;
    void ClearCommands();
    // Motor values of the last MSP_SET_MOTOR, and of every one in order, as they came; the
    // outputs take them clamped to 1000..2000, as Betaflight does.
    std::array<uint16_t, 8> MotorsSet() const;
    std::vector<std::array<uint16_t, 8>> MotorSetHistory() const;
    // The motor values of every MSP_MOTOR reply, in order (cleared with the commands).
    std::vector<std::array<uint16_t, 8>> MotorReportHistory() const;
    // A stall holds the replies back now.
    bool Stalled() const;
    bool CliActive() const;
    // Lines typed on the command line, in order.
    std::vector<QByteArray> CliLines() const;
    int Reboots() const;
    // Waits until no reboot is under way; false at the time-out.
    bool WaitRebootDone(int TimeoutMs) const;
    int BootloaderRequests() const;
    // The 4-way adapter behind the controller, and whether it has the line. Its
    // SetEscLineBaudrate(19200) plays the controller's one-wire lines to the ESCs as a real
    // controller drives them.
    TFourWayAdapterEngine& FourWay() { return FFourWay; }
    bool InPassthrough() const;
    void SetPassthrough(bool On);
    // Paces the passthrough at Baudrate bit/s, 10 bits a byte each way; 0 turns pacing off.
    void SetLineBaudrate(int Baudrate);
    // Bytes that crossed the line in passthrough, each way.
    int64_t PassthroughBytesIn() const;
    int64_t PassthroughBytesOut() const;

    // The MSP reply frame for a command and payload, as the controller builds it.
    static QByteArray Frame(uint8_t Cmd, const QByteArray& Payload, char Direction = '>');

  private:
    struct TFaultRule {
        TFcSimFault Fault;
        int Count;
        uint8_t Cmd;
        int Value;
        int After;
    };
    enum class TMspState : uint8_t { Idle, Preamble, Direction, Size, Command, Payload, Checksum };

    bool Modern() const { return FConfig.Firmware == TFcSimFirmware::Modern; }
    void TakePassthroughBytes(TPtyRig& Rig, const QByteArray& Bytes);
    void TakeMspByte(TPtyRig& Rig, uint8_t Byte);
    void TakeCliByte(TPtyRig& Rig, uint8_t Byte);
    void RunCliLine(TPtyRig& Rig);
    // Sends what the command line prints, CliLateMs and DelayMs after what it answers came.
    void CliSend(TPtyRig& Rig, const QByteArray& Bytes, int DelayMs = 0);
    void Answer(TPtyRig& Rig, uint8_t Cmd, const QByteArray& Request);
    bool Reply(uint8_t Cmd, const QByteArray& Request, QByteArray& Payload);
    void Send(TPtyRig& Rig, uint8_t Cmd, const QByteArray& Payload, char Direction);
    // Queues a reply; during a stall it waits for the stall's end, behind the replies before it.
    void SendReply(TPtyRig& Rig, const QByteArray& Bytes);
    TFaultRule* MatchFault(uint8_t Cmd);
    // The node goes RebootGoneAfterMs after AnswerDelayMs, the time the last answer takes to
    // leave.
    void StartReboot(TPtyRig& Rig, int AnswerDelayMs = 0);

    QByteArray StatusPayload() const;
    QByteArray BoardInfoPayload() const;
    QByteArray MotorConfigPayload() const;
    QByteArray AdvancedConfigPayload() const;
    // What an MSP_SET_MOTOR does to the outputs: at once when disarmed; armed, the flight
    // mixer drives the motors, and the values wait as the outputs of the disarmed controller.
    void TakeMotorsSet(const QByteArray& Request);
    // The outputs := the last motor command taken, clamped, on the bench.
    void DriveMotorsSet();
    // How far a motor's output lies from standing still, in motor values.
    int BenchSteps(int Motor) const;
    // Moves the bench's telemetry on to now.
    void AdvanceBench();
    QByteArray MotorTelemetryPayload() const;
    QByteArray EscSensorPayload() const;

    mutable std::condition_variable FRebootDone;
    TFcSimConfig FConfig;
    std::vector<TFaultRule> FFaults;
    std::vector<uint8_t> FCommands;
    std::array<uint16_t, 8> FMotorsSet{};
    // The last motor command came while armed and drives the motors once disarmed.
    bool FMotorsSetWaiting = false;
    std::vector<std::array<uint16_t, 8>> FMotorSetHistory;
    std::vector<std::array<uint16_t, 8>> FMotorReportHistory;
    std::array<double, 8> FBenchRpm{};
    double FBenchAtMs = -1;
    uint32_t FBenchNoiseSeed = 1;
    std::vector<QByteArray> FCliLines;
    std::chrono::steady_clock::time_point FStallEnd{};
    int FHeldInStall = 0;  // replies the last stall held so far

    TMspState FState = TMspState::Idle;
    uint8_t FSize = 0;
    uint8_t FCmd = 0;
    uint8_t FChecksum = 0;
    QByteArray FPayload;

    TFourWayAdapterEngine FFourWay;
    bool FPassthrough = false;
    TSimLine FLine;  // the passthrough's pace
    bool FCli = false;
    QByteArray FCliLine;
    bool FRebooting = false;
    bool FStopping = false;
    int FReboots = 0;
    int FBootloaderRequests = 0;
    std::thread FRebootThread;
};
