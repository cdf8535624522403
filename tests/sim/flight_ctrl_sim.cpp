/*
 * Simulates a flight controller on the far side of the pseudo-terminal rig: MSP v1 requests
 * ('$M<', size, command, payload, XOR checksum), a command line entered with '#', a bootloader
 * request 'R', and a passthrough that hands whole chunks to a 4-way adapter until the adapter sees
 * its exit command. Receive takes the one lock, and every handler below runs under it. The MSP
 * parser checks a frame, records it, builds the payload in Reply and sends it through Send, which
 * applies the first live fault rule; SendReply then holds replies while a stall lasts. A reboot
 * runs on its own thread, which shares FLock, FRebooting and FStopping with the rest and takes the
 * device link away and back. Motor values sent while disarmed drive a bench model whose telemetry
 * moves towards them on each telemetry request.
 */
#include "sim/flight_ctrl_sim.h"

#include "sim/pty_rig.h"

#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

// Command numbers of the protocol, as the controller knows them.
constexpr uint8_t CmdApiVersion = 1;
constexpr uint8_t CmdFcVariant = 2;
constexpr uint8_t CmdFcVersion = 3;
constexpr uint8_t CmdBoardInfo = 4;
constexpr uint8_t CmdBuildInfo = 5;
constexpr uint8_t CmdFeatureConfig = 36;
// Answered like any command, then the controller reboots, so the reply leaves before the link
// goes.
constexpr uint8_t CmdReboot = 68;
constexpr uint8_t CmdDataflashSummary = 70;
constexpr uint8_t CmdDataflashRead = 71;
constexpr uint8_t CmdAdvancedConfig = 90;
constexpr uint8_t CmdStatus = 101;
constexpr uint8_t CmdMotor = 104;
constexpr uint8_t CmdMisc = 114;
constexpr uint8_t CmdBoxNames = 116;
constexpr uint8_t CmdBoxIds = 119;
constexpr uint8_t CmdMotor3dConfig = 124;
constexpr uint8_t CmdRcDeadband = 125;
constexpr uint8_t CmdMotorConfig = 131;
constexpr uint8_t CmdEscSensorData = 134;
constexpr uint8_t CmdMotorTelemetry = 139;
constexpr uint8_t CmdSetMotor = 214;
// A known reply of exactly one nonzero byte switches the line over to the 4-way adapter.
constexpr uint8_t CmdSetPassthrough = 245;

// Only recognised while the MSP parser is idle between frames.
constexpr char CliEnter = '#';
// The 4-way command that hands the line back to MSP.
constexpr uint8_t FourWayExit = 0x34;
// A modern controller reboots on it; any other answers with an empty set-motor frame instead.
constexpr char BootloaderRequest = 'R';
// Size byte of a reply whose payload runs until the controller pauses, and of a reply whose
// 16-bit length follows the command.
constexpr uint8_t OpenSize = 255;
// Betaflight keeps a motor value it is sent within this range.
constexpr uint16_t MotorValueLowest = 1000;
constexpr uint16_t MotorValueHighest = 2000;
// The feature bit of 3D mode, the first motor protocol that is DShot as the firmware numbers
// them, and the value at which a DShot motor stands still in 3D mode.
constexpr uint32_t Feature3D = 1u << 12;
// Compared with >=, so every protocol number from 5 up takes the DShot neutral.
constexpr uint8_t FirstDshotProtocol = 5;
constexpr uint16_t DshotNeutral3d = 1500;

// Modern firmware's command line answers this long after the last byte it received (100 to
// 130 ms on real boards), in ms.
constexpr int ModernPromptDelayMs = 130;

void PutU8(QByteArray& Bytes, uint8_t Value) {
    Bytes.append(static_cast<char>(Value));
}

// Little-endian, as every multi-byte value of the protocol.
void PutU16(QByteArray& Bytes, uint16_t Value) {
    PutU8(Bytes, static_cast<uint8_t>(Value));
    PutU8(Bytes, static_cast<uint8_t>(Value >> 8));
}

// Low half first, so 0x12345678 is written as 78 56 34 12.
void PutU32(QByteArray& Bytes, uint32_t Value) {
    PutU16(Bytes, static_cast<uint16_t>(Value));
    PutU16(Bytes, static_cast<uint16_t>(Value >> 16));
}

// One length byte, then the text with no terminating zero.
void PutText(QByteArray& Bytes, const QByteArray& Text) {
    PutU8(Bytes, static_cast<uint8_t>(Text.size()));
    Bytes.append(Text);
}

// The MSP v1 checksum; an empty array gives 0.
uint8_t Xor(const QByteArray& Bytes) {
    uint8_t Sum = 0;
    for (const char Byte : Bytes)
        Sum ^= static_cast<uint8_t>(Byte);
    return Sum;
}

}  // namespace

