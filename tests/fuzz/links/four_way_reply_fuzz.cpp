// The 4-way reply decoders on any bytes: the first five are the header, the rest the body. A
// body is taken only at the length its header asks for, its parameters are that many bytes,
// and a reply whose CRC matches is accepted with the status it carries.

#include "fuzz/common/fuzz_support.h"

#include "links/fourway/four_way_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray Bytes = FuzzBytes(Data, Size);
    const QByteArray Header = Bytes.left(FourWayHeaderSize);
    const QByteArray Rest = Bytes.mid(FourWayHeaderSize);
    const std::optional<TFourWayReplyHeader> Fields = DecodeReplyHeader(Header);
    FUZZ_CHECK_EQ(Fields.has_value(), Header.size() == FourWayHeaderSize);
    const std::optional<TFourWayReplyBody> Body = DecodeReplyBody(Header, Rest);
    if (!Fields) {
        FUZZ_CHECK(!Body);
        return 0;
    }
    FUZZ_CHECK_EQ(Fields->StartOk, static_cast<uint8_t>(Header[0]) == FourWayReplyStart);
    FUZZ_CHECK_EQ(Fields->Address, static_cast<uint16_t>(static_cast<uint8_t>(Header[2]) << 8 |
                                                         static_cast<uint8_t>(Header[3])));
    const int Expected = ReplyRestSize(static_cast<uint8_t>(Header[1]), Fields->ParamLen);
    FUZZ_CHECK(Expected >= 1 + FourWayCrcSize && Expected <= 256 + 1 + FourWayCrcSize);
    FUZZ_CHECK_EQ(Body.has_value(), Rest.size() == Expected);
    if (!Body)
        return 0;
    FUZZ_CHECK_EQ(Body->Params.size(), Expected - 1 - FourWayCrcSize);
    FUZZ_CHECK(Rest.startsWith(Body->Params));
    if (ReplyCrcMatches(Bytes))
        FUZZ_CHECK_EQ(Body->Ack, static_cast<uint8_t>(Rest[Expected - FourWayCrcSize - 1]));
    else
        FUZZ_CHECK_EQ(Body->Ack, ACK_ERROR_COM_CRC);
    return 0;
}
