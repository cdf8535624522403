#include "interfacemaker/stk500/stk500v2_isp.h"

namespace {

// The rows differ in the chip, the erase and the flash and EEPROM programming columns; the
// entry and exit timings, the flash instructions 1 and 2, the delays and the read columns are
// the same for all.
constexpr TISP_Parameter Row(int32_t Signature, uint8_t EraseDelay, uint8_t PollMethod,
                             uint8_t FlashMode, uint8_t FlashBlock, uint8_t FlashCmd3,
                             uint8_t FlashPoll1, uint8_t FlashPoll2, uint8_t EepromMode,
                             uint8_t EepromBlock, uint8_t EepromCmd1, uint8_t EepromCmd2,
                             uint8_t EepromCmd3, uint8_t EepromPoll1, uint8_t EepromPoll2) {
    return {
        Signature,  200,        100,         25,          32,         0,           3,  0x53,
        1,          1,          EraseDelay,  PollMethod,  FlashMode,  FlashBlock,  10, 0x40,
        0x4C,       FlashCmd3,  FlashPoll1,  FlashPoll2,  EepromMode, EepromBlock, 20, EepromCmd1,
        EepromCmd2, EepromCmd3, EepromPoll1, EepromPoll2, 256,        256,         4,  4,
        4,          4};
}

}  // namespace

const std::array<TISP_Parameter, ISPParameterCount> ISP_Parameters{{
    Row(0, 20, 0, 0x21, 64, 0x20, 0xFF, 0x00, 0x04, 128, 0xC0, 0x00, 0xA0, 0xFF, 0xFF),
    Row(0x1E9307, 20, 0, 0x21, 64, 0x20, 0xFF, 0x00, 0x04, 128, 0xC0, 0x00, 0xA0, 0xFF, 0xFF),
    Row(0x1E930A, 45, 1, 0x41, 64, 0x00, 0x00, 0x00, 0x41, 4, 0xC1, 0xC2, 0x00, 0x00, 0x00),
    Row(0x1E930F, 45, 1, 0x41, 64, 0x00, 0x00, 0x00, 0x41, 4, 0xC1, 0xC2, 0x00, 0x00, 0x00),
    Row(0x1E9406, 45, 1, 0x41, 128, 0x00, 0x00, 0x00, 0x41, 4, 0xC1, 0xC2, 0x00, 0x00, 0x00),
    Row(0x1E940B, 45, 1, 0x41, 128, 0x00, 0x00, 0x00, 0x41, 4, 0xC1, 0xC2, 0x00, 0x00, 0x00),
}};

int FindISPParameterIndex(int32_t Signature) {
    for (int Index = 0; Index < ISPParameterCount; ++Index)
        if (ISP_Parameters[Index].SIGNATURE == Signature)
            return Index;
    return 0;
}
