/*
 * Tests the ESC cipher at three levels: the TEA and XTEA rounds on words against fixed vectors,
 * the byte operations that pad, encipher, decipher and pick a key by variant, flash region and
 * alternate flag, and the reading of a section stored whole or in pieces. The EscCipher fixture
 * gives each test the test keys in a temporary Settings folder and answers message boxes, so an
 * abort shows as EAbort plus a recorded box. Fixture files check deciphering against stored bytes
 * that EncipherBlock did not make.
 */
#include "foundation/cipher/esc_cipher.h"

#include "common/scripted_msg_dialogs.h"
#include "foundation/cipher/cipher_key_folder.h"
#include "foundation/constants.h"
#include "foundation/util/silent_abort.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace {

// ---- The rounds against the published TEA and XTEA test vectors (words as the vectors give
// them, so no byte order is involved).

struct TVector {
    // The key, and the two 32-bit words of one block before and after enciphering.
    TCipherKeyWords Key;
    uint32_t PlainY, PlainZ, CipherY, CipherZ;
};

constexpr TCipherKeyWords KeyZero = {0, 0, 0, 0};
constexpr TCipherKeyWords KeyCounting = {0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F};
constexpr TCipherKeyWords KeyOnes = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

TEST(EscCipherRounds, XteaMatchesPublishedVectors) {
    const TVector Vectors[] = {
        {KeyCounting, 0x41424344, 0x45464748, 0x497DF3D0, 0x72612CB5},
        {KeyCounting, 0x41414141, 0x41414141, 0xE78F2D13, 0x744341D8},
        {KeyZero, 0x41424344, 0x45464748, 0xA0390589, 0xF8B8EFA5},
        {KeyZero, 0x41414141, 0x41414141, 0xED23375A, 0x821A8C2D},
    };
    for (const TVector& V : Vectors) {
        uint32_t Y = V.PlainY, Z = V.PlainZ;
        // With address 0, XTEA must match the vectors; the address test below shows that a nonzero
        // address changes the result.
        XteaEncipherWords(Y, Z, V.Key, 0);
        EXPECT_EQ(Y, V.CipherY);
        EXPECT_EQ(Z, V.CipherZ);
        // Deciphering with the same key and address must give the plain words back.
        XteaDecipherWords(Y, Z, V.Key, 0);
        EXPECT_EQ(Y, V.PlainY);
        EXPECT_EQ(Z, V.PlainZ);
    }
}

TEST(EscCipherRounds, TeaMatchesPublishedVectors) {
    const TVector Vectors[] = {
        {KeyZero, 0, 0, 0x41EA3A0A, 0x94BAA940},
        {KeyOnes, 0xFFFFFFFF, 0xFFFFFFFF, 0x319BBEFB, 0x016ABDB2},
    };
    for (const TVector& V : Vectors) {
        uint32_t Y = V.PlainY, Z = V.PlainZ;
        TeaEncipherWords(Y, Z, V.Key);
        EXPECT_EQ(Y, V.CipherY);
        EXPECT_EQ(Z, V.CipherZ);
        TeaDecipherWords(Y, Z, V.Key);
        EXPECT_EQ(Y, V.PlainY);
        EXPECT_EQ(Z, V.PlainZ);
    }
}

TEST(EscCipherRounds, XteaAddressTermChangesTheBlockAndIsUndone) {
    uint32_t Y = 0x41424344, Z = 0x45464748;
    // Same key and plain words as the first XTEA vector, so only the address can make Y differ
    // from that vector's 0x497DF3D0.
    XteaEncipherWords(Y, Z, KeyCounting, 0x7C00);
    EXPECT_NE(Y, 0x497DF3D0u);
    XteaDecipherWords(Y, Z, KeyCounting, 0x7C00);
    EXPECT_EQ(Y, 0x41424344u);
    EXPECT_EQ(Z, 0x45464748u);
}

// ---- The byte-level operations, with the test keys of a temporary Settings folder.

QByteArray PlainBytes(int Count) {
    QByteArray Bytes(Count, '\0');
    for (int I = 0; I < Count; ++I)
        Bytes[I] = static_cast<char>(I * 7 + 3);
    return Bytes;
}

