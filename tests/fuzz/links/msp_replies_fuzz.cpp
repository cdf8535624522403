// The decoders of a flight controller's replies on any payload: every text stays inside the
// reply it came from, every fixed-size field keeps its size, and the command line's version
// line is found exactly when its closing prompt is there.

#include "fuzz/common/fuzz_support.h"

#include "links/msp/msp_replies.h"

#include "foundation/util/string_format.h"

namespace {

void CheckBoardInfo(const QByteArray& Reply) {
    const TMspBoardInfo Info = DecodeBoardInfo(Reply);
    FUZZ_CHECK(Info.Identifier.size() <= 4);
    const qsizetype Texts = Info.TargetName.size() + Info.BoardName.size() +
                            Info.Manufacturer.size() + Info.Signature.size();
    FUZZ_CHECK(Texts <= Reply.size());
    FUZZ_CHECK(Info.Signature.isEmpty() || Info.Signature.size() == 32);
    if (Info.Signature.isEmpty())
        FUZZ_CHECK_EQ(Info.MCUTypeId, NoMCUTypeId);
    for (uint8_t ApiMinor : {43, 44, 46})
        FUZZ_CHECK(MCUTypeText(Info.MCUTypeId, ApiMinor)
                       .startsWith(QString::number(Info.MCUTypeId) + QStringLiteral(" = ")));
}

void CheckBuildInfo(const QByteArray& Reply) {
    const TMspBuildInfo Info = DecodeBuildInfo(Reply);
    FUZZ_CHECK(Info.Date.size() <= 11);
    FUZZ_CHECK(Info.Time.size() <= 8);
    FUZZ_CHECK(Info.GitRevision.size() <= GitRevisionLength);
    for (const QChar Ch : Info.GitRevision)
        FUZZ_CHECK(HexDigitValue(Ch.unicode()) >= 0);
    // The revision follows date and time directly.
    if (!Info.GitRevision.isEmpty())
        FUZZ_CHECK(Info.Time.size() == 8);
}

void CheckFcVersion(const QByteArray& Reply) {
    const TMspFcVersion Version = DecodeFcVersion(Reply);
    FUZZ_CHECK(Version.Text.size() <= std::max<qsizetype>(Reply.size() - 4, 0));
    if (Reply.size() < 3)
        FUZZ_CHECK_EQ(Version.Patch, 0);
}

void CheckVersionLine(const QString& Answer) {
    const std::optional<TCliVersionLine> Line = ParseCliVersionAnswer(Answer);
    FUZZ_CHECK_EQ(Line.has_value(), Answer.count(QLatin1Char('#')) >= 2);
    if (!Line)
        return;
    const qsizetype First = Answer.indexOf(QLatin1Char('#'));
    const QString Between =
        Answer.mid(First + 1, Answer.indexOf(QLatin1Char('#'), First + 1) - First - 1);
    for (const QString& Part :
         {Line->Variant, Line->BuildDate, Line->BuildTime, Line->GitRevision, Line->ApiVersion})
        FUZZ_CHECK(Between.contains(Part));
    FUZZ_CHECK(Between.toUpper().contains(Line->Target));
    if (Line->VersionComplete)
        FUZZ_CHECK(Between.contains(QString::number(Line->Minor)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray Reply = FuzzBytes(Data, Size);
    CheckBoardInfo(Reply);
    CheckBuildInfo(Reply);
    CheckFcVersion(Reply);
    CheckVersionLine(QString::fromLatin1(Reply));
    return 0;
}
