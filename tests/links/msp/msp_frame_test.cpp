/*
 * Checks the MSP framing layer: request encoding with its XOR checksum, the byte-by-byte reply
 * parser, the scan of flushed bytes for whole replies, and the bounded little-endian payload
 * getters. Line turns hex text into what serial reads would give, a byte or a time-out, and Parse
 * feeds that into a fresh TMspReplyParser until it reports Finished, counting what it took. Each
 * test is a table of cases run under SCOPED_TRACE, so a failing row names itself.
 */
#include "links/msp/msp_frame.h"

#include <gtest/gtest.h>

#include <QList>

#include <optional>
#include <vector>

namespace {

using TLine = std::vector<std::optional<uint8_t>>;

// "24 4d 3e --": hex bytes as they come off the line, "--" a read that timed out.
TLine Line(const char* Text) {
    TLine Result;
    for (const QByteArray& Token : QByteArray(Text).split(' ')) {
        // Runs of blanks give empty tokens; skipping them keeps a double space from becoming a
        // zero byte.
        if (Token.isEmpty())
            continue;
        // A time-out is a value on the line too, passed to Take as std::nullopt so the parser can
        // end an open-size payload on it.
        if (Token == "--")
            Result.push_back(std::nullopt);
        else
            Result.push_back(static_cast<uint8_t>(Token.toUInt(nullptr, 16)));
    }
    return Result;
}

// Feeds the line until the parser is done; the bytes left over are not read.
TMspReplyParser Parse(const TLine& Bytes, int* Read = nullptr) {
    TMspReplyParser Parser;
    // Count includes time-outs as well as bytes, which is how the Read column of the reply cases
    // counts.
    int Count = 0;
    for (const std::optional<uint8_t>& Byte : Bytes) {
        // Checked before each Take, so the byte that finishes a frame is counted and everything
        // after it stays unread; in the bad checksum row the trailing aa bb are left and Read is
        // 9.
        if (Parser.Finished())
            break;
        Parser.Take(Byte);
        ++Count;
    }
    if (Read)
        *Read = Count;
    return Parser;
}

// A request is '$', 'M', '<', size, command, payload, then the XOR of size, command and every
// payload byte; for reboot 68 with payload 00 that is 01 ^ 44 ^ 00 = 45.
TEST(MspFrameTest, RequestsCarrySizeCommandPayloadAndXorChecksum) {
    struct TCase {
        const char* Name;
        uint8_t Opcode;
        QByteArray Payload;
        QByteArray Expected;
    };
    const std::vector<TCase> Cases = {
        {"empty request", 1, {}, QByteArray::fromHex("244d3c000101")},
        {"empty request, high command", 245, {}, QByteArray::fromHex("244d3c00f5f5")},
        {"reboot type 0", 68, QByteArray(1, 0), QByteArray::fromHex("244d3c01440045")},
        {"data flash read", 71, QByteArray::fromHex("100000008000"),
         QByteArray::fromHex("244d3c0647100000008000d1")},
        {"motor values", 214, QByteArray::fromHex("e803e803e803e8030000000000000000"),
         QByteArray::fromHex("244d3c10d6e803e803e803e8030000000000000000c6")},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Comparing the hex forms makes a mismatch print as readable text rather than raw bytes.
        EXPECT_EQ(MspEncodeRequest(Case.Opcode, MspPayload(Case.Payload)).toHex(),
                  Case.Expected.toHex());
    }
}

TEST(MspFrameTest, PayloadsBeyondOneSizeByteAreRefused) {
    const QByteArray Largest(255, '\x11');
    const QByteArray Frame = MspEncodeRequest(7, MspPayload(Largest));
    // Six bytes beside the payload: three of preamble and direction, then size, command and
    // checksum.
    ASSERT_EQ(Frame.size(), 255 + 6);
    EXPECT_EQ(static_cast<uint8_t>(Frame[3]), 255);
    // 255 bytes of 0x11 XOR to 0x11; with size 0xFF and command 7 that is 0xE9.
    EXPECT_EQ(static_cast<uint8_t>(Frame.back()), 0xFF ^ 7 ^ 0x11);
    // A 256-byte payload cannot be told in the size byte, so the encoder gives back an empty
    // frame.
    EXPECT_TRUE(MspEncodeRequest(7, MspPayload(QByteArray(256, '\x11'))).isEmpty());
}

// Each row gives the verdict and how many bytes or time-outs were taken before it. Direction '!'
// or '|' is a well-formed error reply that keeps its payload; size 0xFF opens a payload that ends
// at the first time-out, its last byte the checksum: ff ^ 05 ^ 41 ^ 42 ^ 43 = ba, so 'ABC' is good
// and bb fails. An open payload with no byte, or with only a checksum byte, is NoData.
TEST(MspFrameTest, RepliesAreCheckedFieldByField) {
    struct TCase {
        const char* Name;
        const char* Bytes;
        bool Valid;
        bool Success;
        uint8_t Command;
        QByteArray Data;
        QString Error;
        int Read;  // bytes (and time-outs) taken before the verdict
    };
    const std::vector<TCase> Cases = {
        {"success", "24 4d 3e 03 01 00 01 2c 2f", true, true, 1, QByteArray::fromHex("00012c"), "",
         9},
        {"empty success", "24 4d 3e 00 d6 d6", true, true, 214, {}, "", 6},
        {"error reply keeps its payload", "24 4d 21 02 65 11 22 54", true, false, 101,
         QByteArray::fromHex("1122"), "MSP_Error response", 8},
        {"vertical bar is an error reply",
         "24 4d 7c 00 05 05",
         true,
         false,
         5,
         {},
         "MSP_Error response",
         6},
        {"bad checksum", "24 4d 3e 03 01 00 01 2c 30 aa bb", false, false, 1, {}, "Checksum", 9},
        {"wrong first preamble", "4d 24 4d 3e", false, false, 0, {}, "Preamble1", 1},
        {"wrong second preamble", "24 24 4d", false, false, 0, {}, "Preamble2", 2},
        {"request direction", "24 4d 3c 00 01 01", false, false, 0, {}, "Direction", 3},
        {"nothing at all", "--", false, false, 0, {}, "TimeOut", 1},
        {"missing payload byte", "24 4d 3e 03 01 00 01 -- 2f", false, false, 1, {}, "TimeOut", 8},
        {"missing checksum", "24 4d 3e 00 01 --", false, false, 1, {}, "TimeOut", 6},
        {"open size ended by a pause", "24 4d 3e ff 05 41 42 43 ba -- 00", true, true, 5, "ABC", "",
         10},
        {"open size, last byte no checksum",
         "24 4d 3e ff 05 41 42 43 bb --",
         false,
         false,
         5,
         {},
         "",
         10},
        {"open size without any byte", "24 4d 3e ff fa --", false, false, 0xfa, {}, "NoData", 6},
        {"open size with a checksum only",
         "24 4d 3e ff 05 fa --",
         false,
         false,
         5,
         {},
         "NoData",
         7},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        int Read = 0;
        const TMspReplyParser Parser = Parse(Line(Case.Bytes), &Read);
        // Every row's line holds enough to end the frame, so a parser still waiting here read past
        // where it should have stopped.
        ASSERT_TRUE(Parser.Finished());
        EXPECT_EQ(Parser.Valid(), Case.Valid);
        EXPECT_EQ(Parser.Success(), Case.Success);
        EXPECT_EQ(Parser.Command(), Case.Command);
        EXPECT_EQ(Parser.Data().toHex(), Case.Data.toHex());
        // The error text is checked only where a row names one; the row whose open-size checksum
        // fails leaves it free.
        if (!Case.Error.isEmpty()) {
            EXPECT_EQ(Parser.ErrorText(), Case.Error);
        }
        EXPECT_EQ(Read, Case.Read);
    }
}

TEST(MspFrameTest, OpenSizeOfExactly255BytesStillWaitsForAChecksumThenTakesTheLastByte) {
    // 254 payload bytes and the checksum: 255 bytes, which looks like a full payload, so one more
    // byte is awaited as the checksum before the last one counts.
    TLine Bytes = Line("24 4d 3e ff 09");
    // The checksum also covers the 0xFF size and the command 0x09, so the running XOR starts from
    // them.
    uint8_t Sum = 0xFF ^ 0x09;
    for (int I = 0; I < 254; ++I) {
        Bytes.push_back(static_cast<uint8_t>(I));
        Sum ^= static_cast<uint8_t>(I);
    }
    Bytes.push_back(Sum);
    TMspReplyParser Parser;
    for (const std::optional<uint8_t>& Byte : Bytes)
        Parser.Take(Byte);
    // The first pause after 255 bytes does not end the frame: the parser is still held at the
    // checksum field.
    EXPECT_EQ(Parser.Take(std::nullopt), TMspByteOutcome::TimeOut);
    ASSERT_FALSE(Parser.Finished());
    EXPECT_EQ(Parser.Field(), TMspField::Checksum);
    // Only the second pause ends it, with the last of the 255 bytes taken as the checksum, so 254
    // remain as payload.
    EXPECT_EQ(Parser.Take(std::nullopt), TMspByteOutcome::TimeOut);
    ASSERT_TRUE(Parser.Finished());
    EXPECT_TRUE(Parser.Success());
    EXPECT_EQ(Parser.Data().size(), 254);
}

// Newer firmware announces a long reply's length after the command; the checksum covers it.
// A stream that does not keep to a length read is still taken by the pause rule.
TEST(MspFrameTest, LongRepliesAreReadByTheirLengthOrElseUntilThePause) {
    // "$M>", 255, command 116, then Prefix, Count payload bytes 'a'.., the byte Last (or the
    // checksum when Last is empty) and the rest.
    const auto LongReply = [](const QByteArray& Prefix, int Count, std::optional<uint8_t> Last,
                              const char* Rest) {
        // Command 0x74 is 116; Sum starts from the 0xFF size and that command, as the reply
        // checksum covers both.
        TLine Bytes = Line("24 4d 3e ff 74");
        uint8_t Sum = 0xFF ^ 0x74;
        QByteArray Body = Prefix;
        for (int I = 0; I < Count; ++I)
            Body.append(static_cast<char>('a' + I % 26));
        for (const char Byte : Body) {
            Bytes.push_back(static_cast<uint8_t>(Byte));
            Sum ^= static_cast<uint8_t>(Byte);
        }
        // When Last is given it is pushed in place of the computed checksum, so a row can put a
        // wrong one there.
        Bytes.push_back(Last.value_or(Sum));
        for (const std::optional<uint8_t>& Byte : Line(Rest))
            Bytes.push_back(Byte);
        return Bytes;
    };
    // Little-endian 0x012C, that is 300, placed first in the payload.
    const QByteArray Length300 = QByteArray::fromHex("2c01");
    struct TCase {
        const char* Name;
        TLine Bytes;
        bool Valid;
        int Size;    // payload bytes
        char First;  // first payload byte
        int Unread;  // bytes left on the line
    };
    // Traced: 300 bytes after the length and their checksum end the frame, leaving '24 4d' unread;
    // 120 bytes then a pause fall back to the pause rule, so the two length bytes become payload,
    // 122 bytes starting with ',' (0x2C); a wrong checksum where the length ends does not stop the
    // read, which goes on to the pause and still finds no valid frame.
    const std::vector<TCase> Cases = {
        {"length 300 and its payload", LongReply(Length300, 300, {}, "24 4d"), true, 300, 'a', 2},
        // Below 255 a sender would have used the size byte: no length, the pause rule.
        {"no length: an open payload", LongReply("ab", 40, {}, "--"), true, 42, 'a', 0},
        {"length 300 that the stream does not keep", LongReply(Length300, 120, {}, "--"), true, 122,
         ',', 0},
        {"wrong checksum after the length, more bytes, then a pause",
         LongReply(Length300, 300, 0x00, "00 --"), false, 0, 0, 0},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        int Read = 0;
        const TMspReplyParser Parser = Parse(Case.Bytes, &Read);
        ASSERT_TRUE(Parser.Finished());
        EXPECT_EQ(Parser.Valid(), Case.Valid);
        EXPECT_EQ(Parser.Command(), 116);
        EXPECT_EQ(Parser.Data().size(), Case.Size);
        if (Case.Size > 0) {
            EXPECT_EQ(Parser.Data()[0], Case.First);
        }
        // Bytes the parser never took; a frame read by its length leaves the start of the next
        // frame on the line.
        EXPECT_EQ(static_cast<int>(Case.Bytes.size()) - Read, Case.Unread);
    }
}

// With 0x55 and no pause an open payload would never end by itself; it stops after
// MspMaxOpenPayload + 1 bytes with Overrun and no data. The 10000 bound only keeps the loop finite
// whatever the parser does.
TEST(MspFrameTest, OpenSizeIsCappedInLength) {
    TMspReplyParser Parser;
    for (const std::optional<uint8_t>& Byte : Line("24 4d 3e ff 46"))
        Parser.Take(Byte);
    int Taken = 0;
    while (!Parser.Finished() && Taken < 10000) {
        Parser.Take(0x55);
        ++Taken;
    }
    EXPECT_EQ(Taken, MspMaxOpenPayload + 1);
    EXPECT_FALSE(Parser.Valid());
    EXPECT_TRUE(Parser.Data().isEmpty());
    EXPECT_EQ(Parser.ErrorText(), "Overrun");
}

// Overrun ends an open payload from outside, without a time-out, and the frame counts as invalid.
TEST(MspFrameTest, OverrunBreaksAnOpenPayloadThatTakesTooLong) {
    TMspReplyParser Parser;
    for (const std::optional<uint8_t>& Byte : Line("24 4d 3e ff 46 01 02"))
        Parser.Take(Byte);
    ASSERT_TRUE(Parser.InOpenPayload());
    Parser.Overrun();
    EXPECT_TRUE(Parser.Finished());
    EXPECT_FALSE(Parser.Valid());
}

// What a flush read past tells which replies went by: whole frames from the start, a frame with
// a wrong checksum passed over by its size, and nothing after bytes that are no frame.
TEST(MspFrameTest, FlushedBytesTellTheWholeRepliesTheyStartWith) {
    // Rows, traced: 244d3e00d6d7 has checksum d7 where d6 is due, so it is skipped by its size and
    // the next reply, 3, is reported; the stray 0d0a23 stops the scan, so the reply after it is
    // not reported; an open-size frame at the end takes the buffer's end as its pause (ff ^ 05 ^
    // 41 ^ 42 ^ 43 = ba); bytes that do not open with '$M' give nothing.
    struct TCase {
        const char* Name;
        const char* Hex;
        std::vector<uint8_t> Commands;
    };
    // Frames apart by blanks, which the hex reader skips.
    const std::vector<TCase> Cases = {
        {"nothing", "", {}},
        {"replies back to back", "244d3e030100012c2f 244d21000202 244d3e00d6d6", {1, 2, 214}},
        {"wrong checksum passed over", "244d3e00d6d7 244d3e000303", {3}},
        {"error reply", "244d210265112254", {101}},
        {"stray bytes end them", "244d3e000101 0d0a23 244d3e000303", {1}},
        {"reply cut short", "244d3e000101 244d3e0301", {1}},
        {"open size ended by the pause", "244d3e000101 244d3eff05414243ba", {1, 5}},
        {"starts inside a frame", "3e000101 244d3e000303", {}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(MspLeadingReplies(QByteArray::fromHex(Case.Hex)), Case.Commands);
    }
}

// Each getter reads little-endian and returns the given default, here 0xEE, unless the whole field
// lies inside the payload, so a negative index and a u32 at index 2 of five bytes both give 0xEE.
TEST(MspFrameTest, PayloadGettersReadInsideThePayloadOnly) {
    const QByteArray Data = QByteArray::fromHex("0102030405");
    struct TCase {
        const char* Name;
        int Width;
        int Index;
        uint32_t Expected;
    };
    const std::vector<TCase> Cases = {
        {"u8 first", 8, 0, 0x01},
        {"u8 last", 8, 4, 0x05},
        {"u8 past the end", 8, 5, 0xEE},
        {"u8 negative", 8, -1, 0xEE},
        {"u16 little-endian", 16, 0, 0x0201},
        {"u16 at the last two bytes", 16, 3, 0x0504},
        {"u16 at the last byte", 16, 4, 0xEE},
        {"u32 little-endian", 32, 1, 0x05040302},
        {"u32 one byte short", 32, 2, 0xEE},
        {"u32 far past the end", 32, 300, 0xEE},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        uint32_t Value = 0;
        if (Case.Width == 8)
            Value = GetMSPdata_u8(Data, Case.Index, 0xEE);
        else if (Case.Width == 16)
            Value = GetMSPdata_u16(Data, Case.Index, 0xEE);
        else
            Value = GetMSPdata_u32(Data, Case.Index, 0xEE);
        EXPECT_EQ(Value, Case.Expected);
    }
    // Bytes 78 56 34 12 read as 0x12345678, low byte first.
    EXPECT_EQ(GetMSPdata_u32(QByteArray::fromHex("78563412"), 0, 0), 0x12345678u);
    // An empty payload gives the default for every index.
    EXPECT_EQ(GetMSPdata_u16(QByteArray(), 0, 7), 7);
}

}  // namespace
