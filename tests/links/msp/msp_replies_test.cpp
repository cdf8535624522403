/*
 * Checks the decoders that turn MSP reply payloads, and the text a CLI version command answers,
 * into structs. Each test builds replies by hand, mostly as hex, calls one decoder directly and
 * compares fields, with rows aimed at the edges: replies shorter than their layout, counts larger
 * than the table, fields added or renumbered by API version, and bytes after a field that must not
 * be joined to it. No state is shared between tests.
 */
#include "links/msp/msp_replies.h"

#include "links/msp/flight_ctrl_types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

// The reply is an 11-character date, an 8-character time and then the revision, taken as seven
// characters: the row with 'AB' after it shows hex letters that follow are not joined on, and the
// row with option ids shows bytes after it without a zero terminator are not either.
TEST(MspRepliesTest, BuildInformationKeepsTheRevisionApartFromWhatFollowsIt) {
    struct TCase {
        const char* Name;
        QByteArray Reply;
        const char* Revision;
    };
    const std::vector<TCase> Cases = {
        {"zero-terminated", QByteArray("Jul 13 202203:32:528d4f005\0\0\0", 29), "8d4f005"},
        // API 1.46 on: 16-bit build-option ids after the revision, no zero byte.
        {"option ids", QByteArray("Nov  8 202412:00:0077d01ba\x02\x40\x24\x40\x31\x40", 32),
         "77d01ba"},
        {"option id of hexadecimal letters", QByteArray("Nov  8 202412:00:0077d01baAB", 28),
         "77d01ba"},
        {"no revision", QByteArray("Nov  8 202412:00:00"), ""},
        {"short reply", QByteArray("Nov  8"), ""},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TMspBuildInfo Info = DecodeBuildInfo(Case.Reply);
        EXPECT_EQ(Info.GitRevision, Case.Revision);
        // Even for a reply too short to hold a whole date, Date is a leading part of the reply,
        // never text from elsewhere.
        EXPECT_TRUE(Case.Reply.startsWith(Info.Date.toLatin1()));
    }
    const TMspBuildInfo Modern = DecodeBuildInfo(Cases[1].Reply);
    EXPECT_EQ(Modern.Date, "Nov  8 2024");
    EXPECT_EQ(Modern.Time, "12:00:00");
}

// Two line forms: 'Variant/Target version ...' and 'Variant / MCU (Target) version ...', the
// latter with an optional API after the revision. The compact form keeps the blanks around date
// and time, the spaced form trims them. A version part that is not a plain number, such as 'v4',
// or a major of four digits, reads 0 and clears VersionComplete while the other parts are still
// read; without a bracketed target the MCU name is the target.
TEST(MspRepliesTest, VersionLinesOfBothFormsAreParsed) {
    struct TCase {
        const char* Name;
        QString Answer;
        const char* Variant;
        const char* Target;
        int Major, Minor, Patch;
        bool Complete;
        const char* Date;
        const char* Time;
        const char* Revision;
        const char* Api;
    };
    const std::vector<TCase> Cases = {
        {"compact", "version\r\n# Betaflight/SIMF4 4.3.1 Jul 13 2022 / 03:32:52 (8d4f005)\r\n\r\n#",
         "Betaflight", "SIMF4", 4, 3, 1, true, "Jul 13 2022 ", " 03:32:52 ", "8d4f005", ""},
        {"compact with a version that is no number",
         "# Betaflight/SIMF4 v4.3.1 Jul 13 2022 / 03:32:52 (8d4f005)\r\n#", "Betaflight", "SIMF4",
         0, 3, 1, false, "Jul 13 2022 ", " 03:32:52 ", "8d4f005", ""},
        {"spaced",
         "# Betaflight / STM32F405 (S405) 4.5.1 Nov  8 2024 / 12:00:00 (77d01ba3b) MSP API: "
         "1.46\r\n#",
         "Betaflight", "S405", 4, 5, 1, true, "Nov  8 2024", "12:00:00", "77d01ba3b", "1.46"},
        {"spaced without target and API",
         "# INAV / STM32F7X2 7.1.2 Apr  2 2024 / 08:15:11 (c0ffee1)\r\n#", "INAV", "STM32F7X2", 7,
         1, 2, true, "Apr  2 2024", "08:15:11", "c0ffee1", ""},
        {"spaced, version beyond a byte",
         "# Betaflight / STM32H743 (H743) 2025.12.0 Dec  1 2025 / 10:00:00 (abcdef0)\r\n#",
         "Betaflight", "H743", 0, 12, 0, false, "Dec  1 2025", "10:00:00", "abcdef0", ""},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::optional<TCliVersionLine> Line = ParseCliVersionAnswer(Case.Answer);
        ASSERT_TRUE(Line.has_value());
        EXPECT_EQ(Line->Variant, Case.Variant);
        EXPECT_EQ(Line->Target, Case.Target);
        EXPECT_EQ(Line->Major, Case.Major);
        EXPECT_EQ(Line->Minor, Case.Minor);
        EXPECT_EQ(Line->Patch, Case.Patch);
        EXPECT_EQ(Line->VersionComplete, Case.Complete);
        EXPECT_EQ(Line->BuildDate, Case.Date);
        EXPECT_EQ(Line->BuildTime, Case.Time);
        EXPECT_EQ(Line->GitRevision, Case.Revision);
        EXPECT_EQ(Line->ApiVersion, Case.Api);
    }
    // A line that stops after the version has no date or revision, so nothing is returned; neither
    // is anything for empty text.
    EXPECT_FALSE(ParseCliVersionAnswer("# Betaflight / STM32F405 (S405) 4.5.1").has_value());
    EXPECT_FALSE(ParseCliVersionAnswer("").has_value());
}

