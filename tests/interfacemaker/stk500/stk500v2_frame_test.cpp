/*
 * Pins the STK500 version 2 frame helpers to fixed bytes: frame building, header checks,
 * whole-answer checks, answer status rules, code names and ISP rows by chip signature. Each case
 * compares literal input with the expected frame, error text or table value.
 */
#include "interfacemaker/stk500/stk500v2_frame.h"
#include "interfacemaker/stk500/stk500v2_isp.h"

#include <gtest/gtest.h>

namespace {

// Each byte XORed with the next gives the last byte: 1b^01^00^01^0e^01 = 14. A finished frame
// therefore XORs to zero, as the last check asserts.
TEST(Stk500v2FrameTest, SignOnFrameAsTheWireFormatShowsIt) {
    // The sign-on of sequence 1, as AVR068 prints it.
    EXPECT_EQ(BuildStk500v2Frame(1, QByteArray::fromHex("01")),
              QByteArray::fromHex("1b0100010e0114"));
    const QByteArray Load = BuildStk500v2Frame(0xFF, QByteArray::fromHex("0680000100"));
    EXPECT_EQ(Load.left(5), QByteArray::fromHex("1bff00050e"));
    EXPECT_EQ(Stk500v2Checksum(Load), 0);
}

// A header is start, sequence, two size bytes with the high byte first, and token. The fifth case
// passes because 01 00 is a size of 256. The last case breaks every field, yet only the start
// error is reported.
TEST(Stk500v2FrameTest, HeaderChecksInTheirOrder) {
    struct TCase {
        const char* Header;
        uint8_t Sequence;
        const char* Fault;
    };
    const TCase Cases[] = {
        {"1b0700020e", 7, ""},
        {"1a0700020e", 7, "Wrong MESSAGE_START"},
        {"1b0800020e", 7, "Wrong SEQENCE_NUMBER"},
        {"1b0700010e", 7, "Wrong MESSAGE_SIZE (<2)"},
        {"1b0701000e", 7, ""},
        {"1b0700020f", 7, "Wrong TOKEN"},
        // The first fault wins.
        {"000800000f", 7, "Wrong MESSAGE_START"},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(CheckStk500v2Header(QByteArray::fromHex(Case.Header), Case.Sequence),
                  QString::fromLatin1(Case.Fault))
            << Case.Header;
}

TEST(Stk500v2FrameTest, ChecksumAndBodyOfAWholeAnswer) {
    // fromHex skips the space, so the body is 03 00 02 and the frame is nine bytes long; index 6
    // is the body's second byte.
    const QByteArray Answer = BuildStk500v2Frame(3, QByteArray::fromHex("0300 02"));
    EXPECT_EQ(CheckStk500v2Frame(Answer), QString());
    // Every field still fits; only the XOR gives the damage away.
    QByteArray Flipped = Answer;
    Flipped[6] = static_cast<char>(Flipped[6] ^ 0x01);
    EXPECT_EQ(CheckStk500v2Frame(Flipped), "Wrong CHECKSUM");
    // The fresh checksum keeps the XOR right, but the size field still claims three body bytes
    // where only one is left.
    QByteArray Short = Answer.left(6);
    Short.append(static_cast<char>(Stk500v2Checksum(Short)));
    EXPECT_EQ(CheckStk500v2Frame(Short), "MESSAGE_BODY Paket too small");
}

// The heartbeat passes only on the two non-zero statuses. Any other command passes only on zero.
TEST(Stk500v2FrameTest, HeartbeatCountsAsAliveOnlyWhenUnknownOrFailed) {
    EXPECT_TRUE(Stk500v2AnswerOk(0x3D, 0xC9));
    EXPECT_TRUE(Stk500v2AnswerOk(0x3D, 0xC0));
    EXPECT_FALSE(Stk500v2AnswerOk(0x3D, 0x00));
    EXPECT_TRUE(Stk500v2AnswerOk(0x01, 0x00));
    EXPECT_FALSE(Stk500v2AnswerOk(0x01, 0xC9));
}

// Each Unknown sits just past a run of known codes, so both the gaps and the edges of the table
// are checked.
TEST(Stk500v2FrameTest, NamesOfCodes) {
    const std::pair<uint8_t, const char*> Commands[] = {
        {0x01, "CMD_SIGN_ON"},
        {0x07, "CMD_FIRMWARE_UPGRADE"},
        {0x08, "Unknown"},
        {0x10, "CMD_ENTER_PROGMODE_ISP"},
        {0x1B, "CMD_READ_SIGNATURE_ISP"},
        {0x1D, "CMD_SPI_MULTI"},
        {0x1E, "Unknown"},
        {0x20, "CMD_ENTER_PROGMODE_PP"},
        {0x2C, "CMD_READ_OSCCAL_PP"},
        {0x2D, "CMD_SET_CONTROL_STACK"},
        {0x30, "CMD_ENTER_PROGMODE_HVSP"},
        {0x3C, "CMD_READ_OSCCAL_HVSP"},
        {0x3D, "CMD_HEARTBEAT"},
        {0x3E, "Unknown"},
    };
    for (const auto& [Code, Name] : Commands)
        EXPECT_EQ(Stk500v2CommandName(Code), QString::fromLatin1(Name)) << int(Code);
    EXPECT_EQ(Stk500v2StatusName(0xC1), "STATUS_CKSUM_ERROR");
    EXPECT_EQ(Stk500v2StatusName(0xC2), "UNKNOWN");
}

TEST(Stk500v2FrameTest, IspRowsBySignature) {
    EXPECT_EQ(FindISPParameterIndex(0x1E9406), 4);
    EXPECT_EQ(FindISPParameterIndex(0x1E9801), 0);
    EXPECT_EQ(ISP_Parameters[4].ProgramFlash_blockSize, 128);
    EXPECT_EQ(ISP_Parameters[2].ChipErase_eraseDelay, 45);
    EXPECT_EQ(ISP_Parameters[0].ProgramEeprom_cmd3, 0xA0);
    EXPECT_EQ(ISP_Parameters[5].ReadFlash_blockSize, 256);
}

}  // namespace
