/*
 * Builds a demo ESC's 32 KB flash image. Every byte starts as 0xFF, a code pattern fills 8192 up
 * to 0x7B00, and the setup section is written over the bytes at 0x7C00.
 */
#include "demo/demo_escs.h"

#include "foundation/settings/setup_section_builder.h"

#include <array>

namespace {

constexpr int FlashSize = 32768;
// The bootloader's pages, which the code leaves alone.
constexpr int BootloaderBytes = 8192;
constexpr int SetupAddress = 0x7C00;
// The code ends a page below the setup section.
constexpr int CodeGap = 0x100;
constexpr uint8_t LayoutRevision = 48;

const std::array<QByteArray, DemoEscCount> Names = {"Front Right", "Rear Right", "Rear Left",
                                                    "Front Left"};

}  // namespace

QByteArray DemoEscFlash(int Channel, int Revision) {
    TeeSetupVorlek32 Section = setup_builder::MakeSection(LayoutRevision, "DEMO_ESC", DemoMcu);
    Section.Eep_FW_Sub_Revision = static_cast<uint8_t>(Revision);
    // Channel wraps by DemoEscCount, so channel 5 is named "Rear Right"; the name is padded with
    // spaces.
    setup_builder::PutText(Section.Eep_Name, Names.at(static_cast<size_t>(Channel % DemoEscCount)),
                           ' ');
    QByteArray Flash(FlashSize, '\xFF');
    for (int Address = BootloaderBytes; Address < SetupAddress - CodeGap; ++Address)
        Flash[Address] = static_cast<char>((Address * 13 + 5) % 0xFF);
    Flash.replace(SetupAddress, sizeof Section, setup_builder::Bytes(Section));
    return Flash;
}