// Starts from the defaults of TFcSimConfig, so every field not set here keeps its default, the
// firmware major among them.
TFcSimConfig ModernFcSimConfig() {
    TFcSimConfig C;
    C.Firmware = TFcSimFirmware::Modern;
    C.ApiMinor = 46;
    C.FirmwareMinor = 5;
    C.FirmwarePatch = 1;
    // Date, time, the 7-character revision, then 16-bit build-option ids and no zero byte.
    C.BuildInfo = QByteArray("Nov  8 202412:00:0077d01ba");
    // The text before this is 26 bytes (11 of date, 8 of time, 7 of revision); the five ids add 10
    // more, little-endian, for 36 in all.
    for (const uint16_t Option : {16386, 16420, 16433, 16455, 16480})
        PutU16(C.BuildInfo, Option);
    C.CliVersionLine =
        "Betaflight / STM32F405 (S405) 4.5.1 Nov  8 2024 / 12:00:00 (77d01ba3b) "
        "MSP API: 1.46";
    C.BoxNames =
        "ARM;ANGLE;HORIZON;ALTHOLD;HEADFREE;FAILSAFE;AIR MODE;ANTI GRAVITY;DISABLE 3D;"
        "FPV ANGLE MIX;BLACKBOX;BLACKBOX ERASE;CAMERA CONTROL 1;CAMERA CONTROL 2;"
        "CAMERA CONTROL 3;FLIP OVER AFTER CRASH;PREARM;BEEP GPS SATELLITE COUNT;"
        "VTX PIT MODE;PARALYZE;USER1;USER2;USER3;USER4;PID AUDIO;ACRO TRAINER;"
        "VTX CONTROL DISABLE;LAUNCH CONTROL;MSP OVERRIDE;STICK COMMANDS DISABLE;BEEPER MUTE;";
    return C;
}

// Motors at 0 count as absent and stay 0; each other motor moves to the standstill value of the
// current protocol, so call it after MotorProtocol and Neutral3d are set.
void SetFeature3D(TFcSimConfig& C) {
    C.Features |= Feature3D;
    const uint16_t Neutral = C.MotorProtocol >= FirstDshotProtocol ? DshotNeutral3d : C.Neutral3d;
    for (uint16_t& Motor : C.Motors)
        if (Motor != 0)
            Motor = Neutral;
}

TFlightCtrlSim::TFlightCtrlSim() = default;

// FStopping wakes the reboot thread's waits early: stopped before the link is removed, it removes
// nothing; stopped during the second wait, it still puts the link back. The join then cannot hang
// for the full reboot time.
TFlightCtrlSim::~TFlightCtrlSim() {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        FStopping = true;
    }
    FRebootDone.notify_all();
    if (FRebootThread.joinable())
        FRebootThread.join();
}

TFcSimConfig TFlightCtrlSim::Config() const {
    return Locked(FConfig);
}

// Rules stay in the order they were added; MatchFault uses the first live rule that fits, and Cmd
// 0 fits every command.
void TFlightCtrlSim::AddFault(TFcSimFault Fault, int Count, uint8_t Cmd, int Value, int After) {
    std::lock_guard<std::mutex> Guard(FLock);
    FFaults.push_back({Fault, Count, Cmd, Value, After});
}

std::vector<uint8_t> TFlightCtrlSim::Commands() const {
    return Locked(FCommands);
}

// Only frames whose checksum matched are recorded, so a frame with a bad checksum is never
// counted.
int TFlightCtrlSim::CommandCount(uint8_t Cmd) const {
    std::lock_guard<std::mutex> Guard(FLock);
    return static_cast<int>(std::count(FCommands.begin(), FCommands.end(), Cmd));
}

// The last values set in FMotorsSet are kept; only the records are cleared.
void TFlightCtrlSim::ClearCommands() {
    std::lock_guard<std::mutex> Guard(FLock);
    FCommands.clear();
    FMotorSetHistory.clear();
    FMotorReportHistory.clear();
}

std::array<uint16_t, 8> TFlightCtrlSim::MotorsSet() const {
    return Locked(FMotorsSet);
}

std::vector<std::array<uint16_t, 8>> TFlightCtrlSim::MotorSetHistory() const {
    return Locked(FMotorSetHistory);
}

std::vector<std::array<uint16_t, 8>> TFlightCtrlSim::MotorReportHistory() const {
    return Locked(FMotorReportHistory);
}

// True while the hold time started by a Stall fault (and any extension of it) has not run out.
bool TFlightCtrlSim::Stalled() const {
    return std::chrono::steady_clock::now() < Locked(FStallEnd);
}

bool TFlightCtrlSim::CliActive() const {
    return Locked(FCli);
}

