/*
 * Takes apart the payloads of flight-controller replies into plain structs and parses the command
 * line's version answer. The fixed-layout decoders read each field at its offset through
 * GetMSPdata_u8/u16/u32 with 0 as the default, so a reply that stops early leaves its later fields
 * 0 instead of failing. Length-prefixed texts go through TakeLengthText, which moves a shared
 * index, so where the later fields lie depends on the texts before them. Some decoders also take
 * the API version and read certain fields only from a given threshold on. The version answer is
 * cut at the '#' prompts and then read in one of two layouts, chosen by a blank before the first
 * '/'.
 */
#include "links/msp/msp_replies.h"

#include "links/msp/flight_ctrl_types.h"
#include "links/msp/msp_frame.h"

#include "foundation/util/message_error.h"
#include "foundation/util/string_format.h"

#include <algorithm>

namespace {

// Board information layout.
constexpr int BoardIdentifierLength = 4;
constexpr int BoardRevisionOffset = 4;
constexpr int BoardOSDOffset = 6;
constexpr int BoardCapabilitiesOffset = 7;
// The three length-prefixed texts start here, so the signature and the MCU id after them have no
// fixed offset.
constexpr int BoardTextsOffset = 8;
constexpr int BoardSignatureLength = 32;
// The API minor version from which the MCU type ids are shifted by two.
constexpr uint8_t MCUTypeShiftApiMinor = 44;
// For example, at API minor 44 or later, id 1 is looked up as table entry 3.
constexpr uint8_t MCUTypeShift = 2;
// Build information layout.
constexpr int BuildDateLength = 11;
// Together these put the revision at character 19 of the build text.
constexpr int BuildTimeLength = 8;
// Version reply: the three numbers, then the version text with its length byte.
constexpr int FcVersionTextOffset = 3;

// Status layout.
constexpr int StatusCycleTimeOffset = 0;
// The I2C error count takes bytes 2 and 3; bytes 4 and 5 are not read, and the flags fill bytes 6
// to 9.
constexpr int StatusI2cErrorsOffset = 2;
constexpr int StatusFlagsOffset = 6;
constexpr int StatusProfileOffset = 10;
constexpr int StatusLoadOffset = 11;
// Telemetry replies: a count byte, then one group per ESC.
constexpr int TelemetryGroupOffset = 1;
// RPM 4 bytes, invalid frames 2, temperature 1, voltage, current and consumption 2 each: 13 in
// all, so ESC 2's group starts at byte 1 + 2 × 13 = 27.
constexpr int MotorTelemetryGroupSize = 13;
constexpr int EscSensorGroupSize = 3;
// The ESC sensor's speed counts hundreds of electrical RPM; a pole pair is two poles.
constexpr uint32_t EscSensorSpeedUnit = 100;
constexpr uint32_t PolesPerPolePair = 2;

// From this renumbering-API protocol value up, the firmware's values sit one below ours.
constexpr uint8_t FirstRenumberedProtocol = 8;

// The version answer is the text between the first and the second of these.
const QChar CliPrompt = QLatin1Char('#');
const QString CliApiLabel = QStringLiteral("MSP API:");

// Fills Field from the little-endian bytes at Offset, as wide as the field is; bytes past the
// end of the reply read as 0.
void ReadField(const QByteArray& Reply, int Offset, uint8_t& Field) {
    Field = GetMSPdata_u8(Reply, Offset, 0);
}
void ReadField(const QByteArray& Reply, int Offset, uint16_t& Field) {
    Field = GetMSPdata_u16(Reply, Offset, 0);
}
void ReadField(const QByteArray& Reply, int Offset, uint32_t& Field) {
    Field = GetMSPdata_u32(Reply, Offset, 0);
}

// A length byte and its text at Index, which moves past them. A length that runs past the end
// of the payload takes what is there and leaves Index at the end, so nothing after it is read.
QString TakeLengthText(const QByteArray& Reply, int& Index) {
    const int Length = GetMSPdata_u8(Reply, Index, 0);
    const int Start = Index + 1;
    const int Available = std::max<int>(static_cast<int>(Reply.size()) - Start, 0);
    // For example, with a 10-byte reply, Index 8 and a length byte of 5, Start is 9 and only 1
    // byte is available, so the text is 1 byte long and Index becomes 10, which stops the callers'
    // "Index < size" checks.
    Index = Length > Available ? static_cast<int>(Reply.size()) : Start + Length;
    return BytesToString(Reply.mid(Start, std::min(Length, Available)), 0);
}

// A version number of the command line; nothing for a token that is no number of one byte.
std::optional<uint8_t> VersionNumber(const QString& Token) {
    try {
        // The default of -1 and values above 255 both fall through to nothing; if the conversion
        // throws EConvertError, the token likewise gives nothing.
        const int32_t Value = DigitStrToIntDef(Token, -1);
        if (Value >= 0 && Value <= UINT8_MAX)
            return static_cast<uint8_t>(Value);
    } catch (const EConvertError&) {
    }
    return std::nullopt;
}

// The text before Separator; Rest loses everything up to and including it. Without the
// separator the whole rest is the token.
QString TakeToken(QString& Rest, QChar Separator) {
    const qsizetype At = Rest.indexOf(Separator);
    QString Token = At < 0 ? Rest : Rest.left(At);
    // For example, Rest "4.3.1 Jul" with '.' gives "4" and leaves "3.1 Jul"; without the
    // separator, Rest ends up empty.
    Rest.remove(0, At < 0 ? Rest.size() : At + 1);
    return Token;
}

// The next blank-separated word of Rest, which loses it.
QString TakeWord(QString& Rest) {
    Rest = TrimText(Rest);
    qsizetype End = 0;
    // Any code unit at or below the space counts as a blank, so tabs and line ends also end a
    // word; the next call trims them off again.
    while (End < Rest.size() && Rest[End].unicode() > u' ')
        ++End;
    QString Word = Rest.left(End);
    Rest.remove(0, End);
    return Word;
}

void SetVersion(TCliVersionLine& Line, const QString& Major, const QString& Minor,
                const QString& Patch) {
    const std::optional<uint8_t> Numbers[] = {VersionNumber(Major), VersionNumber(Minor),
                                              VersionNumber(Patch)};
    // A part that is no number reads as 0, and VersionComplete records that at least one did not.
    Line.Major = Numbers[0].value_or(0);
    Line.Minor = Numbers[1].value_or(0);
    Line.Patch = Numbers[2].value_or(0);
    Line.VersionComplete = Numbers[0] && Numbers[1] && Numbers[2];
}

// "<variant>/<target> <major>.<minor>.<patch> <date> / <time> (<revision>)", cut at the first
// of each separator in turn.
void ParseCompactLine(QString Rest, TCliVersionLine& Line) {
    // With "Betaflight/SIMF4 4.3.1 …" the tokens come out as "Betaflight", "SIMF4", "4", "3" and
    // "1"; the target is the only one trimmed and upper-cased here.
    Line.Variant = TakeToken(Rest, QLatin1Char('/'));
    Line.Target = TrimText(TakeToken(Rest, QLatin1Char(' '))).toUpper();
    const QString Major = TakeToken(Rest, QLatin1Char('.'));
    const QString Minor = TakeToken(Rest, QLatin1Char('.'));
    SetVersion(Line, Major, Minor, TakeToken(Rest, QLatin1Char(' ')));
    Line.BuildDate = TakeToken(Rest, QLatin1Char('/'));
    Line.BuildTime = TakeToken(Rest, QLatin1Char('('));
    Line.GitRevision = TakeToken(Rest, QLatin1Char(')'));
}

// "<variant> / <mcu> (<target>) <major>.<minor>.<patch> <date> / <time> (<revision>)
// MSP API: <api>"; the target in parentheses and the API may be missing.
void ParseSpacedLine(QString Rest, TCliVersionLine& Line) {
    Line.Variant = TrimText(TakeToken(Rest, QLatin1Char('/')));
    Line.Target = TakeWord(Rest);
    QString Version = TakeWord(Rest);
    // A parenthesised word after the MCU is the target and replaces it: "STM32F405 (S405) 4.5.1"
    // gives Target "S405" and then reads "4.5.1" as the version.
    if (Version.startsWith(QLatin1Char('(')) && Version.endsWith(QLatin1Char(')'))) {
        Line.Target = Version.mid(1, Version.size() - 2);
        Version = TakeWord(Rest);
    }
    Line.Target = Line.Target.toUpper();
    const QString Major = TakeToken(Version, QLatin1Char('.'));
    const QString Minor = TakeToken(Version, QLatin1Char('.'));
    // The patch is whatever is left of the version word after the second '.', so "4.5.1" gives
    // Patch "1".
    SetVersion(Line, Major, Minor, Version);
    Line.BuildDate = TrimText(TakeToken(Rest, QLatin1Char('/')));
    Line.BuildTime = TrimText(TakeToken(Rest, QLatin1Char('(')));
    Line.GitRevision = TrimText(TakeToken(Rest, QLatin1Char(')')));
    const qsizetype Api = Rest.indexOf(CliApiLabel);
    if (Api >= 0)
        Line.ApiVersion = TakeWord(Rest.remove(0, Api + CliApiLabel.size()));
}

}  // namespace

