/*
 * Checks the two helpers a full firmware write relies on, using a generated block and a generated
 * 32K image. TrimErasedTail cuts a main block after its last non-erased byte, rounds the length up
 * to a multiple of eight and pads with erased 0xFF bytes. SplitFirmwareImage cuts an image into
 * low, middle, main and setup blocks, and its flag decides whether the low and middle blocks exist
 * at all.
 */
#include "links/common/full_write_steps.h"

#include <gtest/gtest.h>

namespace {

// Bytes 0..Last hold I & 0x7F, which is never 0xFF, so Last is the last code byte; Last = -1
// leaves the whole block erased.
QByteArray BlockWithLastCodeAt(int Size, int Last) {
    QByteArray Block(Size, '\xFF');
    for (int I = 0; I <= Last; ++I)
        Block[I] = static_cast<char>(I & 0x7F);
    return Block;
}

TEST(FullWriteSteps, MainBlockIsCutAfterItsLastCodeByteInStepsOfEight) {
    struct TCase {
        int Size;
        int Last;  // -1: only erased bytes
        int Kept;
    } Cases[] = {
        {64, 16, 24}, {64, 15, 16}, {64, 0, 8}, {64, 63, 64}, {64, -1, 0}, {21, 20, 24},
    };
    // For example, Last 16 means 17 code bytes, rounded up to 24; Size 21 with Last 20 also gives
    // 24, which is more than the block holds.
    for (const TCase& Case : Cases) {
        const QByteArray Block = BlockWithLastCodeAt(Case.Size, Case.Last);
        const QByteArray Kept = TrimErasedTail(Block);
        ASSERT_EQ(Kept.size(), Case.Kept) << Case.Size << " " << Case.Last;
        // What the rounding adds is erased flash.
        QByteArray Expected = Block.left(Case.Kept);
        // This pads only when Kept exceeds Size, as in the 21-byte case.
        Expected.append(QByteArray(Case.Kept - Expected.size(), '\xFF'));
        EXPECT_EQ(Kept, Expected) << Case.Size << " " << Case.Last;
    }
}

TEST(FullWriteSteps, ImageIsCutIntoItsBlocks) {
    QByteArray Image(0x8000, '\0');
    for (int I = 0; I < Image.size(); ++I)
        Image[I] = static_cast<char>(I * 3);
    // The setup block at 0x7C00 plus its 1024 bytes ends at 0x8000.
    EXPECT_EQ(FullWriteImageSize(0x7C00, 1024), 0x8000);

    const TFullWriteBlocks Plain = SplitFirmwareImage(Image, 0x7C00, 1024, false);
    EXPECT_TRUE(Plain.Low.isEmpty());
    EXPECT_TRUE(Plain.Middle.isEmpty());
    EXPECT_EQ(Plain.MainAddress, 8192);
    EXPECT_EQ(Plain.Main, Image.mid(8192, 0x7C00 - 8192));
    EXPECT_EQ(Plain.SetupAddress, 0x7C00);
    EXPECT_EQ(Plain.Setup, Image.mid(0x7C00, 1024));

    // With the flag, 0x2000..0x27FF becomes Low, 0x2800..0x28FF becomes Middle and Main starts at
    // 0x2900, so the blocks together still cover everything above 8192.
    const TFullWriteBlocks Last = SplitFirmwareImage(Image, 0x7C00, 1024, true);
    EXPECT_EQ(Last.Low, Image.mid(8192, 2048));
    EXPECT_EQ(Last.Middle, Image.mid(0x2800, 256));
    EXPECT_EQ(Last.MainAddress, 0x2900);
    EXPECT_EQ(Last.Main, Image.mid(0x2900, 0x7C00 - 0x2900));
    EXPECT_EQ(Last.TotalLength(), 0x8000 - 8192);
}

}  // namespace
