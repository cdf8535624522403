#pragma once

// A simulated Arduino Mega bootloader that speaks STK500 version 2 (Atmel AVR068), on the far
// side of a pseudo-terminal rig. Written from the wire format alone: every message is framed as
// 0x1B, sequence number, body size (high byte first), 0x0E, body, and the XOR of all bytes
// before; the answer repeats the sequence number and starts its body with the command code and
// a status byte. Flash is addressed in words by one load-address command, and the address moves
// on by itself with every block read or programmed. The bootloader's own area at the top of the
// flash is refused and every attempt counted. As the real Mega 2560 bootloader, it moves flash in
// 16-bit words: a flash block of an odd byte count hangs it for good (it answers nothing more).
//
// All public calls are safe from any thread; the rig's thread drives Receive.

#include "sim/avr_bootloader_sim.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

struct TStk500v2SimConfig {
    // ATmega2560 as on an Arduino Mega 2560.
    std::array<uint8_t, 3> Signature{0x1E, 0x98, 0x01};
    int FlashSize = 262144;
    int BootSize = 8192;
    int EepromSize = 4096;
    uint8_t SoftwareMajor = 2;
    uint8_t SoftwareMinor = 10;
    QByteArray SignOn = "AVRISP_2";
    // The signature bytes come back as a real SPI shift gives them (the instruction echoed one
    // byte late: 0, 0x30, 0, value); false: as some bootloaders give them (0, 0, 0, value).
    bool SpiEcho = true;
    // The chip-erase command really erases the application flash.
    bool EraseErases = true;
};

// One command the bootloader carried out, for tests that check the order of steps.
struct TStk500v2SimCommand {
    uint8_t Cmd;
    uint32_t Address;  // byte address for flash commands, as sent for the others
    int Length;        // bytes programmed or read

    bool operator==(const TStk500v2SimCommand&) const = default;
};

class TStk500v2Sim : public TAvrBootloaderSim {
  public:
    explicit TStk500v2Sim(const TStk500v2SimConfig& Config = TStk500v2SimConfig());

    void Receive(TPtyRig& Rig, const QByteArray& Bytes) override;

    std::vector<TStk500v2SimCommand> Commands() const;
    // Every frame that came in whole, as it came (checksum included).
    std::vector<QByteArray> Frames() const;

    // Fault knob: a locked chip: programming changes nothing and every flash read gives 0x00.
    void SetLocked(bool Locked);
    // A flash block of an odd byte count came: the bootloader answers nothing any more, until
    // the board is power-cycled.
    bool Hung() const;
    void PowerCycle() override;

  private:
    enum class TRxState { Start, Sequence, SizeHigh, SizeLow, Token, Body, Checksum };

    void Take(TPtyRig& Rig, uint8_t Byte);
    void FrameDone(TPtyRig& Rig);
    QByteArray Run(const QByteArray& Body);
    QByteArray RunMemoryCommand(const QByteArray& Body);
    QByteArray ProgramBlock(bool Flash, const QByteArray& Data);
    QByteArray ReadBlock(bool Flash, int Length);
    QByteArray SpiMulti(const QByteArray& Body) const;
    QByteArray ChipErase();
    void Answer(TPtyRig& Rig, const QByteArray& Body);

    TStk500v2SimConfig FConfig;

    TRxState FRxState = TRxState::Start;
    QByteArray FFrame;
    int FBodySize = 0;
    uint8_t FSequence = 0;

    uint32_t FAddress = 0;  // as last loaded and moved on: words for flash, bytes for EEPROM
    bool FLocked = false;
    bool FHung = false;
    std::vector<TStk500v2SimCommand> FCommands;
    std::vector<QByteArray> FFrames;
};

// XOR of all bytes, as the wire format's checksum.
uint8_t Stk500v2SimChecksum(const QByteArray& Bytes);
