/*
 * Pins the ESC bootloader frame helpers to fixed vectors. The helpers cover the CRC shared with
 * the simulator, command frames, names of acknowledgement and command codes, and judging
 * acknowledgements and replies. They also cover acknowledgement time-outs, command classes and
 * decoding the boot information record. Each test is a table of inputs with the expected bytes,
 * text, verdict or record fields. Helpers that learn a success code take brOK by reference, so
 * every case starts from its own copy.
 */
#include "links/bootloader/bootloader_frame.h"

#include "sim/esc_bootloader_sim.h"

#include <gtest/gtest.h>

namespace {

QByteArray Hex(const char* Text) {
    return QByteArray::fromHex(Text);
}

// The check string 123456789 gives 0xBB3D in both the client and the simulator, so the two agree.
// WithCrc appends the CRC low byte first (3d bb), and an empty input gives 0.
TEST(BootloaderFrame, CrcMatchesTheCheckValueInClientAndSimulator) {
    EXPECT_EQ(StringCrc("123456789"), 0xBB3D);
    EXPECT_EQ(EscSimCrc("123456789"), 0xBB3D);
    EXPECT_EQ(WithCrc("123456789").right(2), Hex("3dbb"));
    EXPECT_EQ(StringCrc(QByteArray()), 0);
}

// Two-byte frames are a command byte and a parameter byte. Set-address frames carry ff plus three
// address bytes, high byte first, so 0x7C00 goes as 00 7c 00. Set-buffer carries a zero, then the
// size high byte first, so 1024 goes as 04 00. The boot-init frame and its CRC are all zero.
TEST(BootloaderFrame, FramesMatchFixedVectors) {
    struct TCase {
        const char* Name;
        QByteArray Frame;
        QByteArray Expected;
    } Cases[] = {
        {"keep-alive", WithCrc(TwoByteCommandFrame(BootCmd::CMD_KEEP_ALIVE, 0)), Hex("fd004090")},
        {"set address 0x7C00", WithCrc(SetAddressFrame(0x7C00)), Hex("ff007c0010d4")},
        {"boot init", WithCrc(TwoByteCommandFrame(BootCmd::CMD_RUN, RunParamRestartBootloader)),
         Hex("00000000")},
        {"start application", WithCrc(TwoByteCommandFrame(BootCmd::CMD_RUN, RunParamStartApp)),
         Hex("0001c1c0")},
        {"program", WithCrc(TwoByteCommandFrame(BootCmd::CMD_PROG_FLASH, 1)), Hex("0101c050")},
        {"erase", WithCrc(TwoByteCommandFrame(BootCmd::CMD_ERASE_FLASH, 1)), Hex("0201c0a0")},
        {"verify", WithCrc(TwoByteCommandFrame(BootCmd::CMD_VERIFY_FLASH, 1)), Hex("0401c300")},
        {"read 256", WithCrc(TwoByteCommandFrame(BootCmd::CMD_READ_FLASH, ReadCountParam(256))),
         Hex("030000f0")},
        {"set buffer 1024", WithCrc(SetBufferHeaderFrame(0, 1024)), Hex("fe0004003328")},
        {"set address 24 bits", SetAddressFrame(0x123456), Hex("ff123456")},
        {"sign", SignFrame("Vorlek"), Hex("00000000000000000d566f726c656b69e5")},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(Case.Frame.toHex(), Case.Expected.toHex()) << Case.Name;
    // Counts below 256 pass unchanged, while 256 becomes the zero parameter of the read-256 frame.
    EXPECT_EQ(ReadCountParam(12), 12);
}

// Success codes are 0x30 plus flag bits: bit 0 Crypt, 1 CryptFLASH, 2 CryptE2, 3 Versioning. For
// example, 0x3A = 0x30 | 0x0A sets bits 1 and 3. Short drops the flags. Codes outside 0x30..0x3F,
// 0xC0..0xCB and 0xFF are unknown.
TEST(BootloaderFrame, AckNamesFollowTheTable) {
    struct TCase {
        uint8_t Code;
        bool Short;
        const char* Name;
    } Cases[] = {
        {0x30, false, "SUCCESS"},
        {0x31, false, "SUCCESS|FLAG_Crypt"},
        {0x3F, false, "SUCCESS|FLAG_Crypt|FLAG_CryptFLASH|FLAG_CryptE2|FLAG_Versioning"},
        {0x3A, false, "SUCCESS|FLAG_CryptFLASH|FLAG_Versioning"},
        {0x3F, true, "SUCCESS"},
        {0xC0, false, "ERROR_VERIFY"},
        {0xC1, false, "ERROR_COMMAND"},
        {0xC2, false, "ERROR_CRC"},
        {0xC3, false, "ERROR_BOUNDS"},
        {0xC4, false, "ERROR_CRYPT"},
        {0xC5, false, "ERROR_PROG"},
        {0xC6, false, "ERROR_VERSION"},
        {0xC7, false, "ERROR_COM_WRITE"},
        {0xC8, false, "ERROR_COM_READ"},
        {0xC9, false, "ERROR_COM_ECHO"},
        {0xCA, false, "ERROR_COM_CRC"},
        {0xCB, false, "ERROR_UNKNOWN"},
        {0xFF, false, "NO_ANSWER"},
        {0x2F, false, "UNKNOWN ACK"},
        {0x40, false, "UNKNOWN ACK"},
        {0xCC, true, "UNKNOWN ACK"},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(BootAckToText(Case.Code, Case.Short), Case.Name) << int(Case.Code);
}

// Codes 0x03 and 0x04 are named by brand, and 0x03 gets no name without a brand. 0xFD is named
// whatever the brand.
TEST(BootloaderFrame, CommandNamesDependOnTheBrandForReadAndVerify) {
    EXPECT_EQ(CmdToText(0x03, TFirmwareBrand::_BrandVorlek32), "CMD_READ_FLASH_ARM");
    EXPECT_EQ(CmdToText(0x03, TFirmwareBrand::_BrandSiLabs), "CMD_READ_FLASH_SIL");
    EXPECT_EQ(CmdToText(0x03, TFirmwareBrand::_BrandAtmel), "CMD_VERIFY_FLASH");
    EXPECT_EQ(CmdToText(0x03, TFirmwareBrand::_BrandNone), "");
    EXPECT_EQ(CmdToText(0x04, TFirmwareBrand::_BrandVorlek32), "CMD_VERIFY_FLASH_ARM");
    EXPECT_EQ(CmdToText(0x04, TFirmwareBrand::_BrandAtmel), "CMD_READ_EEPROM");
    EXPECT_EQ(CmdToText(0xFD, TFirmwareBrand::_BrandNone), "CMD_KEEP_ALIVE");
    EXPECT_EQ(CmdToText(0x08, TFirmwareBrand::_BrandVorlek32), "UNKNOWN Command");
}

// brOK starts at 0, and an error code does not set it. The first success code, 0x31, is stored,
// and after that 0x30 fails. The keep-alive also accepts 0xC1, which fails a program command.
TEST(BootloaderFrame, AckJudgementLearnsTheFirstSuccessCodeAndHoldsToIt) {
    uint8_t brOK = 0;
    EXPECT_FALSE(JudgeAck(0xC1, BootCmd::CMD_KEEP_ALIVE, brOK));
    EXPECT_EQ(brOK, 0);
    EXPECT_TRUE(JudgeAck(0x31, BootCmd::CMD_PROG_FLASH, brOK));
    EXPECT_EQ(brOK, 0x31);
    EXPECT_FALSE(JudgeAck(0x30, BootCmd::CMD_PROG_FLASH, brOK));
    EXPECT_TRUE(JudgeAck(0x31, BootCmd::CMD_PROG_FLASH, brOK));
    EXPECT_TRUE(JudgeAck(0xC1, BootCmd::CMD_KEEP_ALIVE, brOK));
    EXPECT_FALSE(JudgeAck(0xC1, BootCmd::CMD_PROG_FLASH, brOK));
}

// Replies are judged by size. Empty means no answer, with LastACK 0xFF. One byte is the
// acknowledgement alone. Two or three bytes cannot hold data, CRC and acknowledgement, so nothing
// is left. Longer replies lose their two CRC bytes and the acknowledgement. A CRC mismatch sets
// LastACK to 0xCA and keeps the data. A sign frame's reply is kept whole.
TEST(BootloaderFrame, ReplyJudgementBySize) {
    struct TCase {
        const char* Name;
        QByteArray Reply;
        bool SignFrame;
        bool Ok;
        TReplyFault Fault;
        uint8_t LastACK;
        QByteArray Rest;
    } Cases[] = {
        {"nothing", QByteArray(), false, false, TReplyFault::NoAnswer, 0xFF, QByteArray()},
        {"ack", Hex("30"), false, true, TReplyFault::None, 0x30, Hex("30")},
        {"error ack", Hex("c2"), false, false, TReplyFault::BadAck, 0xC2, Hex("c2")},
        {"two bytes", Hex("0030"), false, false, TReplyFault::WrongSize, 0x30, QByteArray()},
        {"three bytes", Hex("000030"), false, false, TReplyFault::WrongSize, 0x30, QByteArray()},
        {"data", WithCrc(Hex("0102030405")) + Hex("30"), false, true, TReplyFault::None, 0x30,
         Hex("0102030405")},
        {"data, wrong crc", Hex("0102030405") + Hex("000030"), false, false, TReplyFault::WrongCrc,
         0xCA, Hex("0102030405")},
        {"data, error ack", WithCrc(Hex("0102")) + Hex("c0"), false, false, TReplyFault::BadAck,
         0xC0, Hex("0102")},
        {"boot info kept whole", QByteArray("K9Qf\x1f\x06\x07\x08\x30", 9), true, true,
         TReplyFault::None, 0x30, QByteArray("K9Qf\x1f\x06\x07\x08\x30", 9)},
    };
    for (const TCase& Case : Cases) {
        // A fresh brOK per case stops a success code learned in one case from failing the next.
        uint8_t brOK = 0;
        QByteArray Input = Case.Reply;
        const TReplyVerdict Verdict =
            JudgeReply(Input, Case.SignFrame, BootCmd::CMD_READ_FLASH, brOK);
        EXPECT_EQ(Verdict.Ok, Case.Ok) << Case.Name;
        EXPECT_EQ(Verdict.Fault, Case.Fault) << Case.Name;
        EXPECT_EQ(Verdict.LastACK, Case.LastACK) << Case.Name;
        EXPECT_EQ(Input.toHex(), Case.Rest.toHex()) << Case.Name;
    }
}

// A read of 259 bytes is 256 data bytes plus two CRC bytes and the acknowledgement. It gets 309 ms
// on a serial line and 568 ms over the FVT linker, while a 19-byte read stays at 250 ms. A
// set-buffer of size 0 gets 51 ms, and one of 1024 bytes gets 250 ms.
TEST(BootloaderFrame, AckTimeOutsByCommandAndTransport) {
    struct TCase {
        uint8_t Cmd;
        int32_t BuffSendSize;
        int32_t Bytes;
        bool FVT;
        int32_t Expected;
    } Cases[] = {
        {BootCmd::CMD_RUN, 0, 1, false, 51},
        {BootCmd::CMD_KEEP_ALIVE, 0, 1, true, 52},
        {BootCmd::CMD_ERASE_FLASH, 0, 1, false, 3500},
        {BootCmd::CMD_SET_BUFFER, 0, 1, false, 51},
        {BootCmd::CMD_SET_BUFFER, 1024, 1, false, 250},
        {BootCmd::CMD_READ_FLASH, 0, 259, false, 309},
        {BootCmd::CMD_READ_FLASH, 0, 259, true, 568},
        {BootCmd::CMD_READ_FLASH, 0, 19, false, 250},
        {BootCmd::CMD_BOOTSIGN, 0, 9, false, 250},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(CalcAckTimeOut(Case.Cmd, Case.BuffSendSize, Case.Bytes, Case.FVT), Case.Expected)
            << int(Case.Cmd) << " " << Case.Bytes;
}

TEST(BootloaderFrame, CommandClassesForAckAndLog) {
    // Every byte value is checked, so each class holds the listed codes and no others.
    for (int Cmd = 0; Cmd < 256; ++Cmd) {
        const uint8_t C = static_cast<uint8_t>(Cmd);
        EXPECT_EQ(CMDNeedsNoACK(C), C == 0x0A) << Cmd;
        const bool Simple =
            C == 0x00 || C == 0x01 || C == 0x02 || C == 0x04 || C == 0xFC || C == 0xFD || C == 0xFF;
        EXPECT_EQ(CMDNeedsSimpleACK(C), Simple) << Cmd;
        const bool Log = C == 0x00 || C == 0x01 || C == 0x02 || C == 0x05 || C == 0x0A ||
                         C == 0x0B || C == 0xFC || C == 0xFD;
        EXPECT_EQ(CmdAllowsLog(C), Log) << Cmd;
    }
}

// A record is four signature bytes, two MCU id bytes, two more bytes and a success code. Revision
// 2 passes and revision 1 is refused. When the last byte is an error code, brOK is left at 0x39,
// the signature's second byte, and the decode fails. A versioning success code needs more bytes
// than the short case gives.
TEST(BootloaderFrame, BootInformationTable) {
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        bool Ok;
        uint16_t MCUIdRaw;
        uint8_t brOK;
        QByteArray Signature;
    } Cases[] = {
        {"plain", Hex("4b395166") + Hex("1f060708") + Hex("30"), true, 0x1F06, 0x30, "K9Qf"},
        {"leading zero", Hex("30") + Hex("4b395166") + Hex("1f060708") + Hex("30"), true, 0x1F06,
         0x30, "K9Qf"},
        {"trailing bytes ignored", Hex("4b395166") + Hex("33060708") + Hex("31") + Hex("00ff"),
         true, 0x3306, 0x31, "K9Qf"},
        {"revision 2 passes", Hex("4b395132") + Hex("1f060708") + Hex("30"), true, 0x1F06, 0x30,
         "K9Q2"},
        {"revision 1 refused", Hex("4b395131") + Hex("1f060708") + Hex("30"), false, 0x1F06, 0x30,
         "K9Q1"},
        {"wrong signature", Hex("4b385166") + Hex("1f060708") + Hex("30"), false, 0x1F06, 0x30,
         "K8Qf"},
        {"success at index 4", Hex("4b5151") + Hex("07") + Hex("30"), false, 0, 0x30, ""},
        {"last success code too early", Hex("4b395166") + Hex("1f060708") + Hex("c0"), false, 0,
         0x39, ""},
        {"empty", QByteArray(), false, 0, 0, ""},
        {"versioning too short", Hex("4b1f06") + Hex("01020304") + Hex("38"), false, 0, 0x38, ""},
        {"unknown MCU", Hex("4b395166") + Hex("7f060708") + Hex("30"), true, 0x7F06, 0x30, "K9Qf"},
    };
    for (const TCase& Case : Cases) {
        // A fresh record per case makes the zero fields left by a failed decode checkable.
        TBootInfoRecord Record;
        EXPECT_EQ(DecodeBootInfo(Case.Bytes, Record), Case.Ok) << Case.Name;
        EXPECT_EQ(Record.MCUIdRaw, Case.MCUIdRaw) << Case.Name;
        EXPECT_EQ(Record.brOK, Case.brOK) << Case.Name;
        EXPECT_EQ(Record.Info.BootloaderInformation, Case.Signature) << Case.Name;
    }
}

TEST(BootloaderFrame, BootInformationFieldsAndFlags) {
    TBootInfoRecord Record;
    // Versioning and crypt flags: the software version precedes the success code.
    const QByteArray Bytes =
        Hex("4b395168") + Hex("1f06") + Hex("0912") + Hex("04030201") + Hex("3b");
    ASSERT_TRUE(DecodeBootInfo(Bytes, Record));
    const TDeviceInfo& Info = Record.Info;
    EXPECT_EQ(Record.MCUIdRaw, 0x1F06);
    EXPECT_EQ(Info.MCUidx, 121);
    EXPECT_EQ(Info.BootloaderVersion, 0x09);
    EXPECT_EQ(Info.BootloaderPages, 0x12);
    EXPECT_EQ(Info.BuffersizeForData, 1024);
    EXPECT_TRUE(Info.VersioningSupported);
    EXPECT_TRUE(Info.CryptSupported);
    EXPECT_TRUE(Info.FLASH_Encrypted);
    EXPECT_FALSE(Info.EEPROM_Encrypted);
    EXPECT_EQ(SoftwareVersionText(Info), "1.2.3.4");
    // The information CRC is the CRC of the four signature characters.
    EXPECT_EQ(Info.BootloaderInformationCRC, StringCrc("K9Qh"));

    // MCU id 0xF330 maps to catalogue index 114, where 0x1F06 gave 121.
    ASSERT_TRUE(DecodeBootInfo(Hex("4b395166") + Hex("f3300708") + Hex("30"), Record));
    EXPECT_EQ(Record.Info.MCUidx, 114);  // C8051F330
}

}  // namespace