TMspFcVersion DecodeFcVersion(const QByteArray& Reply) {
    TMspFcVersion Version;
    Version.Major = GetMSPdata_u8(Reply, 0, 0);
    Version.Minor = GetMSPdata_u8(Reply, 1, 0);
    Version.Patch = GetMSPdata_u8(Reply, 2, 0);
    int Index = FcVersionTextOffset;
    // The text is read only when the reply reaches past the three numbers; shorter replies keep it
    // empty.
    if (Index < Reply.size())
        Version.Text = TrimText(TakeLengthText(Reply, Index));
    return Version;
}

TMspBoardInfo DecodeBoardInfo(const QByteArray& Reply) {
    TMspBoardInfo Info;
    const int Length = static_cast<int>(Reply.size());
    // The first four bytes hold the identifier.
    Info.Identifier = TrimText(BytesToString(Reply.left(BoardIdentifierLength), 0));
    Info.HardwareRevision = GetMSPdata_u16(Reply, BoardRevisionOffset, 0);
    Info.OSD = GetMSPdata_u8(Reply, BoardOSDOffset, 0);
    Info.Capabilities = GetMSPdata_u8(Reply, BoardCapabilitiesOffset, 0);
    int Index = BoardTextsOffset;
    if (Index < Length)
        Info.TargetName = TakeLengthText(Reply, Index);
    if (Index < Length)
        Info.BoardName = TakeLengthText(Reply, Index);
    if (Index < Length)
        Info.Manufacturer = TakeLengthText(Reply, Index);
    // The signature counts only with the MCU id after it.
    if (Index + BoardSignatureLength < Length) {
        Info.Signature = BytesToString(Reply.mid(Index, BoardSignatureLength), 0);
        Info.MCUTypeId = GetMSPdata_u8(Reply, Index + BoardSignatureLength, 0);
    }
    return Info;
}