// Members are built in order: the key folder first points the Settings folder at the test keys,
// then the scripted dialogs take the message boxes. Both are undone in reverse order when the test
// ends.
class EscCipher : public testing::Test {
  protected:
    TCipherKeyFolder Keys;
    TScriptedMsgDialogs Dialogs;
};

TEST(GetFlashRegion, BordersOfBothFlashSizes) {
    struct TCase {
        uint16_t Address;
        bool Is64K;
        uint8_t Region;
    };
    // For 32 KB, region 0 lies below 0x7C00, region 1 runs up to 0x7FFF and region 2 starts at
    // 0x8000. For 64 KB, region 0 lies below 0xF800, region 1 runs up to 0xFEFF and region 2
    // starts at 0xFF00, so 0x7C00 is region 0 there.
    const TCase Cases[] = {{0x2000, false, 0}, {0x7BFF, false, 0}, {0x7C00, false, 1},
                           {0x7FFF, false, 1}, {0x8000, false, 2}, {0xF7FF, true, 0},
                           {0xF800, true, 1},  {0xFEFF, true, 1},  {0xFF00, true, 2},
                           {0x7C00, true, 0}};
    for (const TCase& C : Cases) {
        EXPECT_EQ(GetFlashRegion(C.Address, C.Is64K), C.Region)
            << std::hex << C.Address << " 64K " << C.Is64K;
    }
}

