#pragma once

// The Arduino boards the interface-board maker can turn into an ESC interface, in the order its
// board list shows them (it addresses them by list index).

#include <array>
#include <cstdint>

// The protocol a board's bootloader speaks.
enum TArduinoProg : uint8_t { _Stk500v1Prog = 0, _Stk500v2Prog = 1, _Avr109Prog = 2 };

struct TArduinoBoardInfo {
    const char* Name;
    // The board's part of interface firmware file names.
    const char* FileID;
    // The MCU in the short form GetMCUSignatureByName accepts.
    const char* Part;
    // Clock in MHz, also part of interface firmware file names.
    uint8_t Freq;
    int32_t Baud;
    TArduinoProg Prog;
    // Bytes at the top of the flash that the board's shipped bootloader keeps for itself;
    // an interface firmware gets the flash below.
    int32_t BootloaderSize;
};

inline constexpr int ArduinoBoardCount = 28;
// The board list starts on this row.
inline constexpr int DefaultArduinoBoardIdx = 3;
extern const std::array<TArduinoBoardInfo, ArduinoBoardCount> _ArduinoBoardInfos;