std::vector<QByteArray> TFlightCtrlSim::CliLines() const {
    return Locked(FCliLines);
}

int TFlightCtrlSim::Reboots() const {
    return Locked(FReboots);
}

// Returns at once with true when no reboot is under way; otherwise waits until the reboot thread
// clears FRebooting, and returns false on timeout.
bool TFlightCtrlSim::WaitRebootDone(int TimeoutMs) const {
    std::unique_lock<std::mutex> Guard(FLock);
    return FRebootDone.wait_for(Guard, std::chrono::milliseconds(TimeoutMs),
                                [&] { return !FRebooting; });
}

int TFlightCtrlSim::BootloaderRequests() const {
    return Locked(FBootloaderRequests);
}

// Layout: '$M', direction, size, command, a 16-bit length only when the size byte is 255, payload,
// then the XOR of everything from the size byte on. A 300-byte payload gives size 255, then 2C 01
// before the payload.
QByteArray TFlightCtrlSim::Frame(uint8_t Cmd, const QByteArray& Payload, char Direction) {
    QByteArray Bytes("$M");
    Bytes.append(Direction);
    const bool Long = Payload.size() >= OpenSize;
    PutU8(Bytes, Long ? OpenSize : static_cast<uint8_t>(Payload.size()));
    PutU8(Bytes, Cmd);
    if (Long)
        PutU16(Bytes, static_cast<uint16_t>(Payload.size()));
    Bytes.append(Payload);
    PutU8(Bytes, Xor(Bytes.mid(3)));
    return Bytes;
}

bool TFlightCtrlSim::InPassthrough() const {
    return Locked(FPassthrough);
}

void TFlightCtrlSim::SetPassthrough(bool On) {
    std::lock_guard<std::mutex> Guard(FLock);
    FPassthrough = On;
}

// Passthrough is checked once per chunk, so bytes that follow a passthrough request in the same
// chunk still go to the MSP parser or the command line.
void TFlightCtrlSim::Receive(TPtyRig& Rig, const QByteArray& Bytes) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FPassthrough && !FRebooting) {
        TakePassthroughBytes(Rig, Bytes);
        return;
    }
    for (const char Byte : Bytes) {
        // StartReboot sets FRebooting at once, so the rest of a chunk that asked for a reboot is
        // dropped, like every byte that arrives until the thread ends.
        if (FRebooting)
            return;
        if (FCli)
            TakeCliByte(Rig, static_cast<uint8_t>(Byte));
        else
            TakeMspByte(Rig, static_cast<uint8_t>(Byte));
    }
}

// The adapter answers on the controller's line; its exit command ends the passthrough.
void TFlightCtrlSim::TakePassthroughBytes(TPtyRig& Rig, const QByteArray& Bytes) {
    // Taken before processing so that only the commands this chunk added are searched for the exit
    // command.
    const std::size_t Before = FFourWay.Commands().size();
    const TFourWayOutput Out = FFourWay.Process(Bytes);
    // The adapter is unplugged: nothing is answered and the chunk is not counted on the line.
    if (Out.Vanish) {
        Rig.Unplug();
        return;
    }
    FLine.Arrive(Bytes.size());
    FLine.Answer(Rig, Out.Bytes, Out.DelayMs);
    const std::vector<TFourWaySimCommand> Commands = FFourWay.Commands();
    for (std::size_t Index = Before; Index < Commands.size(); ++Index)
        if (Commands[Index].Cmd == FourWayExit)
            FPassthrough = false;
}

void TFlightCtrlSim::TakeMspByte(TPtyRig& Rig, uint8_t Byte) {
    switch (FState) {
        // Any other byte while idle is ignored, so noise between frames is skipped.
        case TMspState::Idle:
            if (Byte == '$') {
                FState = TMspState::Preamble;
            } else if (Byte == CliEnter) {
                FCli = true;
                FCliLine.clear();
                CliSend(Rig, "\r\nEntering CLI Mode, type 'exit' to return, or 'help'\r\n\r\n# ",
                        Modern() ? ModernPromptDelayMs : 0);
            } else if (Byte == BootloaderRequest) {
                ++FBootloaderRequests;
                if (Modern())
                    StartReboot(Rig);
                else
                    Rig.Send(Frame(CmdSetMotor, QByteArray()));
            }
            return;
        case TMspState::Preamble:
            FState = Byte == 'M' ? TMspState::Direction : TMspState::Idle;
            return;
        case TMspState::Direction:
            // Only requests are taken; a reply or error direction drops the frame back to idle.
            FState = Byte == '<' ? TMspState::Size : TMspState::Idle;
            return;
        case TMspState::Size:
            // The checksum starts with the size byte, as Frame computes it over everything from
            // there on.
            FSize = Byte;
            FChecksum = Byte;
            FState = TMspState::Command;
            return;
        case TMspState::Command:
            FCmd = Byte;
            FChecksum ^= Byte;
            FPayload.clear();
            // A frame with no payload goes straight to its checksum.
            FState = FSize == 0 ? TMspState::Checksum : TMspState::Payload;
            return;
        case TMspState::Payload:
            FPayload.append(static_cast<char>(Byte));
            FChecksum ^= Byte;
            if (FPayload.size() == FSize)
                FState = TMspState::Checksum;
            return;
        case TMspState::Checksum:
            FState = TMspState::Idle;
            // A frame with a wrong checksum is not answered at all.
            if (Byte == FChecksum) {
                FCommands.push_back(FCmd);
                Answer(Rig, FCmd, FPayload);
            }
            return;
    }
}

