// The Intel HEX reader on any text: records it takes are written back as text that reads as the
// same records, and an image built from them is bounded and turns into records that build the
// same image again.

#include "fuzz/common/fuzz_support.h"

#include "operations/hex/hex_file.h"

namespace {

bool SameRecords(const THexFileRecords& A, const THexFileRecords& B) {
    if (A.size() != B.size())
        return false;
    for (size_t I = 0; I < A.size(); ++I) {
        const THexFileRecord& X = A[I];
        const THexFileRecord& Y = B[I];
        if (X.RECLEN != Y.RECLEN || X.LOADOFFSET != Y.LOADOFFSET || X.RECTYP != Y.RECTYP ||
            X.CHKSUM != Y.CHKSUM ||
            !std::equal(X.data.begin(), X.data.begin() + X.RECLEN, Y.data.begin()))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const THexReadResult Read = ReadHexRecords(FuzzBytes(Data, Size));
    FUZZ_CHECK_EQ(Read.Ok(), Read.ErrorText().isEmpty());
    if (!Read.Ok() || Read.Records.empty())
        return 0;
    FUZZ_CHECK(Read.Records.back().RECTYP == TRecordType::rtEOF);

    const THexReadResult Again = ReadHexRecords(HexRecordsToText(Read.Records));
    FUZZ_CHECK(Again.Ok());
    FUZZ_CHECK(SameRecords(Again.Records, Read.Records));

    QByteArray Image;
    try {
        Image = HexRecordsToBin(Read.Records);
    } catch (const EHexFileError& E) {
        FUZZ_CHECK(!E.Message().isEmpty());
        return 0;
    }
    FUZZ_CHECK(Image.size() <= MaxHexImageSize());
    if (Image.isEmpty())
        return 0;
    THexFileRecords Written;
    BinToHexRecords(Written, Image, HexFlashBaseAddress, false);
    FUZZ_CHECK_EQ(HexRecordsToBin(Written), Image);
    return 0;
}
