#pragma once

// Byte handling the simulators share (and nothing with the program under test): a byte of a
// frame as a number, and a piece of a frame written as its list of bytes.

#include <QByteArray>

#include <cstdint>
#include <initializer_list>

namespace SimBytes {

inline uint8_t At(const QByteArray& Bytes, int Index) {
    return static_cast<uint8_t>(Bytes.at(Index));
}

inline QByteArray Bytes(std::initializer_list<uint8_t> Values) {
    QByteArray Result;
    for (const uint8_t Value : Values)
        Result.append(static_cast<char>(Value));
    return Result;
}

}  // namespace SimBytes