// Each character is echoed as it comes. A line of "version\r\n" runs on the '\r'; the '\n' then
// finds an empty line and sends nothing, while a lone '\r' on an empty line gets a fresh prompt
// only when CliAnswers is set.
void TFlightCtrlSim::TakeCliByte(TPtyRig& Rig, uint8_t Byte) {
    if (Byte == '\r' || Byte == '\n') {
        if (!FCliLine.isEmpty())
            RunCliLine(Rig);
        else if (Byte == '\r' && FConfig.CliAnswers)
            CliSend(Rig, "\r\n# ");
        return;
    }
    FCliLine.append(static_cast<char>(Byte));
    CliSend(Rig, QByteArray(1, static_cast<char>(Byte)));
}

// Every command-line answer is late by CliLateMs on top of its own delay.
void TFlightCtrlSim::CliSend(TPtyRig& Rig, const QByteArray& Bytes, int DelayMs) {
    Rig.SendAfter(Bytes, FConfig.CliLateMs + DelayMs);
}

// The line is trimmed and recorded before CliAnswers is checked, so a silent command line still
// logs what it was sent.
void TFlightCtrlSim::RunCliLine(TPtyRig& Rig) {
    const QByteArray Line = FCliLine.trimmed();
    FCliLine.clear();
    FCliLines.push_back(Line);
    if (!FConfig.CliAnswers)
        return;
    if (Line == "version") {
        CliSend(Rig, "\r\n# " + FConfig.CliVersionLine + "\r\n\r\n# ");
    } else if (Line == "exit") {
        CliSend(Rig, "\r\n# leaving CLI mode, unsaved changes lost\r\n\r\nRebooting");
        FCli = false;
        // The reboot counts from CliLateMs, so the link goes only after the late goodbye has been
        // sent.
        StartReboot(Rig, FConfig.CliLateMs);
    } else {
        CliSend(Rig, "\r\nUnknown command, try 'help'\r\n# ");
    }
}

// An unknown command gets an error frame with an empty payload, since Reply leaves the payload
// empty whenever it returns false.
void TFlightCtrlSim::Answer(TPtyRig& Rig, uint8_t Cmd, const QByteArray& Request) {
    QByteArray Payload;
    const bool Known = Reply(Cmd, Request, Payload);
    Send(Rig, Cmd, Payload, Known ? '>' : '!');
    if (Cmd == CmdReboot)
        StartReboot(Rig);
    if (Known && Cmd == CmdSetPassthrough && Payload.size() == 1 && Payload[0] != 0)
        FPassthrough = true;
}

