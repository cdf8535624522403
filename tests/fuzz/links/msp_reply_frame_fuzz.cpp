// The MSP reply parser on any stream: byte 0xAA followed by 0x00 stands for a read that timed
// out (0xAA 0xAA for the byte 0xAA itself). A valid reply's checksum holds, a long reply's
// payload stays within the cap, and a reply built from a valid one parses back the same. The
// same bytes as a flush read them name no more replies than they can hold.

#include "fuzz/common/fuzz_support.h"

#include "links/msp/msp_frame.h"

#include <optional>
#include <vector>

namespace {

constexpr uint8_t Escape = 0xAA;

std::vector<std::optional<uint8_t>> LineOf(const uint8_t* Data, size_t Size) {
    std::vector<std::optional<uint8_t>> Line;
    for (size_t I = 0; I < Size; ++I) {
        if (Data[I] == Escape && I + 1 < Size) {
            ++I;
            Line.push_back(Data[I] == Escape ? std::optional<uint8_t>(Escape) : std::nullopt);
        } else {
            Line.push_back(Data[I]);
        }
    }
    return Line;
}

// Runs the line through a parser, ending it with time-outs if it needs more.
TMspReplyParser Parse(const std::vector<std::optional<uint8_t>>& Line) {
    TMspReplyParser Parser;
    for (const std::optional<uint8_t>& Byte : Line) {
        if (Parser.Finished())
            break;
        Parser.Take(Byte);
    }
    for (int Pauses = 0; !Parser.Finished() && Pauses < 4; ++Pauses)
        Parser.Take(std::nullopt);
    return Parser;
}

// A reply as a sender of today builds it: a size byte, or 255 and a 16-bit length.
std::vector<std::optional<uint8_t>> ReplyFrame(uint8_t Command, const QByteArray& Payload) {
    std::vector<std::optional<uint8_t>> Frame = {'$', 'M', '>'};
    const bool Long = Payload.size() >= MspOpenSize;
    QByteArray Covered;
    Covered.append(static_cast<char>(Long ? MspOpenSize : Payload.size()));
    Covered.append(static_cast<char>(Command));
    if (Long) {
        Covered.append(static_cast<char>(Payload.size() & 0xFF));
        Covered.append(static_cast<char>(Payload.size() >> 8));
    }
    Covered.append(Payload);
    uint8_t Checksum = 0;
    for (const char Byte : Covered) {
        Frame.push_back(static_cast<uint8_t>(Byte));
        Checksum ^= static_cast<uint8_t>(Byte);
    }
    Frame.push_back(Checksum);
    return Frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    constexpr size_t ShortestReply = 6;
    const QByteArray Flushed(reinterpret_cast<const char*>(Data), static_cast<int>(Size));
    FUZZ_CHECK(MspLeadingReplies(Flushed).size() * ShortestReply <= Size);
    const TMspReplyParser Parser = Parse(LineOf(Data, Size));
    FUZZ_CHECK(Parser.Finished());
    FUZZ_CHECK(Parser.Data().size() <= MspMaxOpenPayload);
    if (!Parser.Valid()) {
        FUZZ_CHECK(Parser.Data().isEmpty());
        FUZZ_CHECK(!Parser.Success());
        return 0;
    }
    FUZZ_CHECK(Parser.Frame().size() >= 6);
    if (!Parser.Success())
        return 0;
    const TMspReplyParser Again = Parse(ReplyFrame(Parser.Command(), Parser.Data()));
    FUZZ_CHECK(Again.Success());
    FUZZ_CHECK_EQ(Again.Command(), Parser.Command());
    FUZZ_CHECK_EQ(Again.Data(), Parser.Data());
    return 0;
}
