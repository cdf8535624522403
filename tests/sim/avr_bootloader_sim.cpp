/*
 * Holds the flash and EEPROM shared by the simulated AVR bootloaders, both starting erased to
 * 0xFF, and guards them with FLock. Readers copy under the lock through Locked, while MayWrite
 * refuses and counts any write that reaches the bootloader's area at the top of flash.
 */
#include "sim/avr_bootloader_sim.h"

TAvrBootloaderSim::TAvrBootloaderSim(int FlashSize, int BootSize, int EepromSize)
    : FFlash(FlashSize, '\xFF'), FEeprom(EepromSize, '\xFF'), FBootSize(BootSize) {}

QByteArray TAvrBootloaderSim::Flash() const {
    return Locked(FFlash);
}

void TAvrBootloaderSim::SetFlash(uint32_t Address, const QByteArray& Data) {
    std::lock_guard<std::mutex> Guard(FLock);
    FFlash.replace(static_cast<qsizetype>(Address), Data.size(), Data);
}

QByteArray TAvrBootloaderSim::Eeprom() const {
    return Locked(FEeprom);
}

int TAvrBootloaderSim::Violations() const {
    return Locked(FViolations);
}

void TAvrBootloaderSim::ArmFault(uint8_t Cmd, int Occurrence, TSimFault Fault) {
    std::lock_guard<std::mutex> Guard(FLock);
    FFaults.Arm(Cmd, Occurrence, Fault);
}

bool TAvrBootloaderSim::MayWrite(const QByteArray& Memory, uint64_t Start, qsizetype Length) {
    // Memory is compared by address, so only FFlash itself loses its top FBootSize bytes; e.g.
    // with 32768 bytes of flash and 512 of boot, writes must end at or below 32256, while a copy
    // of the flash or FEeprom gets its full size.
    const qsizetype Writable = &Memory == &FFlash ? Memory.size() - FBootSize : Memory.size();
    if (static_cast<qsizetype>(Start) + Length <= Writable)
        return true;
    ++FViolations;
    return false;
}
