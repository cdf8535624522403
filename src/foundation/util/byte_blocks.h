#pragma once

#include <QByteArray>

#include <cstdint>

// The unit of every flash and setup transfer and of the ESC-data cipher.
struct TByteBlocks {
    // Size of the pieces in which Mem was read from the device; 0, or a value not smaller than
    // Mem's length, means Mem came in one piece (the cipher then deciphers it whole).
    int32_t Blocksize = 0;
    QByteArray Mem;
};
