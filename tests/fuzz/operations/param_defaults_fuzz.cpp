// The parameter-defaults reader on any file: the digest check and the rows agree with the
// bytes, every count stays within them, and rows it reads are written as a file that checks
// and reads back to the same rows.

#include "fuzz/common/fuzz_support.h"

#include "operations/firmware/param_defaults_codec.h"

namespace {

bool SameRows(const TParamDefaults& A, const TParamDefaults& B) {
    if (A.size() != B.size())
        return false;
    for (size_t I = 0; I < A.size(); ++I)
        if (A[I].ESC_Layout != B[I].ESC_Layout || A[I].Pwm_Freq_Def != B[I].Pwm_Freq_Def ||
            A[I].Pwm_Freq_Lo_Def != B[I].Pwm_Freq_Lo_Def ||
            A[I].Pwm_Freq_Hi_Def != B[I].Pwm_Freq_Hi_Def ||
            A[I].Comm_Tim_Def != B[I].Comm_Tim_Def || A[I].Temp_Prot_Def != B[I].Temp_Prot_Def)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray Bytes = FuzzBytes(Data, Size);
    QByteArray Digest;
    if (CheckParamDefaultsDigest(Bytes, Digest))
        FUZZ_CHECK(Bytes.startsWith(Digest) && Digest.size() == ParamDefaultsDigestSize);
    else
        FUZZ_CHECK(Digest.isEmpty());

    const std::optional<TParamDefaults> Rows = DecodeParamDefaultsRows(Bytes);
    if (!Rows)
        return 0;
    // Each row takes at least its length byte and five 16-bit values.
    FUZZ_CHECK(static_cast<qsizetype>(Rows->size()) * 11 <= Bytes.size());
    // A name that was no text in the local encoding may grow past its length byte when written.
    const std::optional<QByteArray> Written = EncodeParamDefaults(*Rows);
    if (!Written)
        return 0;
    QByteArray WrittenDigest;
    FUZZ_CHECK(CheckParamDefaultsDigest(*Written, WrittenDigest));
    const std::optional<TParamDefaults> Again = DecodeParamDefaultsRows(*Written);
    FUZZ_CHECK(Again.has_value());
    FUZZ_CHECK(SameRows(*Again, *Rows));
    return 0;
}
