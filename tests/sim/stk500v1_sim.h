#pragma once

// A simulated Arduino bootloader that speaks STK500 version 1 (Atmel AVR061), on the far side of
// a pseudo-terminal rig. Written from the wire format alone: a command byte, its arguments and
// the end-of-command byte 0x20; answers open with 0x14 (in sync) and end with 0x10 (OK); flash
// is addressed in 16-bit words, EEPROM in bytes. The bootloader keeps its own area at the top of
// the flash and refuses (and counts) every page that would reach into it.
//
// All public calls are safe from any thread; the rig's thread drives Receive.

#include "sim/avr_bootloader_sim.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

struct TStk500v1SimConfig {
    // ATmega328P as on an Arduino Nano or Uno.
    std::array<uint8_t, 3> Signature{0x1E, 0x95, 0x0F};
    int FlashSize = 32768;
    int BootSize = 2048;
    int EepromSize = 1024;
    uint8_t HardwareVersion = 2;
    uint8_t SoftwareMajor = 4;
    uint8_t SoftwareMinor = 4;
    // Empty: the sign-on is answered as optiboot does, with in-sync and OK and nothing between.
    QByteArray SignOn = "AVR STK";
};

// One command the bootloader carried out, for tests that check the order of steps.
struct TStk500v1SimCommand {
    uint8_t Cmd;
    uint32_t Address;  // byte address of the memory the command works on
    int Length;        // bytes programmed or read
    char MemType;      // 'F' or 'E' for page commands, 0 otherwise

    bool operator==(const TStk500v1SimCommand&) const = default;
};

class TStk500v1Sim : public TAvrBootloaderSim {
  public:
    explicit TStk500v1Sim(const TStk500v1SimConfig& Config = TStk500v1SimConfig());

    void Receive(TPtyRig& Rig, const QByteArray& Bytes) override;

    bool InProgMode() const;
    std::vector<TStk500v1SimCommand> Commands() const;

    // Fault knobs. The board runs its application instead of the bootloader: it answers nothing.
    void SetSilent(bool Silent);
    // Flash cell that keeps its old value whatever is programmed (a worn cell).
    void SetStuckCell(uint32_t Address);

  private:
    void Feed(TPtyRig& Rig);
    // Bytes a complete command starting at FIn[0] takes; 0 while not yet known.
    int CommandLength() const;
    QByteArray Run(const QByteArray& Command);
    QByteArray RunPageCommand(const QByteArray& Command);
    QByteArray ProgramPage(char MemType, const QByteArray& Data);
    QByteArray ReadPageOf(char MemType, int Length);
    void Answer(TPtyRig& Rig, uint8_t Cmd, const QByteArray& Reply);
    QByteArray& Memory(char MemType);

    TStk500v1SimConfig FConfig;
    QByteArray FIn;
    uint32_t FWordAddress = 0;
    bool FProgMode = false;
    bool FSilent = false;
    std::vector<TStk500v1SimCommand> FCommands;
    std::vector<uint32_t> FStuckCells;
};