// Builds the reply payload; false for a command the controller does not know.
bool TFlightCtrlSim::Reply(uint8_t Cmd, const QByteArray& Request, QByteArray& Payload) {
    const TFcSimConfig& C = FConfig;
    if (C.Unsupported.count(Cmd))
        return false;
    if (Cmd == CmdSetMotor)
        TakeMotorsSet(Request);
    if (Cmd == CmdMotor)
        FMotorReportHistory.push_back(C.Motors);
    if (C.MotorBench && (Cmd == CmdMotorTelemetry || Cmd == CmdEscSensorData))
        AdvanceBench();
    if (const auto Fixed = C.Payloads.find(Cmd); Fixed != C.Payloads.end()) {
        Payload = Fixed->second;
        return true;
    }
    switch (Cmd) {
        case CmdApiVersion:
            PutU8(Payload, C.MspProtocol);
            PutU8(Payload, C.ApiMajor);
            PutU8(Payload, C.ApiMinor);
            return true;
        case CmdFcVariant:
            Payload = C.Variant;
            return true;
        case CmdFcVersion:
            PutU8(Payload, C.FirmwareMajor);
            PutU8(Payload, C.FirmwareMinor);
            PutU8(Payload, C.FirmwarePatch);
            if (Modern())
                PutText(Payload, QByteArray::number(C.FirmwareMajor) + '.' +
                                     QByteArray::number(C.FirmwareMinor) + '.' +
                                     QByteArray::number(C.FirmwarePatch));
            return true;
        case CmdBoardInfo:
            Payload = BoardInfoPayload();
            return true;
        case CmdBuildInfo:
            Payload = C.BuildInfo;
            return true;
        case CmdFeatureConfig:
            PutU32(Payload, C.Features);
            return true;
        case CmdReboot:
            PutU8(Payload, Request.isEmpty() ? 0 : static_cast<uint8_t>(Request[0]));
            return true;
        case CmdDataflashSummary:
            PutU8(Payload, 3);                 // ready and supported
            PutU32(Payload, 128);              // sectors
            PutU32(Payload, 8 * 1024 * 1024);  // total size
            PutU32(Payload, 4096);             // used size
            return true;
        case CmdDataflashRead: {
            // Bytes 4 and 5 of the request are the length, little-endian, capped at 128. A request
            // of 6 bytes ending 00 01 asks for 256 and gets its first 4 bytes back followed by 128
            // bytes of 0xA5; a shorter request gets only what it has of those 4 bytes.
            const uint16_t Length = Request.size() >= 6 ? static_cast<uint8_t>(Request[4]) |
                                                              static_cast<uint8_t>(Request[5]) << 8
                                                        : 0;
            Payload = Request.left(4);
            Payload.append(QByteArray(std::min<int>(Length, 128), '\xA5'));
            return true;
        }
        case CmdAdvancedConfig:
            Payload = AdvancedConfigPayload();
            return true;
        case CmdStatus:
            Payload = StatusPayload();
            return true;
        case CmdMotor:
            for (const uint16_t Value : C.Motors)
                PutU16(Payload, Value);
            return true;
        case CmdMisc:
            PutU16(Payload, 1500);  // mid rc
            PutU16(Payload, C.MinThrottle);
            PutU16(Payload, C.MaxThrottle);
            PutU16(Payload, C.MinCommand);
            PutU16(Payload, 1000);  // failsafe throttle
            PutU8(Payload, 0);      // GPS provider, baud rate, SBAS mode
            PutU8(Payload, 0);
            PutU8(Payload, 0);
            PutU8(Payload, 1);    // current meter output
            PutU8(Payload, 0);    // RSSI channel
            PutU8(Payload, 0);    // unused
            PutU16(Payload, 0);   // magnetic declination
            PutU8(Payload, 110);  // battery scale, cell voltages min, max, warning
            PutU8(Payload, 33);
            PutU8(Payload, 43);
            PutU8(Payload, 35);
            return true;
        case CmdBoxNames:
            Payload = C.BoxNames;
            return true;
        case CmdBoxIds:
            Payload = C.BoxIds;
            return true;
        case CmdMotor3dConfig:
            PutU16(Payload, C.Deadband3dLow);
            PutU16(Payload, C.Deadband3dHigh);
            PutU16(Payload, C.Neutral3d);
            return true;
        case CmdRcDeadband:
            PutU8(Payload, 0);
            PutU8(Payload, 0);
            PutU8(Payload, 40);
            PutU16(Payload, 50);
            return true;
        case CmdMotorConfig:
            Payload = MotorConfigPayload();
            return true;
        case CmdEscSensorData:
            Payload = EscSensorPayload();
            return true;
        case CmdMotorTelemetry:
            Payload = MotorTelemetryPayload();
            return true;
        case CmdSetMotor:
            return true;
        case CmdSetPassthrough:
            Payload = C.PassthroughReply;
            return true;
        default:
            return false;
    }
}

// The armed flag's bit is the position of the first zero byte in BoxIds (box id 0). BoxIds
// beginning with 0 gives bit 0; with no zero byte, or one at position 32 or beyond, no flag is
// set.
QByteArray TFlightCtrlSim::StatusPayload() const {
    uint32_t Flags = 0;
    const qsizetype ArmBit = FConfig.BoxIds.indexOf('\0');
    if (FConfig.Armed && ArmBit >= 0 && ArmBit < 32)
        Flags |= 1u << ArmBit;
    QByteArray Payload;
    PutU16(Payload, 125);   // cycle time
    PutU16(Payload, 0);     // I2C errors
    PutU16(Payload, 0x23);  // sensors
    PutU32(Payload, Flags);
    PutU8(Payload, 0);    // profile
    PutU16(Payload, 12);  // system load
    return Payload;
}

QByteArray TFlightCtrlSim::BoardInfoPayload() const {
    if (!FConfig.BoardInfo.isEmpty())
        return FConfig.BoardInfo;
    QByteArray Payload("S405");
    PutU16(Payload, 0);    // hardware revision
    PutU8(Payload, 2);     // OSD on the controller
    PutU8(Payload, 0x05);  // VCP, unified
    PutText(Payload, "SIMF4");
    PutText(Payload, "SIMBOARD");
    PutText(Payload, "SIMU");
    Payload.append(QByteArray(32, '\0'));  // signature
    PutU8(Payload, 1);                     // MCU type
    return Payload;
}

