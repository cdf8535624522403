// The decoders of a flight controller's replies on any payload: every text stays inside the
// reply it came from, every fixed-size field keeps its size, the command line's version line is
// found exactly when its closing prompt is there, and telemetry never decodes more ESCs than
// asked for.

#include "fuzz/common/fuzz_support.h"

#include "links/msp/msp_replies.h"

#include "links/msp/flight_ctrl_types.h"

#include "foundation/util/string_format.h"

#include <algorithm>
#include <vector>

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

// The count byte is the flight controller's word: the ESCs decoded never pass the table given,
// and the values of a group the reply does not reach stay 0.
void CheckTelemetry(const QByteArray& Reply) {
    const int Count = Reply.isEmpty() ? 0 : static_cast<uint8_t>(Reply[0]);
    const uint8_t Poles = Reply.size() > 1 ? static_cast<uint8_t>(Reply[1]) : 0;
    for (const int MaxEscs : {0, 1, FCMaxMotors}) {
        const std::vector<TFC_ESC_Tlm> Motor = DecodeMotorTelemetry(Reply, MaxEscs);
        FUZZ_CHECK_EQ(static_cast<int>(Motor.size()), std::min(Count, MaxEscs));
        const std::vector<TFC_ESC_Tlm> Sensor = DecodeEscSensorData(Reply, MaxEscs, Poles);
        FUZZ_CHECK_EQ(static_cast<int>(Sensor.size()), std::min(Count, MaxEscs));
        for (int Esc = 0; Esc < static_cast<int>(Motor.size()); ++Esc)
            if (1 + 13 * Esc >= Reply.size())
                FUZZ_CHECK(Motor[Esc].RPM == 0 && Motor[Esc].CONS == 0);
        for (const TFC_ESC_Tlm& Tlm : Sensor)
            FUZZ_CHECK(Tlm.VOLT == 0 && Tlm.CUR == 0 && Tlm.CONS == 0 && Tlm.IVP == 0);
    }
    const TMspStatus Status = DecodeStatus(Reply);
    if (Reply.size() < 12)
        FUZZ_CHECK_EQ(Status.SystemLoadPercent, 0);
}

void CheckIdentity(const QByteArray& Reply) {
    const TMspVariant Variant = DecodeVariant(Reply);
    FUZZ_CHECK(Variant.Identifier.size() <= Reply.size());
    if (Variant.Variant != TFCVariant::FCFW_UNKNOWN)
        FUZZ_CHECK_EQ(FCVariantIdentifier(Variant.Variant), Variant.Identifier);
    qsizetype Names = 0;
    for (const QString& Name : DecodeBoxNames(Reply))
        Names += Name.size();
    FUZZ_CHECK(Names <= Reply.size());
    const TFC_MOTOR Motors = DecodeMotorValues(Reply);
    for (int Motor = 0; Motor < FCMaxMotors; ++Motor)
        if (2 * Motor >= Reply.size())
            FUZZ_CHECK_EQ(Motors[Motor], 0);
        else if (2 * Motor + 1 == Reply.size())
            FUZZ_CHECK_EQ(Motors[Motor], static_cast<uint8_t>(Reply[2 * Motor]));
}

// Fixed layouts: what the reply does not reach, and what the API version does not send, is 0.
void CheckConfiguration(const QByteArray& Reply) {
    if (Reply.size() < 22)
        FUZZ_CHECK_EQ(DecodeMisc(Reply).vbatwarningcellvoltage, 0);
    FUZZ_CHECK_EQ(DecodeMotorConfig(Reply, ApiFullConfig - 1).MotorCount, 0);
    const TMspAdvancedConfig Old = DecodeAdvancedConfig(Reply, ApiMotorPwmInversion - 1);
    FUZZ_CHECK(Old.motorPwmInversion == 0 && Old.DEBUG_COUNT == 0);
    if (Reply.size() < 20)
        FUZZ_CHECK_EQ(DecodeAdvancedConfig(Reply, ApiFullConfig).DEBUG_COUNT, 0);
    if (Reply.size() < 4)
        FUZZ_CHECK_EQ(DecodeFeatureConfig(Reply), 0u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray Reply = FuzzBytes(Data, Size);
    CheckBoardInfo(Reply);
    CheckBuildInfo(Reply);
    CheckFcVersion(Reply);
    CheckVersionLine(QString::fromLatin1(Reply));
    CheckTelemetry(Reply);
    CheckIdentity(Reply);
    CheckConfiguration(Reply);
    return 0;
}