// Three bytes of major, minor and patch, then optionally a length byte and that many characters of
// text.
TEST(MspRepliesTest, VersionReplyMayCarryItsText) {
    const TMspFcVersion Plain = DecodeFcVersion(QByteArray::fromHex("040301"));
    EXPECT_EQ(Plain.Major, 4);
    EXPECT_EQ(Plain.Patch, 1);
    EXPECT_EQ(Plain.Text, "");
    EXPECT_EQ(DecodeFcVersion(QByteArray::fromHex("040501") + "\x05"
                                                              "4.5.1")
                  .Text,
              "4.5.1");
    // A length beyond the reply takes what is there.
    EXPECT_EQ(DecodeFcVersion(QByteArray::fromHex("040501") + "\x40"
                                                              "4.5")
                  .Text,
              "4.5");
    // A one-byte reply leaves minor at 0.
    EXPECT_EQ(DecodeFcVersion(QByteArray::fromHex("04")).Minor, 0);
}

// The same id 1 gives F40X with 44 and F103 with 43, so the second argument picks which numbering
// of the table is used; NamedMCUTypeId is kept out of that shift, and an id the table lacks reads
// as Unknown MCU.
TEST(MspRepliesTest, McuTypesNamedByTheBoardAreNotShiftedIntoTheTable) {
    EXPECT_EQ(MCUTypeText(1, 44), "1 = F40X");
    EXPECT_EQ(MCUTypeText(1, 43), "1 = F103");
    EXPECT_EQ(MCUTypeText(0, 46), "0 = SIMULATOR");
    // 254 + 2 would wrap to 0, the simulator.
    EXPECT_EQ(MCUTypeText(NamedMCUTypeId, 46), "254 = named by the board");
    EXPECT_EQ(MCUTypeText(253, 46), "253 = Unknown MCU");
}

TEST(MspRepliesTest, StatusFieldsAndWhatAShortReplyLeavesAtZero) {
    // Layout: cycle time u16 (0x01F4 = 500), I2C errors u16, a u16 not checked here, flight mode
    // flags u32, profile u8, load u16 (0x2A = 42).
    const QByteArray Full = QByteArray::fromHex(
        "f401"
        "0300"
        "0000"
        "05000080"
        "02"
        "2a00");
    const TMspStatus Status = DecodeStatus(Full);
    EXPECT_EQ(Status.CycleTime, 500);
    EXPECT_EQ(Status.I2cErrorCounter, 3);
    EXPECT_EQ(Status.FlightModeFlags, 0x80000005u);
    EXPECT_EQ(Status.ProfileIndex, 2);
    EXPECT_EQ(Status.SystemLoadPercent, 42);
    // Seven bytes end one byte into the flags, so the cut u32 reads 0 rather than its low byte,
    // and the load after it is 0 too.
    const TMspStatus Short = DecodeStatus(Full.left(7));
    EXPECT_EQ(Short.I2cErrorCounter, 3);
    EXPECT_EQ(Short.FlightModeFlags, 0u);
    EXPECT_EQ(Short.SystemLoadPercent, 0);
}