QString MCUTypeText(uint8_t MCUTypeId, uint8_t ApiMinor) {
    if (MCUTypeId == NamedMCUTypeId)
        return FormatStr(QStringLiteral("%d = named by the board"), {MCUTypeId});
    uint8_t TypeIndex = MCUTypeId;
    // Ids 0, NamedMCUTypeId and NoMCUTypeId (255) keep their index; id 5 is looked up as entry 7
    // at API minor 44 and as entry 5 at minor 43.
    if (TypeIndex != 0 && TypeIndex < NamedMCUTypeId && ApiMinor >= MCUTypeShiftApiMinor)
        TypeIndex = static_cast<uint8_t>(TypeIndex + MCUTypeShift);
    return FormatStr(QStringLiteral("%d = %s"), {MCUTypeId, GetMCUTypeName(TypeIndex)});
}

TMspBuildInfo DecodeBuildInfo(const QByteArray& Reply) {
    TMspBuildInfo Info;
    const QString Text = TrimText(BytesToString(Reply, 0));
    Info.Date = Text.left(BuildDateLength);
    Info.Time = Text.mid(BuildDateLength, BuildTimeLength);
    // Newer firmware sends build-option ids right after the revision and no zero byte.
    const QString Rest = Text.mid(BuildDateLength + BuildTimeLength);
    qsizetype Length = 0;
    // The revision is the run of hex digits right after the time, capped at GitRevisionLength (7);
    // it stops at the first non-hex character.
    while (Length < std::min<qsizetype>(Rest.size(), GitRevisionLength) &&
           HexDigitValue(Rest[Length].unicode()) >= 0)
        ++Length;
    Info.GitRevision = Rest.left(Length);
    return Info;
}

