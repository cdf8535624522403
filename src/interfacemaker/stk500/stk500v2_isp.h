#pragma once

// ISP programming parameters per chip for the STK500 version 2 client, looked up by signature;
// a chip the table does not know gets the default row 0.

#include <array>
#include <cstdint>

struct TISP_Parameter {
    int32_t SIGNATURE;
    uint8_t EnterProgMode_timeout;
    uint8_t EnterProgMode_stabDelay;
    uint8_t EnterProgMode_cmdexeDelay;
    uint8_t EnterProgMode_synchLoops;
    uint8_t EnterProgMode_byteDelay;
    uint8_t EnterProgMode_pollIndex;
    uint8_t EnterProgMode_pollValue;
    uint8_t LeaveProgMode_preDelay;
    uint8_t LeaveProgMode_postDelay;
    uint8_t ChipErase_eraseDelay;
    uint8_t ChipErase_pollMethod;
    uint8_t ProgramFlash_mode;
    uint8_t ProgramFlash_blockSize;
    uint8_t ProgramFlash_delay;
    uint8_t ProgramFlash_cmd1;
    uint8_t ProgramFlash_cmd2;
    uint8_t ProgramFlash_cmd3;
    uint8_t ProgramFlash_pollVal1;
    uint8_t ProgramFlash_pollVal2;
    uint8_t ProgramEeprom_mode;
    uint8_t ProgramEeprom_blockSize;
    uint8_t ProgramEeprom_delay;
    uint8_t ProgramEeprom_cmd1;
    uint8_t ProgramEeprom_cmd2;
    uint8_t ProgramEeprom_cmd3;
    uint8_t ProgramEeprom_pollVal1;
    uint8_t ProgramEeprom_pollVal2;
    uint16_t ReadFlash_blockSize;
    uint16_t ReadEeprom_blockSize;
    uint8_t ReadFuse_pollIndex;
    uint8_t ReadLock_pollIndex;
    uint8_t ReadSign_pollIndex;
    uint8_t ReadOsccal_pollIndex;
};

inline constexpr int ISPParameterCount = 6;
extern const std::array<TISP_Parameter, ISPParameterCount> ISP_Parameters;

// The first row with the signature, row 0 when none has it.
int FindISPParameterIndex(int32_t Signature);