// The count byte comes from the flight controller: never more ESCs than the link's table holds,
// and a group the reply does not reach reads as 0.
TEST(MspRepliesTest, TelemetryTakesNoMoreEscsThanAskedAndReadsMissingValuesAsZero) {
    // Two ESCs: RPM, invalid frames, temperature, voltage, current, consumption.
    const QByteArray Two = QByteArray::fromHex(
        "02"
        "10270000"
        "0500"
        "28"
        "a005"
        "3200"
        "0700"
        "20a10700"
        "0000"
        "30"
        "a405"
        "0000"
        "0100");
    const std::vector<TFC_ESC_Tlm> Escs = DecodeMotorTelemetry(Two, FCMaxMotors);
    ASSERT_EQ(Escs.size(), 2u);
    EXPECT_EQ(Escs[0].RPM, 10000u);
    EXPECT_EQ(Escs[0].IVP, 5);
    EXPECT_EQ(Escs[0].TEMP, 40);
    EXPECT_EQ(Escs[0].VOLT, 1440);
    EXPECT_EQ(Escs[0].CUR, 50);
    EXPECT_EQ(Escs[0].CONS, 7);
    EXPECT_EQ(Escs[1].RPM, 500000u);
    EXPECT_EQ(Escs[1].TEMP, 48);
    EXPECT_EQ(Escs[1].CONS, 1);

    // A count of 255 with one RPM behind it: the result is cut to FCMaxMotors entries, the first
    // RPM read and everything the reply does not reach left 0.
    const QByteArray Boasting = QByteArray::fromHex("ff10270000");
    const std::vector<TFC_ESC_Tlm> Capped = DecodeMotorTelemetry(Boasting, FCMaxMotors);
    ASSERT_EQ(Capped.size(), static_cast<size_t>(FCMaxMotors));
    EXPECT_EQ(Capped[0].RPM, 10000u);
    EXPECT_EQ(Capped[0].TEMP, 0);
    EXPECT_EQ(Capped.back().RPM, 0u);
    // No count byte, or a table of size 0, gives no entries.
    EXPECT_TRUE(DecodeMotorTelemetry(QByteArray(), FCMaxMotors).empty());
    EXPECT_TRUE(DecodeMotorTelemetry(Two, 0).empty());
}

TEST(MspRepliesTest, EscSensorSpeedBecomesTheMotorsRpmByItsPoles) {
    // Temperature 35, speed 84 (8400 electrical RPM); temperature 36, speed 0.
    const QByteArray Reply = QByteArray::fromHex(
        "02"
        "235400"
        "240000");
    const struct {
        uint8_t Poles;
        uint32_t Rpm;
    } Cases[] = {{0, 8400}, {14, 1200}, {2, 8400}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Poles);
        const std::vector<TFC_ESC_Tlm> Escs = DecodeEscSensorData(Reply, FCMaxMotors, Case.Poles);
        ASSERT_EQ(Escs.size(), 2u);
        EXPECT_EQ(Escs[0].TEMP, 35);
        EXPECT_EQ(Escs[0].RPM, Case.Rpm);
        EXPECT_EQ(Escs[1].TEMP, 36);
        EXPECT_EQ(Escs[1].RPM, 0u);
    }
    // A count of 9 with almost no data still gives exactly the 4 entries asked for.
    EXPECT_EQ(DecodeEscSensorData(QByteArray::fromHex("0923"), 4, 14).size(), 4u);
}

TEST(MspRepliesTest, IdentityRepliesAsFarAsTheyReach) {
    // Protocol, major and minor bytes; 0x2E is 46. A one-byte reply leaves major at 0.
    const TMspApiVersion Api = DecodeApiVersion(QByteArray::fromHex("00012e"));
    EXPECT_EQ(Api.Protocol, 0);
    EXPECT_EQ(Api.Major, 1);
    EXPECT_EQ(Api.Minor, 46);
    EXPECT_EQ(DecodeApiVersion(QByteArray::fromHex("00")).Major, 0);

    // The four-character identifier picks the variant; any other text, empty included, is unknown,
    // and Identifier keeps the text as it came.
    const struct {
        QByteArray Reply;
        TFCVariant Variant;
    } Variants[] = {{"BTFL", TFCVariant::BETAFLIGHT},
                    {"INAV", TFCVariant::INAVFLIGHT},
                    {"XYZW", TFCVariant::FCFW_UNKNOWN},
                    {"", TFCVariant::FCFW_UNKNOWN}};
    for (const auto& Case : Variants) {
        const TMspVariant Variant = DecodeVariant(Case.Reply);
        EXPECT_EQ(Variant.Variant, Case.Variant) << Case.Reply.toStdString();
        EXPECT_EQ(Variant.Identifier, QString::fromLatin1(Case.Reply));
    }
}

