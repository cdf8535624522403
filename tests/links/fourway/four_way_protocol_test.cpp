/*
 * Checks the 4-way wire helpers with no port involved: the XMODEM CRC, how a request is framed,
 * how long the rest of a reply is, which reply addresses answer a request, which statuses mark a
 * damaged request, how command indexes map to wire codes, the status texts and the timeouts of
 * each phase. Each test compares a helper's result with fixed bytes or numbers. A change in
 * framing therefore shows up as a hex mismatch rather than as a failed exchange.
 */
#include "links/fourway/four_way_protocol.h"

#include <gtest/gtest.h>

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so an expected frame may contain a
// space to set its CRC apart.
QByteArray Hex(const char* Text) {
    return QByteArray::fromHex(Text);
}

// 0x31C3 is the well-known CRC-16/XMODEM check value of "123456789". The byte-wise update, started
// from 0, must agree with the whole-buffer function.
TEST(FourWayProtocol, CrcMatchesThePublishedCheckValue) {
    EXPECT_EQ(Crc16Xmodem("123456789"), 0x31C3);
    uint16_t Crc = 0;
    Crc16XmodemByte(Crc, 0x2F);
    EXPECT_EQ(Crc, Crc16Xmodem(Hex("2f")));
}

struct TRequestCase {
    const char* Name;
    TSerialInterfaceCmd_ID Cmd;
    uint16_t Address;
    QByteArray Params;
    QByteArray Expected;  // whole frame, or its first bytes when ExpectedSize is set
    int ExpectedSize;
};

TEST(FourWayProtocol, RequestsAreEncodedAsTheWireFormatSays) {
    const QByteArray Block256(256, '\x55');
    const QByteArray Block255(255, '\x55');
    // A frame is the 5 header bytes, the parameters and 2 CRC bytes. One parameter gives 8 bytes,
    // 255 give 262 and 256 give 263. Empty parameters are sent as one 0x00 byte, so a frame with
    // none is still 8 bytes long.
    const TRequestCase Cases[] = {
        {"setup read of a 32 KB MCU", _DeviceRead, 0x7C00, Hex("00"), Hex("2f3a7c000100843d"), 8},
        {"no parameters get one 0x00", _InterfaceTestAlive, 0, {}, Hex("2f30000001 00cfd4"), 8},
        {"write of 256 carries N = 0", _DeviceWrite, 0x2000, Block256, Hex("2f3b200000"), 263},
        {"verify of 256 carries N = 0", _DeviceVerify, 0x2000, Block256, Hex("2f40200000"), 263},
        {"write of 255 carries N = 255", _DeviceWrite, 0x2100, Block255, Hex("2f3b2100ff"), 262},
        {"init flash on channel 3", _DeviceInitFlash, 0, Hex("02"), Hex("2f3700000102"), 8},
    };
    for (const TRequestCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const QByteArray Frame = BuildRequestFrame(Case.Cmd, Case.Address, Case.Params);
        ASSERT_EQ(Frame.size(), Case.ExpectedSize);
        // Hex strings are compared so that a mismatch prints readable bytes. For a block frame,
        // only the prefix given in Expected is checked.
        EXPECT_EQ(Frame.left(Case.Expected.size()).toHex(), Case.Expected.toHex());
        // A request passes the reply CRC check too, because the check reads the last two bytes as
        // the CRC of everything before them.
        EXPECT_TRUE(ReplyCrcMatches(Frame));
    }
}

TEST(FourWayProtocol, ProbeFramesCarryTheirFixedCrc) {
    EXPECT_EQ(ProbeRequestFrame().toHex(), "2fff000001009995");
    EXPECT_EQ(ProbeAnswerFrame().toHex(), "2eff00000100021fb3");
    EXPECT_TRUE(ReplyCrcMatches(ProbeRequestFrame()));
    EXPECT_TRUE(ReplyCrcMatches(ProbeAnswerFrame()));
}

// The rest after the 5-byte header is N plus 3 bytes. For the read code 0x3A and for 0x3D, N = 0
// stands for 256, so 256 + 3 = 259. For the name reply 0x32, N = 0 means nothing follows, so the
// rest is just 3.
TEST(FourWayProtocol, ReplyRestSizeFollowsTheZeroCountRule) {
    EXPECT_EQ(ReplyRestSize(0x3A, 0), 259);  // a read of 256 bytes
    EXPECT_EQ(ReplyRestSize(0x3D, 0), 259);
    EXPECT_EQ(ReplyRestSize(0x32, 0), 3);  // a name reply with N = 0 carries nothing
    EXPECT_EQ(ReplyRestSize(0x3A, 16), 19);
    EXPECT_EQ(ReplyRestSize(0x37, 4), 7);
}

