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