std::optional<TCliVersionLine> ParseCliVersionAnswer(const QString& Answer) {
    const qsizetype First = Answer.indexOf(CliPrompt);
    // The search for the second prompt starts just after the first, so one '#' alone gives
    // nothing.
    const qsizetype Second = First < 0 ? -1 : Answer.indexOf(CliPrompt, First + 1);
    if (Second < 0)
        return std::nullopt;
    const QString Text = TrimText(Answer.mid(First + 1, Second - First - 1));
    TCliVersionLine Line;
    // Newer firmware sets the "/" after the variant apart with blanks.
    const qsizetype Slash = Text.indexOf(QLatin1Char('/'));
    // A '/' at position 0, or one with no blank before it, selects the compact layout.
    if (Slash > 0 && Text[Slash - 1] == QLatin1Char(' '))
        ParseSpacedLine(Text, Line);
    else
        ParseCompactLine(Text, Line);
    return Line;
}

TMspStatus DecodeStatus(const QByteArray& Reply) {
    TMspStatus Status;
    ReadField(Reply, StatusCycleTimeOffset, Status.CycleTime);
    ReadField(Reply, StatusI2cErrorsOffset, Status.I2cErrorCounter);
    ReadField(Reply, StatusFlagsOffset, Status.FlightModeFlags);
    ReadField(Reply, StatusProfileOffset, Status.ProfileIndex);
    ReadField(Reply, StatusLoadOffset, Status.SystemLoadPercent);
    return Status;
}

namespace {

int TelemetryCount(const QByteArray& Reply, int MaxEscs) {
    // The count byte is clamped to 0…MaxEscs: a count of 8 with MaxEscs 4 gives 4 ESCs, and a
    // negative MaxEscs gives none.
    return std::clamp<int>(GetMSPdata_u8(Reply, 0, 0), 0, std::max(MaxEscs, 0));
}

}  // namespace

std::vector<TFC_ESC_Tlm> DecodeMotorTelemetry(const QByteArray& Reply, int MaxEscs) {
    // Every ESC the clamped count allows gets an entry; groups past the reply's end read as all 0.
    std::vector<TFC_ESC_Tlm> Escs(TelemetryCount(Reply, MaxEscs));
    for (int Esc = 0; Esc < static_cast<int>(Escs.size()); ++Esc) {
        const int Group = TelemetryGroupOffset + MotorTelemetryGroupSize * Esc;
        TFC_ESC_Tlm& Tlm = Escs[Esc];
        ReadField(Reply, Group, Tlm.RPM);
        ReadField(Reply, Group + 4, Tlm.IVP);
        ReadField(Reply, Group + 6, Tlm.TEMP);
        ReadField(Reply, Group + 7, Tlm.VOLT);
        ReadField(Reply, Group + 9, Tlm.CUR);
        ReadField(Reply, Group + 11, Tlm.CONS);
    }
    return Escs;
}