TEST(FourWayProtocol, ReplyCrcRejectsAChangedByte) {
    // The reply is built by hand: the 5-byte header, the parameter 0x6b, one further 0x00 byte,
    // then the CRC with its high byte first, as ReplyCrcMatches expects.
    QByteArray Reply = Hex("2e31000001");
    Reply.append(Hex("6b00"));
    const uint16_t Crc = Crc16Xmodem(Reply);
    Reply.append(static_cast<char>(Crc >> 8));
    Reply.append(static_cast<char>(Crc & 0xFF));
    EXPECT_TRUE(ReplyCrcMatches(Reply));
    Reply[5] = 0x6C;
    EXPECT_FALSE(ReplyCrcMatches(Reply));
    // A single byte is too short to carry a CRC and must be rejected rather than read out of
    // range.
    EXPECT_FALSE(ReplyCrcMatches(Hex("2e")));
}

// The addresses a flight controller's firmware answers with, as captured on the wire: a page
// erase of page 0x1F in the ARM mode comes back at 0x7C00, page 8 at 0x2000 (0x1000 in the
// SiLabs mode); an interface that echoes the request's address is answered too.
TEST(FourWayProtocol, ReplyAddressesAsTheFirmwareSendsThem) {
    const struct {
        const char* Name;
        TSerialInterfaceCmd_ID Cmd;
        TUniInterfaceMode Mode;
        uint16_t Address;
        QByteArray Params;
        uint16_t ReplyAddress;
        bool Answers;
    } Cases[] = {
        {"page 0x1F, ARM", _DevicePageErase, imVorlek32_VKB, 0, Hex("1f"), 0x7C00, true},
        {"page 8, ARM", _DevicePageErase, imVorlek32_VKB, 0, Hex("08"), 0x2000, true},
        {"page 0x3E of 64 KB, ARM", _DevicePageErase, imVorlek32_VKB, 0, Hex("3e"), 0xF800, true},
        {"page 8, SiLabs", _DevicePageErase, imSIL_VKB, 0, Hex("08"), 0x1000, true},
        {"page 8 echoed", _DevicePageErase, imVorlek32_VKB, 0, Hex("08"), 0, true},
        {"page 8 named as page 9", _DevicePageErase, imVorlek32_VKB, 0, Hex("08"), 0x2400, false},
        {"page 8 in the SiLabs's place", _DevicePageErase, imVorlek32_VKB, 0, Hex("08"), 0x1000,
         false},
        {"page 8, C2: no page start", _DevicePageErase, imC2, 0, Hex("08"), 0x2000, false},
        {"read at its address", _DeviceRead, imVorlek32_VKB, 0x7C00, Hex("00"), 0x7C00, true},
        {"read at another", _DeviceRead, imVorlek32_VKB, 0x7C00, Hex("00"), 0x7D00, false},
        {"write at another", _DeviceWrite, imVorlek32_VKB, 0x2000, Hex("55"), 0x2100, false},
        {"verify at another", _DeviceVerify, imVorlek32_VKB, 0x2000, Hex("55"), 0x2001, false},
        {"init flash, any address", _DeviceInitFlash, imVorlek32_VKB, 0, Hex("00"), 0x1234, true},
    };
    // A page erase answers at page × page size: in ARM mode 0x1F × 0x400 = 0x7C00 and 8 × 0x400 =
    // 0x2000, in SiLabs mode 8 × 0x200 = 0x1000. It also answers at 0, the echoed request address.
    // The C2 mode has no page start. Read, write and verify answer only at their own address,
    // while init flash accepts any address.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(
            ReplyAddressAnswers(Case.Cmd, Case.Mode, Case.Address, Case.Params, Case.ReplyAddress),
            Case.Answers);
    }
}

// Only the interface's CRC and packet errors reject a request as it arrived, damaged bytes and
// all; every other status, the interface's unknown error among them, names the request as sent.
TEST(FourWayProtocol, OnlyTheCrcAndPacketErrorsRejectADamagedRequest) {
    // Every code from ACK_OK to ACK_ERROR_COM_CRC is checked, so a status added between them
    // without deciding its class fails here.
    for (int Ack = ACK_OK; Ack <= ACK_ERROR_COM_CRC; ++Ack) {
        SCOPED_TRACE(Ack);
        EXPECT_EQ(IsDamagedRequestAck(static_cast<TAckErrorCode>(Ack)),
                  Ack == ACK_I_INVALID_CRC || Ack == ACK_I_INVALID_PACKAGE);
    }
}

