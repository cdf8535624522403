// The bootloader's reply judgement and boot-information decoding on any bytes. The first input
// byte is the command the reply answers (bit 0 of the second: the sign frame's reply). A reply
// judged good carries the CRC of its data, and the data handed on is a prefix of the reply.

#include "fuzz/common/fuzz_support.h"

#include "links/bootloader/bootloader_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 2)
        return 0;
    const uint8_t LastCMD = Data[0];
    const bool SignFrame = Data[1] & 1;
    const QByteArray Reply = FuzzBytes(Data + 2, Size - 2);

    QByteArray Input = Reply;
    uint8_t brOK = 0;
    const TReplyVerdict Verdict = JudgeReply(Input, SignFrame, LastCMD, brOK);
    FUZZ_CHECK(Input.size() <= Reply.size());
    FUZZ_CHECK(Reply.startsWith(Input));
    FUZZ_CHECK_EQ(Verdict.Ok, Verdict.Fault == TReplyFault::None);
    if (Verdict.Ok && !SignFrame && Reply.size() > 3)
        FUZZ_CHECK_EQ(StringCrc(Input), Verdict.ReceivedCRC);

    TBootInfoRecord Record;
    const bool Decoded = DecodeBootInfo(Reply, Record);
    if (Decoded) {
        // Decoding the same bytes again gives the same record.
        TBootInfoRecord Again;
        FUZZ_CHECK(DecodeBootInfo(Reply, Again));
        FUZZ_CHECK_EQ(Again.MCUIdRaw, Record.MCUIdRaw);
        FUZZ_CHECK_EQ(Again.brOK, Record.brOK);
        FUZZ_CHECK(!SoftwareVersionText(Record.Info).isEmpty());
    }
    return 0;
}