std::vector<TFC_ESC_Tlm> DecodeEscSensorData(const QByteArray& Reply, int MaxEscs,
                                             uint8_t MotorPoleCount) {
    std::vector<TFC_ESC_Tlm> Escs(TelemetryCount(Reply, MaxEscs));
    for (int Esc = 0; Esc < static_cast<int>(Escs.size()); ++Esc) {
        const int Group = TelemetryGroupOffset + EscSensorGroupSize * Esc;
        TFC_ESC_Tlm& Tlm = Escs[Esc];
        Tlm.TEMP = GetMSPdata_u8(Reply, Group, 0);
        // A raw value of 50 means 5000 electrical RPM.
        Tlm.RPM = GetMSPdata_u16(Reply, Group + 1, 0) * EscSensorSpeedUnit;
        if (MotorPoleCount != 0)
            Tlm.RPM = Tlm.RPM * PolesPerPolePair / MotorPoleCount;
    }
    return Escs;
}

TMspApiVersion DecodeApiVersion(const QByteArray& Reply) {
    return {GetMSPdata_u8(Reply, 0, 0), GetMSPdata_u8(Reply, 1, 0), GetMSPdata_u8(Reply, 2, 0)};
}

TMspVariant DecodeVariant(const QByteArray& Reply) {
    TMspVariant Result;
    Result.Identifier = BytesToString(Reply, 0);
    // The loop starts at value 1, so value 0 is never matched; an unknown identifier leaves
    // Variant at its default, and if several values match, the last one wins.
    for (int Value = 1; Value < FCVariantCount; ++Value)
        if (Result.Identifier == FCVariantIdentifier(static_cast<TFCVariant>(Value)))
            Result.Variant = static_cast<TFCVariant>(Value);
    return Result;
}

QStringList DecodeBoxNames(const QByteArray& Reply) {
    QString Text = ZeroTerminatedText(Reply);
    // The separators become '\r' before trimming, and the text is then split on them; a reply
    // without text gives an empty list instead of one empty name.
    Text = TrimText(Text.replace(QLatin1Char(';'), QLatin1Char('\r')));
    return Text.isEmpty() ? QStringList() : Text.split(QLatin1Char('\r'));
}

TFC_MOTOR DecodeMotorValues(const QByteArray& Reply) {
    // The reply's bytes as they stand; only the bytes it lacks stay 0.
    QByteArray Bytes = Reply.left(2 * FCMaxMotors);
    // Padding lets a motor whose value has only its low byte in the reply read that byte with a
    // high byte of 0. For example, with a 3-byte reply, motor 1 reads byte 2 instead of the
    // default 0. left() keeps the padding count from going negative.
    Bytes.append(QByteArray(2 * FCMaxMotors - Bytes.size(), '\0'));
    TFC_MOTOR Values{};
    for (int Motor = 0; Motor < FCMaxMotors; ++Motor)
        Values[Motor] = GetMSPdata_u16(Bytes, 2 * Motor, 0);
    return Values;
}

uint32_t DecodeFeatureConfig(const QByteArray& Reply) {
    uint32_t Mask = 0;
    // The mask is the first four bytes, little-endian; a shorter reply gives 0.
    ReadField(Reply, 0, Mask);
    return Mask;
}

TMspMisc DecodeMisc(const QByteArray& Reply) {
    TMspMisc Misc;
    ReadField(Reply, 0, Misc.midrc);
    ReadField(Reply, 2, Misc.minthrottle);
    ReadField(Reply, 4, Misc.maxthrottle);
    ReadField(Reply, 6, Misc.mincommand);
    ReadField(Reply, 8, Misc.failsafe_throttle);
    ReadField(Reply, 10, Misc.GPS_Pprovider);
    ReadField(Reply, 11, Misc.GPS_baudrate);
    ReadField(Reply, 12, Misc.GPS_sbasMode);
    ReadField(Reply, 13, Misc.multiwiiCurrentMeterOutput);
    ReadField(Reply, 14, Misc.rssi_channel);
    // Offset 15 is not used.
    ReadField(Reply, 16, Misc.mag_declination);
    ReadField(Reply, 18, Misc.vbatscale);
    ReadField(Reply, 19, Misc.vbatmincellvoltage);
    ReadField(Reply, 20, Misc.vbatmaxcellvoltage);
    ReadField(Reply, 21, Misc.vbatwarningcellvoltage);
    return Misc;
}

