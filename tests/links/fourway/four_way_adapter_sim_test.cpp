#include "sim/four_way_adapter_sim.h"

#include <gtest/gtest.h>

namespace {

QByteArray Hex(const char* Text) {
    return QByteArray::fromHex(Text);
}

// Request frames built by hand with the CRC the simulator computes.
QByteArray Request(uint8_t Cmd, uint16_t Address, const QByteArray& Params) {
    QByteArray Frame;
    Frame.append('\x2F').append(static_cast<char>(Cmd));
    Frame.append(static_cast<char>(Address >> 8)).append(static_cast<char>(Address & 0xFF));
    Frame.append(static_cast<char>(Params.size() == 256 ? 0 : Params.size())).append(Params);
    const uint16_t Crc = FourWaySimCrc(Frame);
    return Frame.append(static_cast<char>(Crc >> 8)).append(static_cast<char>(Crc & 0xFF));
}

// The reply is Expected (hex, up to and with the status; spaces ignored) followed by its CRC.
void ExpectReply(const QByteArray& Reply, const char* Expected) {
    ASSERT_GE(Reply.size(), 3);
    EXPECT_EQ(Reply.chopped(2).toHex().toStdString(),
              QByteArray(Expected).replace(" ", "").toStdString());
    EXPECT_EQ(FourWaySimCrc(Reply.chopped(2)),
              static_cast<uint16_t>(static_cast<uint8_t>(Reply[Reply.size() - 2]) << 8 |
                                    static_cast<uint8_t>(Reply[Reply.size() - 1])));
}

TEST(FourWayAdapterSim, CrcMatchesThePublishedCheckValue) {
    EXPECT_EQ(FourWaySimCrc("123456789"), 0x31C3);
}

TEST(FourWayAdapterSim, AnswersTheProbeWithItsFixedFrame) {
    TFourWayAdapterEngine Engine;
    EXPECT_EQ(Engine.Process(Hex("2fff000001009995")).Bytes.toHex(), "2eff00000100021fb3");
}

TEST(FourWayAdapterSim, CollectsFramesAcrossPiecesAndSkipsNoise) {
    TFourWayAdapterEngine Engine;
    const QByteArray Frame = Request(0x31, 0, Hex("00"));
    EXPECT_TRUE(Engine.Process(Hex("ffffffff") + Frame.left(3)).Bytes.isEmpty());
    const QByteArray Reply = Engine.Process(Frame.mid(3)).Bytes;
    EXPECT_EQ(Reply.left(7).toHex(), "2e310000016c00");
    EXPECT_EQ(FourWaySimCrc(Reply.left(7)),
              static_cast<uint16_t>(static_cast<uint8_t>(Reply[7]) << 8 |
                                    static_cast<uint8_t>(Reply[8])));
}

TEST(FourWayAdapterSim, RequestWithABadCrcIsAnsweredWithCrcError) {
    TFourWayAdapterEngine Engine;
    QByteArray Frame = Request(0x31, 0, Hex("00"));
    Frame[Frame.size() - 1] = static_cast<char>(Frame.at(Frame.size() - 1) ^ 1);
    EXPECT_EQ(static_cast<uint8_t>(Engine.Process(Frame).Bytes.at(6)), 0x03);
    EXPECT_TRUE(Engine.Commands().empty());
}

// A request damaged on its way fails the CRC the interface computes over the bytes as they
// arrived; the answer carries them, damage included, with the invalid-CRC status and one zero
// parameter, as the firmware sends it. Nothing of the damaged request is carried out, and the
// requests around it are answered as usual.
TEST(FourWayAdapterSim, ARequestDamagedOnTheWayIsAnsweredWithTheBytesAsTheyArrived) {
    struct TCase {
        const char* What;
        int Damage;
        const char* Reply;  // up to and with the status
    } Cases[] = {
        {"address high byte 0x5F arriving as 0x5B", 0x000400, "2e3a5b0001 00 03"},
        {"read arriving as a write", 0x010000, "2e3b5f0001 00 03"},
        {"address low byte", 0x000011, "2e3a5f1101 00 03"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TFourWayAdapterEngine Engine;
        Engine.SetFlash(0, 0x5F00, Hex("a5a5"));
        Engine.Process(Request(0x37, 0, Hex("00")));
        Engine.AddFault(TFourWayFault::DamagedRequest, 1, 0x3A, C.Damage, 0x5F00, -1, 1);
        const QByteArray Read = Request(0x3A, 0x5F00, Hex("02"));
        EXPECT_EQ(Engine.Process(Read).Bytes.chopped(2).toHex(), "2e3a5f0002a5a500");
        ExpectReply(Engine.Process(Read).Bytes, C.Reply);
        EXPECT_EQ(Engine.Process(Read).Bytes.chopped(2).toHex(), "2e3a5f0002a5a500");
        EXPECT_EQ(Engine.Flash(0).mid(0x5F00, 2).toHex(), "a5a5");
        EXPECT_EQ(Engine.Commands().size(), 3u);  // the sign-on and the two reads whole
        EXPECT_EQ(Engine.RejectedRequests(), 1);
    }
}

TEST(FourWayAdapterSim, ChannelsAndFlash) {
    TFourWayAdapterEngine Engine;
    Engine.SetChannelCount(2);
    EXPECT_EQ(static_cast<uint8_t>(Engine.Process(Request(0x37, 0, Hex("02"))).Bytes.at(6)), 0x08);
    const QByteArray Init = Engine.Process(Request(0x37, 0, Hex("01"))).Bytes;
    EXPECT_EQ(Init.mid(4, 6).toHex(), "040633660400");  // id 0x3306 low byte first, rev 102
    EXPECT_EQ(Engine.SelectedChannel(), 1);
    const QByteArray Data(256, '\x5A');
    EXPECT_EQ(static_cast<uint8_t>(Engine.Process(Request(0x3B, 0x2000, Data)).Bytes.at(6)), 0);
    const QByteArray Read = Engine.Process(Request(0x3A, 0x2000, Hex("00"))).Bytes;
    ASSERT_EQ(Read.size(), 5 + 256 + 3);
    EXPECT_EQ(Read.at(4), 0);
    EXPECT_EQ(Read.mid(5, 256), Data);
    EXPECT_EQ(static_cast<uint8_t>(Engine.Process(Request(0x3B, 0x1F00, Data)).Bytes.at(6)), 0x06);
    EXPECT_EQ(Engine.Violations(), 1);
    QByteArray Other = Data;
    Other[3] = 0;
    EXPECT_EQ(static_cast<uint8_t>(Engine.Process(Request(0x40, 0x2000, Other)).Bytes.at(6)), 0x04);
}

// Every reply as the flight controllers' firmware sends it: the request's address bytes, except a
// page erase's, which names its page's start by the mode; parameter count 1 (one zero byte)
// unless the command returns data; an erase-all is refused in every mode but the AVR STK one.
TEST(FourWayAdapterSim, AnswersEveryCommandAsTheFirmwareDoes) {
    struct TCase {
        const char* What;
        QByteArray Request;
        const char* Reply;  // up to and with the status
    } Cases[] = {
        {"protocol version", Request(0x31, 0x1234, Hex("00")), "2e31123401 6c 00"},
        {"interface name", Request(0x32, 0, Hex("00")), "2e32000009 6d34774643496e7466 00"},
        {"interface version", Request(0x33, 0, Hex("00")), "2e33000002 c806 00"},
        {"set ARM mode", Request(0x3F, 0, Hex("04")), "2e3f000001 00 00"},
        {"sign-on", Request(0x37, 0, Hex("00")), "2e37000004 06336604 00"},
        {"alive", Request(0x30, 0, Hex("00")), "2e30000001 00 00"},
        {"page 31 at 0x7C00", Request(0x39, 0, Hex("1f")), "2e397c0001 00 00"},
        {"page 8 at 0x2000", Request(0x39, 0, Hex("08")), "2e39200001 00 00"},
        {"page 12 asked at another address", Request(0x39, 0x1234, Hex("0c")), "2e39300001 00 00"},
        {"page 1 in the bootloader", Request(0x39, 0, Hex("01")), "2e39040001 00 06"},
        {"erase-all in the ARM mode", Request(0x38, 0, Hex("00")), "2e38000001 00 02"},
        {"write", Request(0x3B, 0x2100, Hex("a5a5")), "2e3b210001 00 00"},
        {"read", Request(0x3A, 0x2100, Hex("02")), "2e3a210002 a5a5 00"},
        {"verify", Request(0x40, 0x2100, Hex("a5a5")), "2e40210001 00 00"},
        {"set SiLabs mode", Request(0x3F, 0, Hex("01")), "2e3f000001 00 00"},
        {"page 20 at 0x2800", Request(0x39, 0, Hex("14")), "2e39280001 00 00"},
        {"set C2 mode", Request(0x3F, 0, Hex("00")), "2e3f000001 00 00"},
        {"no page erase in the C2 mode", Request(0x39, 0x1234, Hex("08")), "2e39123401 00 02"},
        {"set AVR STK mode", Request(0x3F, 0, Hex("03")), "2e3f000001 00 00"},
        {"erase-all in the AVR STK mode", Request(0x38, 0, Hex("00")), "2e38000001 00 00"},
        {"unknown command", Request(0x3C, 0x0102, Hex("00")), "2e3c010201 00 02"},
    };
    TFourWayAdapterEngine Engine;
    Engine.SetFlash(0, 0x2000, QByteArray(4096, '\x11'));
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        ExpectReply(Engine.Process(C.Request).Bytes, C.Reply);
    }
    EXPECT_EQ(Engine.Flash(0).mid(8192), QByteArray(32768 - 8192, '\xFF'));
    EXPECT_EQ(Engine.Violations(), 1);
}

// Paced at 19200 baud, each command waits for its bootloader exchange on the ESC's one-wire line
// (10 bits a byte); commands that stay in the interface, and failed ones, do not.
TEST(FourWayAdapterSim, PacedEscLinesDelayEveryExchangeWithAnEsc) {
    TFourWayAdapterEngine Engine;
    Engine.SetChannelCount(2);
    EXPECT_EQ(Engine.Process(Request(0x37, 0, Hex("01"))).DelayMs, 0.0);  // off by default
    Engine.SetEscLineBaudrate(19200);
    const QByteArray Block(256, '\x5A');
    struct TCase {
        const char* What;
        QByteArray Request;
        int EscBytes;
    } Cases[] = {
        {"sign-on", Request(0x37, 0, Hex("01")), 26},
        {"interface version", Request(0x33, 0, Hex("00")), 0},
        {"erase", Request(0x39, 0, Hex("08")), 12},
        {"write", Request(0x3B, 0x2000, Block), 256 + 21},
        {"read", Request(0x3A, 0x2000, Hex("00")), 256 + 14},
        {"short read", Request(0x3A, 0x2000, Hex("10")), 16 + 14},
        {"verify", Request(0x40, 0x2000, Block), 256 + 21},
        {"alive", Request(0x30, 0, Hex("00")), 5},
        {"refused write", Request(0x3B, 0x1F00, Block), 0},
        {"missing channel", Request(0x37, 0, Hex("02")), 0},
    };
    int64_t Total = 0;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        EXPECT_DOUBLE_EQ(Engine.Process(C.Request).DelayMs, C.EscBytes * 10 * 1000.0 / 19200);
        Total += C.EscBytes;
    }
    EXPECT_EQ(Engine.EscLineBytes(), Total);
}

}  // namespace