TEST_F(EscCipher, RoundTripsEveryVariantFlashSizeAndLength) {
    struct TLength {
        int Plain;
        int Stored;
    };
    // Each 8 stored bytes hold 2 padding bytes and then 6 plain bytes, and a shorter rest follows
    // 2 padding bytes in clear. So 192 bytes give 32 blocks, 256 bytes; 13 give 2 blocks plus 2 +
    // 1, 19 bytes; 8 give 1 block plus 2 + 2, 12 bytes.
    const TLength Lengths[] = {{192, 256}, {13, 19}, {8, 12}};
    for (const bool UseTEA : {true, false}) {
        for (const bool Is64K : {false, true}) {
            for (const TLength& Length : Lengths) {
                SCOPED_TRACE(testing::Message()
                             << "TEA " << UseTEA << " 64K " << Is64K << " length " << Length.Plain);
                const uint16_t Address = GetSetupSectionAddress(Is64K);
                const QByteArray Plain = PlainBytes(Length.Plain);
                QByteArray Data = Plain;
                EncipherBlock(UseTEA, Data, Address, Is64K);
                ASSERT_EQ(Data.size(), Length.Stored);
                // The first six plain bytes must not appear anywhere in the stored form.
                EXPECT_EQ(Data.indexOf(Plain.left(6)), -1);
                DecipherBlock(UseTEA, Data, Address, false, Is64K);
                EXPECT_EQ(Data, Plain);
            }
        }
    }
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(EscCipher, EightBytesLeaveTheirLastTwoDataBytesInClear) {
    const QByteArray Plain = PlainBytes(8);
    QByteArray Data = Plain;
    // With XTEA on a 32 KB flash, 6 bytes fill one block, and bytes 6 and 7 sit unchanged at
    // stored offsets 10 and 11.
    EncipherBlock(false, Data, 0x7C00, false);
    ASSERT_EQ(Data.size(), 12);
    // One complete block, then 2 random bytes and the data bytes 6 and 7 as they were.
    EXPECT_EQ(Data.mid(10), Plain.mid(6));
}

TEST_F(EscCipher, FewerThanEightBytesBecomeEmpty) {
    QByteArray Data = PlainBytes(7);
    // Below eight plain bytes nothing is stored at all; here this is checked with TEA.
    EncipherBlock(true, Data, 0x7C00, false);
    EXPECT_TRUE(Data.isEmpty());
}

TEST_F(EscCipher, RandomPaddingMakesEveryEncipheringDifferent) {
    const QByteArray Plain = PlainBytes(192);
    QByteArray First = Plain;
    QByteArray Second = Plain;
    // Same plain bytes, key and address each time, so only the padding can make the two results
    // differ.
    EncipherBlock(false, First, 0x7C00, false);
    EncipherBlock(false, Second, 0x7C00, false);
    EXPECT_NE(First, Second);
    DecipherBlock(false, First, 0x7C00, false, false);
    DecipherBlock(false, Second, 0x7C00, false, false);
    EXPECT_EQ(First, Plain);
    EXPECT_EQ(Second, Plain);
}

TEST_F(EscCipher, OnlyXteaMixesTheBlockAddressIn) {
    const QByteArray Plain = PlainBytes(6);
    for (const bool UseTEA : {true, false}) {
        QByteArray Data = Plain + PlainBytes(2);  // 8 bytes: one complete block after padding
        EncipherBlock(UseTEA, Data, 0x7C00, false);
        // Deciphered 8 bytes higher, still in the setup region, so the same key is picked. TEA
        // must give the plain bytes back, and XTEA must not.
        DecipherBlock(UseTEA, Data, 0x7C08, false, false);
        if (UseTEA) {
            EXPECT_EQ(Data.left(6), Plain);
        } else {
            EXPECT_NE(Data.left(6), Plain);
        }
    }
}

// Stored form built by hand: each key of the table enciphers one padded block with the rounds,
// and deciphering with the variant, region and alternate flag that select that key gives the
// plain bytes back. This also fixes the byte order of the blocks and keys (little-endian).
TEST_F(EscCipher, DecipheringSelectsTheKeyByVariantRegionAndAlternateFlag) {
    struct TCase {
        bool UseTEA;
        uint16_t Address;
        bool AltKey;
        const char* KeyName;
    };
    // Region 1 (0x7C00) picks the setup key or its alternate by AltKey. Region 2 (0x9000 on 32 KB)
    // picks the upper key whatever AltKey is, for both variants.
    const TCase Cases[] = {
        {false, 0x7C00, false, "KeyXteaSetup"}, {false, 0x7C00, true, "KeyXteaSetupAlt"},
        {false, 0x9000, false, "KeyXteaUpper"}, {false, 0x9000, true, "KeyXteaUpper"},
        {true, 0x7C00, false, "KeyTeaSetup"},   {true, 0x7C00, true, "KeyTeaSetupAlt"},
        {true, 0x9000, false, "KeyTeaUpper"},   {true, 0x9000, true, "KeyTeaUpper"}};
    const QByteArray Padded = QByteArray::fromHex("a5 5a 11 22 33 44 55 66");
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.KeyName);
        const TCipherKeyWords K = KeyWords(TestKeys().at(C.KeyName));
        // The bytes a5 5a 11 22, read little-endian, give 0x22115AA5; the first two bytes act as
        // the padding.
        uint32_t Y = 0x2211'5AA5, Z = 0x6655'4433;  // Padded, little-endian
        if (C.UseTEA) {
            TeaEncipherWords(Y, Z, K);
        } else {
            XteaEncipherWords(Y, Z, K, C.Address);
        }
        QByteArray Data;
        // Y's four bytes and then Z's, lowest byte first: the 8 stored bytes of one block.
        for (const uint32_t Word : {Y, Z}) {
            for (int B = 0; B < 4; ++B)
                Data.append(static_cast<char>(Word >> (8 * B)));
        }
        DecipherBlock(C.UseTEA, Data, C.Address, C.AltKey, false);
        // Only the 6 data bytes come back; the 2 padding bytes are dropped.
        EXPECT_EQ(Data, Padded.mid(2));
    }
}

TEST_F(EscCipher, EncipheringUsesTheNormalSetupKey) {
    for (const bool UseTEA : {true, false}) {
        const QByteArray Plain = PlainBytes(192);
        QByteArray Normal = Plain;
        EncipherBlock(UseTEA, Normal, 0x7C00, false);
        QByteArray Alternate = Normal;
        DecipherBlock(UseTEA, Normal, 0x7C00, false, false);
        // The alternate key must not restore the bytes, which shows that EncipherBlock used the
        // normal key.
        DecipherBlock(UseTEA, Alternate, 0x7C00, true, false);
        EXPECT_EQ(Normal, Plain);
        EXPECT_NE(Alternate, Plain);
    }
}