TEST(FourWayProtocol, CommandCodesMapBothWays) {
    EXPECT_EQ(CmdIndexToCode(_Remote_Escape), 0x2E);
    EXPECT_EQ(CmdIndexToCode(_DeviceRead), 0x3A);
    EXPECT_EQ(CmdIndexToCode(_DeviceVerify), 0x40);
    EXPECT_EQ(CmdIndexToCode(_UNKNOWN), 0);
    EXPECT_EQ(CmdIndexToCode(_Reserved_0), 0);
    EXPECT_EQ(CmdIndexToCode(_Reserved_10), 0);
    // Every index in the command range must survive a round trip through its wire code. Codes just
    // outside 0x2E..0x40, and 0xFF, fall back to _UNKNOWN.
    for (int Index = _Remote_Escape; Index <= _DeviceVerify; ++Index) {
        const auto Cmd = static_cast<TSerialInterfaceCmd_ID>(Index);
        EXPECT_EQ(CmdCodeToIndex(CmdIndexToCode(Cmd)), Cmd);
    }
    EXPECT_EQ(CmdCodeToIndex(0x2D), _UNKNOWN);
    EXPECT_EQ(CmdCodeToIndex(0x41), _UNKNOWN);
    EXPECT_EQ(CmdCodeToIndex(0xFF), _UNKNOWN);
    EXPECT_EQ(CmdLogName(_DeviceRead), "cmd_DeviceRead");
    EXPECT_EQ(CmdLogName(_UNKNOWN), "UNKNOWN");
}

// The loggable commands carry at most a byte or two. Escape, read, write, EEPROM and verify frames
// carry data blocks and are not logged.
TEST(FourWayProtocol, OnlySmallCommandsAreLoggable) {
    for (const TSerialInterfaceCmd_ID Cmd : {_UNKNOWN, _InterfaceTestAlive, _DeviceInitFlash,
                                             _DevicePageErase, _DeviceC2CK_LOW, _InterfaceSetMode})
        EXPECT_TRUE(IsCmdLoggable(Cmd)) << CmdLogName(Cmd).toStdString();
    for (const TSerialInterfaceCmd_ID Cmd : {_Remote_Escape, _DeviceRead, _DeviceWrite,
                                             _DeviceReadEEprom, _DeviceWriteEEprom, _DeviceVerify})
        EXPECT_FALSE(IsCmdLoggable(Cmd)) << CmdLogName(Cmd).toStdString();
}

TEST(FourWayProtocol, StatusTextsCarryTheRightPrefix) {
    const struct {
        int Mode;
        int Ack;
        const char* Text;
    } Cases[] = {
        {4, 0, "OK"},
        {4, 6, "armVKB:Command Failed"},
        {4, 8, "I:Invalid ESC Channel"},
        {4, 21, "Unknown ACK"},
        {0, 15, "C2:General Error"},
        {1, 5, "silVKB:Invalid Command"},
        {2, 7, "atmVKB:Unknown Error"},
        {3, 15, "SK:General Error"},
        {9, 6, "Command Failed"},
        {4, 1, "I:Unknown Error"},
        {4, 2, "I:Invalid Command"},
        {4, 3, "I:CRC Error"},
        {4, 4, "I:Verify Error"},
        {4, 9, "I:Invalid Parameter"},
        {4, 10, "I:Invalid Package"},
        {4, 11, "?4"},
        {4, 14, "?7"},
        {4, 16, "COM Read Error"},
        {4, 17, "COM Write Error"},
        {4, 18, "COM Echo Error"},
        {4, 19, "COM Timeout Error"},
        {4, 20, "Local CRC Error"},
    };
    // Device statuses take the prefix of the interface mode: modes 0 to 4 give C2, silVKB, atmVKB,
    // SK and armVKB, and mode 9 gives none. Statuses 1 to 10 always take "I:", and the local COM
    // errors take no prefix. Codes with no text print as a question mark and a number, and 21 is
    // "Unknown ACK".
    for (const auto& Case : Cases)
        EXPECT_EQ(GetAckString(static_cast<TUniInterfaceMode>(Case.Mode),
                               static_cast<TAckErrorCode>(Case.Ack)),
                  Case.Text)
            << Case.Mode << "/" << Case.Ack;
}

TEST(FourWayProtocol, TimeoutsPerPhase) {
    // An erase waits 3500 ms for the header on any interface. A read waits 2000 ms through ARDU
    // but 500 ms through the flight controller.
    EXPECT_EQ(HeaderTimeout(_DevicePageErase, "ARDU"), 3500);
    EXPECT_EQ(HeaderTimeout(_DeviceEraseAll, "m4wFCIntf"), 3500);
    EXPECT_EQ(HeaderTimeout(_DeviceRead, "ARDU"), 2000);
    EXPECT_EQ(HeaderTimeout(_DeviceRead, "m4wFCIntf"), 500);
    // A byte counts as ten bits on the line: 259 bytes at 38400 baud is 2590000 / 38400 = 67 ms in
    // integer division, plus a 50 ms margin, giving 117 ms. Three bytes at 115200 baud round down
    // to 0 ms, leaving just the 50 ms.
    EXPECT_EQ(RestTimeout(259, 38400), 259 * 10000 / 38400 + 50);
    EXPECT_EQ(RestTimeout(3, 115200), 50);
    EXPECT_EQ(EchoTimeout(8), 266);
}

}  // namespace
