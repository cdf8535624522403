#pragma once

// The part of an ESC's flash the links may change: from the start of the application (below it
// lives the bootloader) up to the end of the setup area plus one page, that end included, and
// nothing that would wrap past the 16-bit addresses of the wire formats.

#include <cstdint>

// Start of the application area: nothing below belongs to the firmware image.
inline constexpr int32_t AppStartAddress = 8192;

bool InFlashRange(int64_t StartAddress, int64_t Length, bool Is64K, int32_t PageSize);
// Closes the progress display and abandons the operation with the error box when the range
// leaves the part the links may change.
void CheckFlashRange(int64_t StartAddress, int64_t Length, bool Is64K, int32_t PageSize);