TEST_F(EscCipher, AddressBelowTheSetupSectionAborts) {
    for (const bool Encipher : {true, false}) {
        QByteArray Data = PlainBytes(16);
        if (Encipher) {
            // 0x2000 is in region 0 of a 32 KB flash, below the setup section; the abort leaves
            // Data as it was.
            EXPECT_THROW(EncipherBlock(false, Data, 0x2000, false), EAbort);
        } else {
            EXPECT_THROW(DecipherBlock(true, Data, 0x2000, false, false), EAbort);
        }
        EXPECT_EQ(Data, PlainBytes(16));
    }
    // One error box for each aborted call; the text and kind of the first box are checked.
    ASSERT_EQ(Dialogs.Boxes.size(), 2u);
    EXPECT_EQ(Dialogs.Boxes[0].Msg, "Address\n\nOperation aborted");
    EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtError);
}

TEST(EscCipherKeyFile, MissingKeyFileRefusesEncipheredData) {
    // A default QByteArray is null, so the folder gets no key file at all.
    TCipherKeyFolder NoKeys{QByteArray()};
    TScriptedMsgDialogs Dialogs;
    QByteArray Data = PlainBytes(192);
    EXPECT_THROW(EncipherBlock(false, Data, 0x7C00, false), EAbort);
    EXPECT_EQ(Data, PlainBytes(192));
    EXPECT_THROW(DecipherBlock(true, Data, 0x7C00, false, false), EAbort);
    EXPECT_EQ(Data, PlainBytes(192));
    ASSERT_EQ(Dialogs.Boxes.size(), 2u);
    for (const TMsgBoxRequest& Box : Dialogs.Boxes) {
        EXPECT_TRUE(Box.Msg.contains("key file")) << Box.Msg.toStdString();
        EXPECT_TRUE(Box.Msg.contains("missing")) << Box.Msg.toStdString();
        EXPECT_TRUE(Box.Msg.contains(EscCipherKeyFilePath(NoKeys.Path())));
        EXPECT_TRUE(Box.Msg.endsWith("\n\nOperation aborted"));
    }
}

// ---- Stored sections made by a separate implementation of the published rounds and the
// padding (tests/fixtures/cipher/make_stored_sections.py), so that one fault made the same way
// in enciphering and deciphering cannot pass.

QByteArray StoredFixture(const char* Name) {
    // An unreadable fixture gives empty bytes, which the size check below catches.
    return FileBytes(QString(VORLEK_FIXTURES_DIR "/cipher/") + Name);
}

