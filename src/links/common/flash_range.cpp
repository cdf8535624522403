/*
 * Checks a range against the changeable flash: at or above AppStartAddress, ending no later than
 * one page past the setup section's end, and within 16-bit addresses.
 */
#include "links/common/flash_range.h"

#include "foundation/constants.h"
#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"

#include <QString>

#include <algorithm>

namespace {

constexpr int64_t AddressSpaceSize = 0x10000;

}  // namespace

bool InFlashRange(int64_t StartAddress, int64_t Length, bool Is64K, int32_t PageSize) {
    const int64_t Last = int64_t{GetSetupSectionEndAddress(Is64K)} + PageSize;
    // An empty range counts as one byte, so its start must still be valid.
    const int64_t End = StartAddress + std::max<int64_t>(Length, 1);
    return StartAddress >= AppStartAddress && End - 1 <= Last && End <= AddressSpaceSize;
}

void CheckFlashRange(int64_t StartAddress, int64_t Length, bool Is64K, int32_t PageSize) {
    if (InFlashRange(StartAddress, Length, Is64K, PageSize))
        return;
    CloseInfo(true);
    ShowErrorAndAbort(QStringLiteral("Buffer size exeeds allowed flash address"));
}