// The four extra bytes go only to API 1.42 and above: 1.46 gives 146, which passes, and 1.41 gives
// 141, which does not.
QByteArray TFlightCtrlSim::MotorConfigPayload() const {
    const TFcSimConfig& C = FConfig;
    QByteArray Payload;
    PutU16(Payload, C.MinThrottle);
    PutU16(Payload, C.MaxThrottle);
    PutU16(Payload, C.MinCommand);
    if (C.ApiMajor * 100 + C.ApiMinor >= 142) {
        PutU8(Payload, C.MotorCount);
        PutU8(Payload, C.PoleCount);
        PutU8(Payload, C.DshotTelemetry ? 1 : 0);
        PutU8(Payload, C.EscSensor ? 1 : 0);
    }
    return Payload;
}

QByteArray TFlightCtrlSim::AdvancedConfigPayload() const {
    QByteArray Payload;
    PutU8(Payload, 1);  // gyro sync denominator
    PutU8(Payload, 2);  // PID process denominator
    PutU8(Payload, 0);  // unsynced PWM
    PutU8(Payload, FConfig.MotorProtocol);
    PutU16(Payload, 480);  // PWM rate
    PutU16(Payload, 550);  // digital idle offset
    PutU8(Payload, 0);     // 32 kHz gyro
    PutU8(Payload, 0);     // PWM inversion
    PutU8(Payload, 0);     // gyro to use
    PutU8(Payload, 0);     // high FSR
    PutU8(Payload, 48);    // calibration threshold
    PutU16(Payload, 125);  // calibration duration
    PutU16(Payload, 0);    // yaw offset
    PutU8(Payload, 0);     // overflow check
    PutU8(Payload, 0);     // debug mode
    PutU8(Payload, 4);     // debug values
    return Payload;
}

// Betaflight keeps every MSP_SET_MOTOR as the outputs of the disarmed controller, armed or not.
void TFlightCtrlSim::TakeMotorsSet(const QByteArray& Request) {
    // Up to eight little-endian pairs are read; a trailing odd byte is ignored, and motors beyond
    // the request keep their previous values.
    for (int Motor = 0; Motor < 8 && 2 * Motor + 1 < Request.size(); ++Motor)
        FMotorsSet[Motor] = static_cast<uint8_t>(Request[2 * Motor]) |
                            static_cast<uint8_t>(Request[2 * Motor + 1]) << 8;
    FMotorSetHistory.push_back(FMotorsSet);
    // While armed the values wait, flagged, and do not drive the motors.
    FMotorsSetWaiting = FConfig.Armed;
    if (!FConfig.Armed)
        DriveMotorsSet();
}

// Betaflight clamps each value (a value never set, 0, becomes 1000: full reverse in 3D mode).
void TFlightCtrlSim::DriveMotorsSet() {
    // Does nothing more without the bench. Only motors that are nonzero in the config are driven;
    // with the clamp, 0 becomes 1000 and 2100 becomes 2000.
    FMotorsSetWaiting = false;
    if (!FConfig.MotorBench)
        return;
    for (int Motor = 0; Motor < 8; ++Motor)
        if (FConfig.Motors[Motor] != 0)
            FConfig.Motors[Motor] =
                std::clamp(FMotorsSet[Motor], MotorValueLowest, MotorValueHighest);
}

// In 3D mode a motor stands still at the neutral and turns either way from it.
int TFlightCtrlSim::BenchSteps(int Motor) const {
    // A motor at 0 is absent. Outside 3D mode, 1200 with MinCommand 1000 gives 200 steps; in 3D
    // mode with DShot, 1300 gives |1300 - 1500| = 200.
    const int Value = FConfig.Motors[Motor];
    if (Value == 0)
        return 0;
    if (!(FConfig.Features & Feature3D))
        return std::max(Value - FConfig.MinCommand, 0);
    const int Neutral =
        FConfig.MotorProtocol >= FirstDshotProtocol ? DshotNeutral3d : FConfig.Neutral3d;
    return std::abs(Value - Neutral);
}