TEST(MspRepliesTest, BoxNamesEndAtTheZeroByte) {
    // Names are split on ';' up to the zero byte; the trailing ';' adds no empty name and what
    // follows the zero is dropped.
    EXPECT_EQ(DecodeBoxNames(QByteArray("ARM;ANGLE;HORIZON;\0GARBAGE;", 27)),
              (QStringList{"ARM", "ANGLE", "HORIZON"}));
    EXPECT_TRUE(DecodeBoxNames(QByteArray()).isEmpty());
    // A zero byte first ends the list before any name.
    EXPECT_TRUE(DecodeBoxNames(QByteArray("\0ARM;", 5)).isEmpty());
}

TEST(MspRepliesTest, MotorBytesTheReplyLacksAreZero) {
    // Values are u16 little-endian; a last value with only its low byte present reads that byte,
    // 0xDC, with high byte 0, unlike the status flags cut short above.
    const TFC_MOTOR Values =
        DecodeMotorValues(QByteArray::fromHex("e803"
                                              "d007"
                                              "dc"));
    EXPECT_EQ(Values[0], 1000);
    EXPECT_EQ(Values[1], 2000);
    EXPECT_EQ(Values[2], 0xDC);
    EXPECT_EQ(Values[FCMaxMotors - 1], 0);
    // Forty bytes of 0x01 reach past the last slot, which reads 0x0101.
    const TFC_MOTOR Long = DecodeMotorValues(QByteArray(40, '\x01'));
    EXPECT_EQ(Long[FCMaxMotors - 1], 0x0101);
}

