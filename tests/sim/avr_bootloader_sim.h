#pragma once

// What the simulated Arduino bootloaders share: an AVR's flash with the bootloader's own area at
// its top, its EEPROM, the count of refused writes and the armed faults, all behind one lock.

#include "sim/sim_fault.h"
#include "sim/sim_locked.h"
#include "sim/sim_peer.h"

#include <QByteArray>

#include <cstdint>
#include <mutex>

class TAvrBootloaderSim : public TSimPeer, protected TSimLocked {
  public:
    QByteArray Flash() const;
    void SetFlash(uint32_t Address, const QByteArray& Bytes);
    QByteArray Eeprom() const;
    // Writes refused because they reached into the bootloader's area or past the memory.
    int Violations() const;
    // Occurrence (1 = the next) of command Cmd gets the fault instead of its answer.
    void ArmFault(uint8_t Cmd, int Occurrence, TSimFault Fault);

  protected:
    TAvrBootloaderSim(int FlashSize, int BootSize, int EepromSize);
    // Whether Length bytes from Start may be written to Memory, whose flash stops at the
    // bootloader; a write that may not is refused and counted.
    bool MayWrite(const QByteArray& Memory, uint64_t Start, qsizetype Length);

    QByteArray FFlash;
    QByteArray FEeprom;
    int FBootSize;
    int FViolations = 0;
    TSimFaultPlan FFaults;
};