// Called once per telemetry request, so the simulated time passes between requests, not on a
// timer.
void TFlightCtrlSim::AdvanceBench() {
    using namespace std::chrono;
    const double Now =
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count() / 1000.0;
    // The first call sees no elapsed time, so Approach is 0 and the speed does not move, unless
    // RpmLagMs is 0 or less, which makes it jump to target every time.
    const double Elapsed = FBenchAtMs < 0 ? 0.0 : Now - FBenchAtMs;
    FBenchAtMs = Now;
    // After one lag time Approach is about 0.63: with a target of 10000 from 0, the speed reaches
    // about 6321.
    const double Approach =
        FConfig.RpmLagMs <= 0 ? 1.0 : 1.0 - std::exp(-Elapsed / FConfig.RpmLagMs);
    double Load = 0;
    for (int Motor = 0; Motor < 8; ++Motor) {
        const int Steps = BenchSteps(Motor);
        const double Target = static_cast<double>(Steps) * FConfig.RpmPerStep;
        FBenchRpm[Motor] += (Target - FBenchRpm[Motor]) * Approach;
        // A small linear congruential generator: the same noise on every run.
        FBenchNoiseSeed = FBenchNoiseSeed * 1103515245u + 12345u;
        // Uniform in [-RpmNoise, RpmNoise]; a stopped motor gets none, and the speed is floored at
        // 0.
        const int Noise =
            Steps == 0 ? 0
                       : static_cast<int>((FBenchNoiseSeed >> 16) % (2 * FConfig.RpmNoise + 1)) -
                             FConfig.RpmNoise;
        TFcSimEscTelemetry& T = FConfig.Telemetry[Motor];
        T.Rpm = static_cast<uint32_t>(std::max(FBenchRpm[Motor] + Noise, 0.0));
        // Current is twice the steps and the temperature rises one degree per 50 steps (integer
        // division): 200 steps give 400 and 29.
        T.Current = static_cast<uint16_t>(Steps * 2);
        T.Temperature = static_cast<uint8_t>(25 + Steps / 50);
        Load += Steps;
    }
    // All eight entries get the same voltage, the battery less Load/20: two motors at 200 steps
    // drop it by 20, floored at 0.
    for (TFcSimEscTelemetry& T : FConfig.Telemetry)
        T.Voltage = static_cast<uint16_t>(std::max(FConfig.BatteryVoltage - Load / 20, 0.0));
}

QByteArray TFlightCtrlSim::MotorTelemetryPayload() const {
    QByteArray Payload;
    // The count byte is TelemetryCount as set, even above 8, while at most 8 records of 13 bytes
    // follow.
    PutU8(Payload, FConfig.TelemetryCount);
    for (int Esc = 0; Esc < std::min<int>(FConfig.TelemetryCount, 8); ++Esc) {
        const TFcSimEscTelemetry& T = FConfig.Telemetry[Esc];
        PutU32(Payload, T.Rpm);
        PutU16(Payload, T.InvalidPercent);
        PutU8(Payload, T.Temperature);
        PutU16(Payload, T.Voltage);
        PutU16(Payload, T.Current);
        PutU16(Payload, T.Consumption);
    }
    return Payload;
}

QByteArray TFlightCtrlSim::EscSensorPayload() const {
    QByteArray Payload;
    PutU8(Payload, FConfig.TelemetryCount);
    for (int Esc = 0; Esc < std::min<int>(FConfig.TelemetryCount, 8); ++Esc) {
        const TFcSimEscTelemetry& T = FConfig.Telemetry[Esc];
        PutU8(Payload, T.Temperature);
        // Three bytes a record; the speed is sent in hundreds, so 12345 becomes 123.
        PutU16(Payload, static_cast<uint16_t>(T.Rpm / 100));  // hundreds of eRPM
    }
    return Payload;
}

// A rule that fits but still has After left uses one up and lets the search go on, so a later rule
// can act on this same reply.
TFlightCtrlSim::TFaultRule* TFlightCtrlSim::MatchFault(uint8_t Cmd) {
    for (TFaultRule& Rule : FFaults) {
        if (Rule.Count <= 0 || (Rule.Cmd != 0 && Rule.Cmd != Cmd))
            continue;
        if (Rule.After > 0) {
            --Rule.After;
            continue;
        }
        return &Rule;
    }
    return nullptr;
}

