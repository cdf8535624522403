#pragma once

#include <cstdint>

// True when bit (Bit modulo 32) of Value is 1; bit 0 is the least significant.
constexpr bool IsBitSet(uint32_t Value, uint8_t Bit) {
    constexpr uint8_t BitsPerValue = 32;
    return (Value >> (Bit % BitsPerValue)) & 1u;
}
