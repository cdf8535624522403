#include "links/msp/msp_replies.h"

#include "links/msp/flight_ctrl_types.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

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
        EXPECT_TRUE(Case.Reply.startsWith(Info.Date.toLatin1()));
    }
    const TMspBuildInfo Modern = DecodeBuildInfo(Cases[1].Reply);
    EXPECT_EQ(Modern.Date, "Nov  8 2024");
    EXPECT_EQ(Modern.Time, "12:00:00");
}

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
    EXPECT_FALSE(ParseCliVersionAnswer("# Betaflight / STM32F405 (S405) 4.5.1").has_value());
    EXPECT_FALSE(ParseCliVersionAnswer("").has_value());
}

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
    EXPECT_EQ(DecodeFcVersion(QByteArray::fromHex("04")).Minor, 0);
}

TEST(MspRepliesTest, McuTypesNamedByTheBoardAreNotShiftedIntoTheTable) {
    EXPECT_EQ(MCUTypeText(1, 44), "1 = F40X");
    EXPECT_EQ(MCUTypeText(1, 43), "1 = F103");
    EXPECT_EQ(MCUTypeText(0, 46), "0 = SIMULATOR");
    // 254 + 2 would wrap to 0, the simulator.
    EXPECT_EQ(MCUTypeText(NamedMCUTypeId, 46), "254 = named by the board");
    EXPECT_EQ(MCUTypeText(253, 46), "253 = Unknown MCU");
}

TEST(MspRepliesTest, StatusFieldsAndWhatAShortReplyLeavesAtZero) {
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

    const QByteArray Boasting = QByteArray::fromHex("ff10270000");
    const std::vector<TFC_ESC_Tlm> Capped = DecodeMotorTelemetry(Boasting, FCMaxMotors);
    ASSERT_EQ(Capped.size(), static_cast<size_t>(FCMaxMotors));
    EXPECT_EQ(Capped[0].RPM, 10000u);
    EXPECT_EQ(Capped[0].TEMP, 0);
    EXPECT_EQ(Capped.back().RPM, 0u);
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
    EXPECT_EQ(DecodeEscSensorData(QByteArray::fromHex("0923"), 4, 14).size(), 4u);
}

TEST(MspRepliesTest, IdentityRepliesAsFarAsTheyReach) {
    const TMspApiVersion Api = DecodeApiVersion(QByteArray::fromHex("00012e"));
    EXPECT_EQ(Api.Protocol, 0);
    EXPECT_EQ(Api.Major, 1);
    EXPECT_EQ(Api.Minor, 46);
    EXPECT_EQ(DecodeApiVersion(QByteArray::fromHex("00")).Major, 0);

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
    EXPECT_EQ(DecodeBoxNames(QByteArray("ARM;ANGLE;HORIZON;\0GARBAGE;", 27)),
              (QStringList{"ARM", "ANGLE", "HORIZON"}));
    EXPECT_TRUE(DecodeBoxNames(QByteArray()).isEmpty());
    EXPECT_TRUE(DecodeBoxNames(QByteArray("\0ARM;", 5)).isEmpty());
}

TEST(MspRepliesTest, MotorBytesTheReplyLacksAreZero) {
    const TFC_MOTOR Values =
        DecodeMotorValues(QByteArray::fromHex("e803"
                                              "d007"
                                              "dc"));
    EXPECT_EQ(Values[0], 1000);
    EXPECT_EQ(Values[1], 2000);
    EXPECT_EQ(Values[2], 0xDC);
    EXPECT_EQ(Values[FCMaxMotors - 1], 0);
    const TFC_MOTOR Long = DecodeMotorValues(QByteArray(40, '\x01'));
    EXPECT_EQ(Long[FCMaxMotors - 1], 0x0101);
}

}  // namespace