void TFlightCtrlSim::Send(TPtyRig& Rig, uint8_t Cmd, const QByteArray& Payload, char Direction) {
    QByteArray Bytes = Frame(Cmd, Payload, Direction);
    TFaultRule* Rule = MatchFault(Cmd);
    if (!Rule) {
        SendReply(Rig, Bytes);
        return;
    }
    // Drop, Late and Vanish return before SendReply, so a late reply is not held by a stall.
    --Rule->Count;
    switch (Rule->Fault) {
        case TFcSimFault::Drop:
            return;
        case TFcSimFault::Late:
            Rig.Send(Bytes, Rule->Value);
            return;
        case TFcSimFault::BadChecksum:
            // Adding 1 to the checksum byte wraps, so the frame is always wrong by one.
            Bytes.back() = static_cast<char>(Bytes.back() + 1);
            break;
        case TFcSimFault::ErrorReply:
            Bytes = Frame(Cmd, Payload, '!');
            break;
        case TFcSimFault::Garbage:
            Bytes = QByteArray(Rule->Value, '\x5A');
            break;
        case TFcSimFault::OtherFirst:
            // An unrelated frame with three 0x01 bytes goes first, then the real reply after the
            // switch.
            SendReply(Rig, Frame(static_cast<uint8_t>(Rule->Value), QByteArray(3, '\x01')));
            break;
        case TFcSimFault::OtherAfter:
            Bytes.append(Frame(static_cast<uint8_t>(Rule->Value), QByteArray(3, '\x01')));
            break;
        case TFcSimFault::Truncate:
            Bytes = Bytes.left(Rule->Value);
            break;
        case TFcSimFault::OpenSize:
            // The checksum is recomputed over the size byte up to the old checksum, so the frame
            // is well formed yet claims a long or open payload.
            Bytes[3] = static_cast<char>(OpenSize);
            Bytes.back() = static_cast<char>(Xor(Bytes.mid(3, Bytes.size() - 4)));
            break;
        case TFcSimFault::Vanish:
            Rig.Unplug();
            return;
        case TFcSimFault::Stall:
            // The reply that struck the rule is itself held by SendReply until the stall ends.
            FStallEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(Rule->Value);
            FHeldInStall = 0;
            break;
    }
    SendReply(Rig, Bytes);
}

// While a stall lasts every reply is held until its end. The second reply held extends the end to
// at least StallAgainMs from now: a 500 ms stall and StallAgainMs 800, with a second reply 100 ms
// in, end at 900 ms and hold that reply 800 ms.
void TFlightCtrlSim::SendReply(TPtyRig& Rig, const QByteArray& Bytes) {
    using namespace std::chrono;
    const steady_clock::time_point Now = steady_clock::now();
    if (FStallEnd > Now && ++FHeldInStall == 2 && FConfig.StallAgainMs > 0)
        FStallEnd = std::max(FStallEnd, Now + milliseconds(FConfig.StallAgainMs));
    const auto Held = duration_cast<milliseconds>(FStallEnd - Now).count();
    if (Held > 0)
        Rig.SendAfter(Bytes, static_cast<int>(Held));
    else
        Rig.Send(Bytes);
}

// Called with the lock held. The node goes after the answer has had time to leave, and comes
// back once the controller has restarted.
void TFlightCtrlSim::StartReboot(TPtyRig& Rig, int AnswerDelayMs) {
    // Each reboot runs on one thread object; the previous one must be joined before it is
    // replaced.
    if (FRebootThread.joinable())
        FRebootThread.join();
    FRebooting = true;
    FState = TMspState::Idle;
    const QByteArray Link = QFile::encodeName(Rig.DevicePath());
    const QByteArray Node = QFile::encodeName(Rig.SlavePath());
    const int GoneAfterMs = AnswerDelayMs + FConfig.RebootGoneAfterMs;
    const int BackAfterMs = FConfig.RebootBackAfterMs;
    // The paths are copied into the thread. wait_for releases FLock while waiting, so Receive
    // keeps running and drops bytes; the link is removed after GoneAfterMs and pointed at the node
    // again BackAfterMs later.
    FRebootThread = std::thread([this, Link, Node, GoneAfterMs, BackAfterMs] {
        std::unique_lock<std::mutex> Guard(FLock);
        const auto Stopping = [this] { return FStopping; };
        if (!FRebootDone.wait_for(Guard, std::chrono::milliseconds(GoneAfterMs), Stopping)) {
            unlink(Link.constData());
            FRebootDone.wait_for(Guard, std::chrono::milliseconds(BackAfterMs), Stopping);
            [[maybe_unused]] const int Ignored = symlink(Node.constData(), Link.constData());
        }
        // Whatever the controller was doing, it comes back idle with MSP parsing, no command line
        // and no passthrough.
        FCli = false;
        FCliLine.clear();
        FPassthrough = false;
        FState = TMspState::Idle;
        ++FReboots;
        FRebooting = false;
        FRebootDone.notify_all();
    });
}

// The paced line is used only for passthrough bytes; MSP and command-line replies are not paced.
void TFlightCtrlSim::SetLineBaudrate(int Baudrate) {
    std::lock_guard<std::mutex> Guard(FLock);
    FLine.SetBaudrate(Baudrate);
}

// Counts only bytes that reached the 4-way adapter; MSP and command-line traffic is not included.
int64_t TFlightCtrlSim::PassthroughBytesIn() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FLine.BytesIn();
}

int64_t TFlightCtrlSim::PassthroughBytesOut() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FLine.BytesOut();
}