TMspMotorConfig DecodeMotorConfig(const QByteArray& Reply, int32_t ApiVersion) {
    TMspMotorConfig Config;
    ReadField(Reply, 0, Config.minthrottle);
    ReadField(Reply, 2, Config.maxthrottle);
    ReadField(Reply, 4, Config.mincommand);
    // Below ApiFullConfig, bytes 6 to 9 are ignored even when the reply holds them.
    if (ApiVersion >= ApiFullConfig) {
        ReadField(Reply, 6, Config.MotorCount);
        ReadField(Reply, 7, Config.MotorPoleCount);
        // Only a byte of exactly 1 counts as on; 2 or more reads as off.
        Config.useDshotTelemetry = GetMSPdata_u8(Reply, 8, 0) == 1;
        Config.useESCSensor = GetMSPdata_u8(Reply, 9, 0) == 1;
    }
    return Config;
}

TMsp3dConfig Decode3dConfig(const QByteArray& Reply) {
    TMsp3dConfig Config;
    ReadField(Reply, 0, Config.deadband3d_low);
    ReadField(Reply, 2, Config.deadband3d_high);
    ReadField(Reply, 4, Config.neutral3d);
    return Config;
}

TMspRcDeadband DecodeRcDeadband(const QByteArray& Reply) {
    TMspRcDeadband Deadband;
    ReadField(Reply, 0, Deadband.deadband);
    ReadField(Reply, 1, Deadband.yaw_deadband);
    ReadField(Reply, 2, Deadband.alt_hold_deadband);
    ReadField(Reply, 3, Deadband.deadband3d_throttle);
    return Deadband;
}

TMspAdvancedConfig DecodeAdvancedConfig(const QByteArray& Reply, int32_t ApiVersion) {
    TMspAdvancedConfig Config;
    ReadField(Reply, 0, Config.gyro_sync_denom);
    ReadField(Reply, 1, Config.pid_process_denom);
    ReadField(Reply, 2, Config.useUnsyncedPwm);
    uint8_t Protocol = GetMSPdata_u8(Reply, 3, 0);
    // For example, at ApiProtocolRenumbered or later, a firmware value of 8 becomes 9, while 7
    // stays 7.
    if (ApiVersion >= ApiProtocolRenumbered && Protocol >= FirstRenumberedProtocol)
        ++Protocol;
    Config.motorPwmProtocol = static_cast<TMotorPwmProtocol>(Protocol);
    ReadField(Reply, 4, Config.motorPwmRate);
    ReadField(Reply, 6, Config.digitalIdleOffsetPercent);
    ReadField(Reply, 8, Config.gyro_use_32khz);
    // Byte 9 is read only from ApiMotorPwmInversion on, and bytes 10 to 19 only from ApiFullConfig
    // on; below these thresholds, those fields keep 0.
    if (ApiVersion >= ApiMotorPwmInversion)
        ReadField(Reply, 9, Config.motorPwmInversion);
    if (ApiVersion >= ApiFullConfig) {
        ReadField(Reply, 10, Config.gyro_to_use);
        ReadField(Reply, 11, Config.gyro_high_fsr);
        ReadField(Reply, 12, Config.gyroMovementCalibrationThreshold);
        ReadField(Reply, 13, Config.gyroCalibrationDuration);
        ReadField(Reply, 15, Config.gyro_offset_yaw);
        ReadField(Reply, 17, Config.checkOverflow);
        ReadField(Reply, 18, Config.debug_mode);
        ReadField(Reply, 19, Config.DEBUG_COUNT);
    }
    return Config;
}