TEST_F(EscCipher, DeciphersSectionsStoredByAnIndependentEncoder) {
    struct TCase {
        const char* File;
        bool UseTEA;
        bool Is64K;
        int Blocksize;
    };
    // Blocksize 0 deciphers the file as one whole, and 128 deciphers it as stored pieces of 128
    // bytes. Each file holds 256 stored bytes of PlainBytes(192).
    const TCase Cases[] = {
        {"xtea_7c00.bin", false, false, 0},
        {"xtea_f800.bin", false, true, 0},
        {"tea_7c00.bin", true, false, 0},
        {"xtea_7c00_pieces128.bin", false, false, 128},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.File);
        TByteBlocks Blocks{C.Blocksize, StoredFixture(C.File)};
        ASSERT_EQ(Blocks.Mem.size(), 256);
        DecipherByteBlocks(C.UseTEA, Blocks, GetSetupSectionAddress(C.Is64K), false, C.Is64K);
        EXPECT_EQ(Blocks.Mem, PlainBytes(192));
    }
    // The address of every block counts: the same bytes taken for the 64 KB address are noise.
    QByteArray Moved = StoredFixture("xtea_7c00.bin");
    // 0xF800 is the 64 KB setup address; taken at the wrong address, the XTEA bytes come out as
    // other bytes.
    DecipherBlock(false, Moved, 0xF800, false, true);
    EXPECT_NE(Moved, PlainBytes(192));
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(EscCipher, KeysHandedInAreNotReadAgain) {
    TEscCipherKeys Loaded;
    LoadEscCipherKeysOrAbort(Loaded);
    // The key file changes (or goes) after the operation has read it: the operation goes on
    // with the keys it has, quietly.
    Keys.WriteKeyFile("not a key file\n");
    TByteBlocks Pieces{128, StoredFixture("xtea_7c00_pieces128.bin")};
    // The overloads that take keys must use Loaded, so the broken file raises no box and the bytes
    // still round-trip.
    DecipherByteBlocks(Loaded, false, Pieces, 0x7C00, false, false);
    EXPECT_EQ(Pieces.Mem, PlainBytes(192));
    QByteArray Data = PlainBytes(192);
    EncipherBlock(Loaded, true, Data, 0x7C00, false);
    DecipherBlock(Loaded, true, Data, 0x7C00, false, false);
    EXPECT_EQ(Data, PlainBytes(192));
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

// ---- Records read in pieces.

// The plain section enciphered as the ESC does when it is read in pieces of PieceSize stored
// bytes: each piece of (PieceSize / 4) * 3 plain bytes on its own, at its own address.
QByteArray EncipherInPieces(bool UseTEA, const QByteArray& Plain, int PieceSize) {
    // 128 stored bytes per piece hold 96 plain bytes, which is 16 blocks of 6.
    const int PlainPiece = PieceSize / 4 * 3;
    QByteArray Stored;
    for (int Pos = 0; Pos < Plain.size(); Pos += PlainPiece) {
        QByteArray Piece = Plain.mid(Pos, PlainPiece);
        // Each piece is enciphered at the address of its first plain byte, 0x7C00 + Pos.
        EncipherBlock(UseTEA, Piece, static_cast<uint16_t>(0x7C00 + Pos), false);
        Stored += Piece;
    }
    return Stored;
}

TEST_F(EscCipher, SectionReadInPiecesEqualsTheSectionReadWhole) {
    const QByteArray Plain = PlainBytes(192);
    for (const bool UseTEA : {true, false}) {
        TByteBlocks Whole{0, Plain};
        EncipherBlock(UseTEA, Whole.Mem, 0x7C00, false);
        // The same stored bytes, read as one piece of 256, must decipher just as the whole does.
        TByteBlocks WholeAsOnePiece{256, Whole.Mem};
        DecipherByteBlocks(UseTEA, Whole, 0x7C00, false, false);
        DecipherByteBlocks(UseTEA, WholeAsOnePiece, 0x7C00, false, false);
        EXPECT_EQ(Whole.Mem, Plain);
        EXPECT_EQ(WholeAsOnePiece.Mem, Plain);
        // A single piece keeps its Blocksize, while two pieces are joined below and their
        // Blocksize becomes 0.
        EXPECT_EQ(WholeAsOnePiece.Blocksize, 256);

        // Two pieces of 128 bytes: the second one was enciphered at 0x7C00 + 96.
        TByteBlocks Pieces{128, EncipherInPieces(UseTEA, Plain, 128)};
        ASSERT_EQ(Pieces.Mem.size(), 256);
        DecipherByteBlocks(UseTEA, Pieces, 0x7C00, false, false);
        EXPECT_EQ(Pieces.Mem, Whole.Mem);
        EXPECT_EQ(Pieces.Blocksize, 0);
    }
}

TEST_F(EscCipher, FinalSingleStoredByteOfPiecesIsDropped) {
    const QByteArray Plain = PlainBytes(96);
    // 96 plain bytes make one piece of 128 stored bytes, and a lone 129th byte follows it.
    TByteBlocks Pieces{128, EncipherInPieces(false, Plain, 128) + QByteArray(1, '\x55')};
    DecipherByteBlocks(false, Pieces, 0x7C00, false, false);
    EXPECT_EQ(Pieces.Mem, Plain);
}

TEST_F(EscCipher, PiecesBelowTheSetupSectionAbort) {
    TByteBlocks Pieces{128, PlainBytes(256)};
    // An address below the setup section aborts before any stored byte changes; the fixture's
    // Dialogs takes the box.
    EXPECT_THROW(DecipherByteBlocks(false, Pieces, 0x2000, false, false), EAbort);
    EXPECT_EQ(Pieces.Mem, PlainBytes(256));
}

}  // namespace