// The configuration replies of fixed layout, each field given a value of its own so that a field
// read from the wrong place shows. A short reply leaves what it does not reach, a field cut in
// half included, at 0; fields the API version does not send stay 0 whatever the reply holds.
TEST(MspRepliesTest, ConfigurationRepliesReadEachFieldFromItsPlace) {
    using TFields = std::vector<int64_t>;
    struct TCase {
        const char* Name;
        std::function<TFields(const QByteArray&)> Decode;  // the fields in the reply's order
        QByteArray Reply;
        TFields Expected;
    };
    // Misc in order: five u16 (1500, 1070, 2000, 1000, 1200), four u8 from 1 to 4, rssi channel 5,
    // a 00 byte no field takes, declination 0x0102, then four u8 voltages. Eleven bytes reach the
    // first u8 only.
    const QByteArray Misc =
        QByteArray::fromHex("dc05 2e04 d007 e803 b004 01 02 03 04 05 00 0201 6e 21 2b 23");
    const auto DecodeMiscFields = [](const QByteArray& Reply) -> TFields {
        const TMspMisc M = DecodeMisc(Reply);
        return {M.midrc,
                M.minthrottle,
                M.maxthrottle,
                M.mincommand,
                M.failsafe_throttle,
                M.GPS_Pprovider,
                M.GPS_baudrate,
                M.GPS_sbasMode,
                M.multiwiiCurrentMeterOutput,
                M.rssi_channel,
                M.mag_declination,
                M.vbatscale,
                M.vbatmincellvoltage,
                M.vbatmaxcellvoltage,
                M.vbatwarningcellvoltage};
    };
    // Three u16 (1070, 2000, 1000), motor count 6, poles 14 and two switches; API 141 leaves the
    // four u8 at 0, and a switch byte of 2 reads 0, as only 1 counts as on.
    const QByteArray Motor = QByteArray::fromHex("2e04d007e803060e0101");
    const auto MotorConfigAt = [](int32_t Api) {
        return [Api](const QByteArray& Reply) -> TFields {
            const TMspMotorConfig C = DecodeMotorConfig(Reply, Api);
            return {C.minthrottle,    C.maxthrottle,       C.mincommand,  C.MotorCount,
                    C.MotorPoleCount, C.useDshotTelemetry, C.useESCSensor};
        };
    };
    // Three u16: 0x057C = 1404, 0x061C = 1564, 0x05DC = 1500; a field with one of its two bytes
    // reads 0.
    const auto Decode3d = [](const QByteArray& Reply) -> TFields {
        const TMsp3dConfig C = Decode3dConfig(Reply);
        return {C.deadband3d_low, C.deadband3d_high, C.neutral3d};
    };
    // Three u8 then a u16 3D throttle deadband, 0x0032 = 50.
    const auto DecodeDeadband = [](const QByteArray& Reply) -> TFields {
        const TMspRcDeadband D = DecodeRcDeadband(Reply);
        return {D.deadband, D.yaw_deadband, D.alt_hold_deadband, D.deadband3d_throttle};
    };
    // u8 denominators 1 and 2, unsynced PWM 0, protocol 0x0A, u16 rate 480 and idle 300, four u8,
    // threshold 40, u16 duration 30000 and yaw offset 10, then three u8. API 136 reads up to
    // motorPwmInversion, 135 leaves that at 0 too; five bytes cut the rate in half, so it reads 0.
    const QByteArray Advanced =
        QByteArray::fromHex("0102000a e001 2c01 00 01 02 03 28 3075 0a00 04 05 06");
    const auto AdvancedAt = [](int32_t Api) {
        return [Api](const QByteArray& Reply) -> TFields {
            const TMspAdvancedConfig C = DecodeAdvancedConfig(Reply, Api);
            return {C.gyro_sync_denom,
                    C.pid_process_denom,
                    C.useUnsyncedPwm,
                    static_cast<int64_t>(C.motorPwmProtocol),
                    C.motorPwmRate,
                    C.digitalIdleOffsetPercent,
                    C.gyro_use_32khz,
                    C.motorPwmInversion,
                    C.gyro_to_use,
                    C.gyro_high_fsr,
                    C.gyroMovementCalibrationThreshold,
                    C.gyroCalibrationDuration,
                    C.gyro_offset_yaw,
                    C.checkOverflow,
                    C.debug_mode,
                    C.DEBUG_COUNT};
        };
    };
    // A single u32, 0x80000204; three bytes give 0.
    const auto DecodeFeatures = [](const QByteArray& Reply) -> TFields {
        return {DecodeFeatureConfig(Reply)};
    };
    const std::vector<TCase> Cases = {
        {"misc",
         DecodeMiscFields,
         Misc,
         {1500, 1070, 2000, 1000, 1200, 1, 2, 3, 4, 5, 0x0102, 110, 33, 43, 35}},
        {"misc, short",
         DecodeMiscFields,
         Misc.left(11),
         {1500, 1070, 2000, 1000, 1200, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"motor config 1.42", MotorConfigAt(142), Motor, {1070, 2000, 1000, 6, 14, 1, 1}},
        {"motor config 1.41", MotorConfigAt(141), Motor, {1070, 2000, 1000, 0, 0, 0, 0}},
        {"motor config, short", MotorConfigAt(142), Motor.left(7), {1070, 2000, 1000, 6, 0, 0, 0}},
        {"motor config, switches other than 1",
         MotorConfigAt(142),
         QByteArray::fromHex("2e04d007e803060e0200"),
         {1070, 2000, 1000, 6, 14, 0, 0}},
        {"3D", Decode3d, QByteArray::fromHex("7c051c06dc05"), {1404, 1564, 1500}},
        {"3D, a field cut in half", Decode3d, QByteArray::fromHex("7c051c"), {1404, 0, 0}},
        {"deadband", DecodeDeadband, QByteArray::fromHex("05060732 00"), {5, 6, 7, 50}},
        {"deadband, short", DecodeDeadband, QByteArray::fromHex("050607"), {5, 6, 7, 0}},
        {"advanced 1.42",
         AdvancedAt(142),
         Advanced,
         {1, 2, 0, 10, 480, 300, 0, 1, 2, 3, 40, 30000, 10, 4, 5, 6}},
        {"advanced 1.36",
         AdvancedAt(136),
         Advanced,
         {1, 2, 0, 10, 480, 300, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"advanced 1.35",
         AdvancedAt(135),
         Advanced,
         {1, 2, 0, 10, 480, 300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // From 1.43 the firmware's 8 and 9 are our 9 and 10.
        {"advanced 1.43, renumbered",
         AdvancedAt(143),
         QByteArray::fromHex("01020009"),
         {1, 2, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"advanced, short",
         AdvancedAt(142),
         Advanced.left(5),
         {1, 2, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"features", DecodeFeatures, QByteArray::fromHex("04020080"), {0x80000204}},
        {"features, short", DecodeFeatures, QByteArray::fromHex("040200"), {0}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Whole vectors are compared, so a field read from a neighbouring place shows as a value
        // at the wrong position.
        EXPECT_EQ(Case.Decode(Case.Reply), Case.Expected);
    }
}

}  // namespace
