/*
 * Tests a single TVorlek: a new object's state, the revision predicates and their text, and the
 * flash counter. It also covers how names and layout texts are cut, padded and checked before
 * reaching the section, and the MCU details taken from the MCU text. The rest checks status
 * changes on Invalidate and Init and the summary, info and log texts. Sections come from
 * setup_builder in their plain byte form and are read with ReadSetupBytes.
 */
#include "foundation/settings/vorlek.h"

#include "common/scripted_msg_dialogs.h"
#include "foundation/constants.h"
#include "foundation/log_tree_text.h"
#include "foundation/settings/setup_section_builder.h"

#include <gtest/gtest.h>

namespace {

QByteArray NameBytes(const TVorlek& V) {
    // The name as the writer puts it into the section.
    QByteArray S;
    // WriteSetupToString is called on a copy, so the caller's object is left as it was.
    TVorlek Copy = V;
    Copy.WriteSetupToString(S);
    // Takes ESC_NameSize bytes from the record's Eep_Name offset, as the padding and cutting cases
    // below expect.
    return S.mid(offsetof(TeeSetupVorlek32, Eep_Name), ESC_NameSize);
}

// Sets the three revision bytes directly, with no section read, so the predicates see only these
// values.
void SetRevisions(TVorlek& V, uint8_t Main, uint8_t Sub, uint8_t Layout) {
    V.SetParameterValue(Eep_FW_Main_Revision_ID, Main);
    V.SetParameterValue(Eep_FW_Sub_Revision_ID, Sub);
    V.SetParameterValue(Eep_Layout_Revision_ID, Layout);
}

TEST(Vorlek, NewObjectIsUnreadWithNewestRevisionsAndDefaults) {
    TVorlek V;
    EXPECT_EQ(V.ReadSettingResult(), _SetupNotRead);
    // 32100 combines main 32 and sub 100, the same pair that the table below shows as "32.10".
    EXPECT_EQ(V.FirmwareRev(), 32100);
    EXPECT_EQ(V._Eep_Layout_Revision(), 48);
    EXPECT_EQ(V._Eep_Name(), "");
    EXPECT_EQ(V.ESC_Mode(), _MULTI);
    EXPECT_EQ(V.FlashCounter(), 1);  // its counter byte is 0
    EXPECT_EQ(V.GetlastErrorMsg(), "");
    EXPECT_EQ(V.DetectedESCLayout(), "");
    EXPECT_EQ(V._Eep_Pgm_Direction(), 1);
    EXPECT_EQ(V._Eep_Pgm_Min_Throttle(), 1040);
    EXPECT_EQ(V._Eep_Pgm_Max_Throttle(), 1960);
    EXPECT_EQ(V._Eep_Hw_Voltage_Sense_Capable(), 0xFF);
    EXPECT_EQ(V._Eep_ESC_Layout_Org_Bytes(), QByteArray(32, '\xFF'));
    EXPECT_EQ(V.MCU_DeviceID(), 0);
    EXPECT_FALSE(V.IsEnciph());
}

// Text: the sub byte's tens give the second part, and a non-zero last digit gives a third, so 85
// shows as "32.8.5" and 255 as "32.25.5". Beta rows are those with main 32 and a non-zero last
// digit. Unsupported rows are sub 110 and above, layout 49, or main 33.
TEST(Vorlek, RevisionPredicatesByMainSubAndLayout) {
    struct TCase {
        uint8_t Main, Sub, Layout;
        bool Beta, Unsupported, Banned;
        const char* Text;
    };
    // Banned rows are 32.2, 32.2.9, 32.0.5 and 32.0.2 at layout 40, and 32.5 at layout 42. 32.5.1
    // and 32.3 are not banned.
    const TCase Cases[] = {
        {32, 100, 48, false, false, false, "32.10"},
        {32, 85, 46, true, false, false, "32.8.5"},
        {32, 109, 48, true, false, false, "32.10.9"},
        {32, 110, 48, false, true, false, "32.11"},
        {32, 100, 49, false, true, false, "32.10"},
        {32, 255, 48, true, true, false, "32.25.5"},
        {33, 0, 40, false, true, false, "33.0"},
        {32, 20, 40, false, false, true, "32.2"},
        {32, 29, 40, true, false, true, "32.2.9"},
        {32, 5, 40, true, false, true, "32.0.5"},
        {32, 2, 40, true, false, true, "32.0.2"},
        {32, 50, 42, false, false, true, "32.5"},
        {32, 51, 42, true, false, false, "32.5.1"},
        {32, 30, 40, false, false, false, "32.3"},
        {31, 20, 40, false, false, false, "31.2"},
        {31, 25, 40, false, false, false, "31.2.5"},  // a prototype is no beta
    };
    for (const TCase& C : Cases) {
        TVorlek V;
        SetRevisions(V, C.Main, C.Sub, C.Layout);
        SCOPED_TRACE(testing::Message()
                     << int(C.Main) << "/" << int(C.Sub) << "/" << int(C.Layout));
        EXPECT_EQ(V.IsVorlek32Beta(), C.Beta);
        EXPECT_EQ(V.IsUnsupportedRevision(), C.Unsupported);
        EXPECT_EQ(V.IsBannedFromFlashRevision(), C.Banned);
        EXPECT_EQ(V.FirmwareRevStr(), C.Text);
        // Only main revision 31 counts as the wrong release kind in these rows.
        EXPECT_EQ(V.IsWrongReleaseKind(), C.Main == 31);
    }
}

// The cases fit the stored byte plus one in eight bits, capped at 9: 0xFF wraps to 0, 8 gives 9,
// and 9 and 0x80 stay at 9.
TEST(Vorlek, FlashCounterCountsUpToNine) {
    const std::pair<uint8_t, uint8_t> Cases[] = {{0xFF, 0}, {0, 1}, {8, 9}, {9, 9}, {0x80, 9}};
    for (const auto& [Stored, Next] : Cases) {
        TeeSetupVorlek32 S = setup_builder::MakeSection();
        S.Eep_FlashCounter = Stored;
        TVorlek V;
        ASSERT_EQ(V.ReadSetupBytes(setup_builder::Bytes(S), false), _SetupReadSuccess);
        EXPECT_EQ(V.FlashCounter(), Next) << int(Stored);
    }
}

// The name field holds 16 bytes, as the stored strings show. Whitespace is trimmed, the rest is
// padded with spaces, and a character whose UTF-8 bytes would cross byte 16 is dropped whole.
TEST(Vorlek, NameIsTrimmedPaddedAndCutAtWholeCharacters) {
    struct TCase {
        QString Given;
        QString Read;
        QByteArray Stored;
    };
    // Nine ä take 18 UTF-8 bytes, so only eight (16 bytes) fit.
    const QString Umlauts9 = QString(9, QChar(0xE4));
    // One character of four UTF-8 bytes: after 14 letters it would end at byte 18 and is dropped,
    // while after 12 letters it fits exactly.
    const QString Emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const TCase Cases[] = {
        {"  Front  ", "Front", "Front           "},
        {"\tRear\r\n", "Rear", "Rear            "},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
        {Umlauts9, QString(8, QChar(0xE4)), QString(8, QChar(0xE4)).toUtf8()},
        {"ABCDEFGHIJKLMNO" + QString(QChar(0xF6)), "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO "},
        {"ABCDEFGHIJKLMN" + Emoji, "ABCDEFGHIJKLMN", "ABCDEFGHIJKLMN  "},
        {"ABCDEFGHIJKL" + Emoji, "ABCDEFGHIJKL" + Emoji, ("ABCDEFGHIJKL" + Emoji).toUtf8()},
        {"   ", "", "                "},
        {"Front Le" + QString(8, QChar(4)) + "ft", "Front Le", "Front Le        "},
        {QChar(0xFEFF) + QString("[ESC0]"), "[ESC0]", "[ESC0]          "},
        {" " + QString(QChar(0xFEFF)) + " Rear", "Rear", "Rear            "},
    };
    // Each case checks the name both as read and as the 16 stored bytes.
    for (const TCase& C : Cases) {
        TVorlek V;
        V.Set_Eep_Name(C.Given);
        EXPECT_EQ(V._Eep_Name(), C.Read) << C.Given.toStdString();
        EXPECT_EQ(NameBytes(V), C.Stored) << C.Given.toStdString();
        // The name counts as default exactly when it reads empty, as the all-space case shows.
        EXPECT_TRUE(V.IsParameterValueDefault(Eep_Name_ID) == C.Read.isEmpty());
    }
}

// Each spelling, once trimmed and cut to 16 bytes, equals one of the two reserved words. For
// example, "\t*****INVALID****!" loses its tab and its 17th byte. The old name stays, and one
// error box quotes the spelling exactly as given.
TEST(Vorlek, ReservedNamesAreRefusedInEverySpellingThatWouldStoreThem) {
    const QString Refused[] = {"*****INVALID****",   "**FLASH*FAILED**",    " *****INVALID****",
                               "**FLASH*FAILED**  ", "**FLASH*FAILED**xyz", "\t*****INVALID****!"};
    for (const QString& Name : Refused) {
        TScriptedMsgDialogs Dialogs;
        TVorlek V;
        V.Set_Eep_Name("Old");
        V.Set_Eep_Name(Name);
        EXPECT_EQ(V._Eep_Name(), "Old") << Name.toStdString();
        EXPECT_FALSE(V.IsSettingsRestored());
        EXPECT_FALSE(V.IsFlashFailed());
        ASSERT_EQ(Dialogs.Boxes.size(), 1u);
        EXPECT_EQ(Dialogs.Boxes[0].Msg, "Unable to set reserved word \"" + Name + "\"");
        EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtError);
    }
    TScriptedMsgDialogs Dialogs;
    TVorlek V;
    V.Set_Eep_Name("*****INVALID***");  // one star short: an ordinary name
    EXPECT_EQ(V._Eep_Name(), "*****INVALID***");
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

// Reserved words read from a section set the matching flag and are kept as the name bytes, so a
// read followed by a write keeps the marker.
TEST(Vorlek, ReservedMarkersInTheSectionAreRecognised) {
    for (const QByteArray& Marker : {BytesFlashFailed, BytesSettingsRestored}) {
        TeeSetupVorlek32 S = setup_builder::MakeSection();
        setup_builder::PutText(S.Eep_Name, Marker, ' ');
        TVorlek V;
        ASSERT_EQ(V.ReadSetupBytes(setup_builder::Bytes(S), false), _SetupReadSuccess);
        EXPECT_EQ(V.IsFlashFailed(), Marker == BytesFlashFailed);
        EXPECT_EQ(V.IsSettingsRestored(), Marker == BytesSettingsRestored);
        EXPECT_EQ(NameBytes(V), Marker);  // written back unchanged
    }
}

// All four spellings give a single frame, "#RF1#", padded with 27 spaces to 32 bytes.
TEST(Vorlek, SetLayoutFramesTheNameOnce) {
    const QByteArray Expected = "#RF1#" + QByteArray(27, ' ');
    for (const QString& Given :
         {QString("RF1"), QString("#RF1#"), QString("#RF1"), QString("RF1#")}) {
        TVorlek V;
        ASSERT_TRUE(V.SetLayout(Given));
        EXPECT_EQ(V._Eep_ESC_Layout_Org_Bytes(), Expected) << Given.toStdString();
        EXPECT_EQ(V.ESC_Layout_Org_Str(), "RF1");
        EXPECT_EQ(V._Eep_ESC_Layout(), "RF1");
    }
    TVorlek V;
    V.SetLayout("RF1");
    // An empty layout is refused and leaves the earlier bytes as they were.
    EXPECT_FALSE(V.SetLayout(""));
    EXPECT_EQ(V._Eep_ESC_Layout_Org_Bytes(), Expected);
    // Longer than the field: cut at 32 bytes, never written past it.
    ASSERT_TRUE(V.SetLayout(QString(40, 'X')));
    // A leading '#' and 31 X fill all 32 bytes, so the closing '#' does not fit and the text reads
    // as 31 X.
    EXPECT_EQ(V._Eep_ESC_Layout_Org_Bytes(), "#" + QByteArray(31, 'X'));
    EXPECT_EQ(V.ESC_Layout_Org_Str(), QString(31, 'X'));
}

// Stored legacy spellings are shown under their listed names, while the original stays available.
// The match is case-sensitive, so "hakrc_45a" keeps its spelling, and IsNeedLayoutNameFix holds
// only where the shown name differs.
TEST(Vorlek, LegacyLayoutSpellingsShowTheirCurrentNames) {
    const std::pair<const char*, const char*> Cases[] = {
        {"HAKRC_45A", "HAKRC_E45A"},
        {"iFLight_Force32", "iFlight_Force32"},
        {"Hobbywing_XRotor_40A_Vorlek32", "Hobbywing_XRotor_Vorlek32"},
        {"DALRC_ENGING_40A", "DALRC_ENGINE_40A"},
        {"HAKRC_E45A", "HAKRC_E45A"},
        {"hakrc_45a", "hakrc_45a"},
    };
    for (const auto& [Stored, Shown] : Cases) {
        TeeSetupVorlek32 S = setup_builder::MakeSection(48, Stored);
        TVorlek V;
        ASSERT_EQ(V.ReadSetupBytes(setup_builder::Bytes(S), false), _SetupReadSuccess);
        EXPECT_EQ(V.ESC_Layout_Org_Str(), Stored);
        EXPECT_EQ(V._Eep_ESC_Layout(), Shown);
        EXPECT_EQ(V.IsNeedLayoutNameFix(), QString(Stored) != Shown);
        EXPECT_EQ(V.DetectedESCLayout(), Shown);
    }
}

TEST(Vorlek, LayoutNameDropsFramesUnsetBytesAndStopsAtZero) {
    TeeSetupVorlek32 S = setup_builder::MakeSection();
    // The explicit length of 16 keeps the embedded zero and "TAIL". PutText fills the rest of the
    // field with 0xFF.
    setup_builder::PutText(S.Eep_ESC_Layout, QByteArray("#\xFFTAR#GET \x01#\0TAIL", 16), 0xFF);
    TVorlek V;
    ASSERT_EQ(V.ReadSetupBytes(setup_builder::Bytes(S), false), _SetupReadSuccess);
    // '#', 0xFF, the space and 0x01 do not appear in the result, and reading ends at the zero
    // byte, so "TAIL" is never reached.
    EXPECT_EQ(V.ESC_Layout_Org_Str(), "TARGET");
}

TEST(Vorlek, MCUTextsOfTheSection) {
    TVorlek V;
    ASSERT_EQ(V.ReadSetupBytes(setup_builder::Bytes(setup_builder::MakeSection()), false),
              _SetupReadSuccess);
    EXPECT_EQ(V._Eep_ESC_MCU(), "#Vorlek_32*STM32F051x6#");
    EXPECT_EQ(V.MCU_Name(), "STM32F051x6");
    EXPECT_EQ(V.MCU_DeviceID(), 0x3306);
    EXPECT_FALSE(V.Is_64k());
    EXPECT_FALSE(V.UsesT2());
    EXPECT_FALSE(V.IsAT32F421());
    const std::tuple<const char*, uint16_t, bool, bool> Mcus[] = {
        {"AT32F421", 0x1506, false, false},
        {"STM32G071x6", 0x4706, true, false},
        {"MM32SPIN05", 0x3606, false, true},
    };
    // Each MCU text gives its own device ID. Is_64k holds only for the STM32G071x6 row and UsesT2
    // only for the MM32SPIN05 row.
    for (const auto& [Name, Id, Is64K, T2] : Mcus) {
        TVorlek W;
        ASSERT_EQ(W.ReadSetupBytes(setup_builder::Bytes(setup_builder::MakeSection(48, "T", Name)),
                                   false),
                  _SetupReadSuccess);
        EXPECT_EQ(W.MCU_DeviceID(), Id);
        EXPECT_EQ(W.Is_64k(), Is64K);
        EXPECT_EQ(W.UsesT2(), T2);
        EXPECT_EQ(W.IsAT32F421(), Id == 0x1506);
        EXPECT_EQ(W.MCU_Name(), Name);
    }
}

TEST(Vorlek, InvalidateOnlyDowngradesARecognisedSection) {
    TVorlek V;
    ASSERT_EQ(V.ReadSetupBytes(setup_builder::Bytes(setup_builder::MakeSection()), false),
              _SetupReadSuccess);
    // Invalidate changes only the status; the values read before stay in the object.
    V.Invalidate();
    EXPECT_EQ(V.ReadSettingResult(), _SetupNotRead);
    EXPECT_EQ(V._Eep_Pgm_Rampup_Pwr(), 60);  // values untouched
    // 192 bytes of 0xFF read as an erased section.
    V.ReadSetupBytes(QByteArray(192, '\xFF'), false);
    ASSERT_EQ(V.ReadSettingResult(), _SetupErased);
    V.Invalidate();
    // An erased section is not recognised, so Invalidate leaves its status as it is.
    EXPECT_EQ(V.ReadSettingResult(), _SetupErased);
}

TEST(Vorlek, InitKeepsBootloaderRevisionPriorStatusAndCipherForm) {
    TVorlek V;
    V.SetBootloaderRev(110);
    V.SetPriorFlashStatus("flashed");
    V.SetInputProtocol(5);
    V.SetDshotGoodFrames(7);
    // Init(true) keeps the bootloader revision and the prior flash status but clears the input
    // protocol and the frame count.
    V.Init(true);
    EXPECT_EQ(V.BootloaderRev(), 110);
    EXPECT_EQ(V.PriorFlashStatus(), "flashed");
    EXPECT_EQ(V.InputProtocol(), 0);
    EXPECT_EQ(V.DshotGoodFrames(), 0u);
}

TEST(Vorlek, SummaryTexts) {
    TVorlek V;
    ASSERT_EQ(
        V.ReadSetupBytes(setup_builder::Bytes(setup_builder::MakeSection(46, "HAKRC_45A")), false),
        _SetupReadSuccess);
    // Layout 46 gets sub 80 from the builder, so the revision shows as "32.8", and the legacy
    // HAKRC_45A shows as HAKRC_E45A.
    EXPECT_EQ(V.GetModeString(), "Multi");
    EXPECT_EQ(V.GetESCLayoutRevInfoString(), "HAKRC_E45A - Rev. 32.8 - Multi");
    EXPECT_EQ(V.GetShortInfoString(), "Front Left - HAKRC_E45A - Rev. 32.8 - Multi");
    EXPECT_EQ(V.GetShortInfoString2(), "Front Left - HAKRC_E45A - Rev. 32.8 - Multi");
    V.Set_Eep_Name("");
    // An empty name shows as "Noname" in the first short string and is left out of the second.
    EXPECT_EQ(V.GetShortInfoString(), "Noname - HAKRC_E45A - Rev. 32.8 - Multi");
    EXPECT_EQ(V.GetShortInfoString2(), "HAKRC_E45A - Rev. 32.8 - Multi");
}

TEST(Vorlek, InfoStringListsTheValidParametersWithTheirTexts) {
    TVorlek V;
    EXPECT_EQ(V.GetInfoString(), "");  // unread
    TeeSetupVorlek32 S = setup_builder::MakeSection(40);
    // With the capability byte at 0xFF, current protection has no line here, and the layout-40
    // section lacks the later fields, which get no lines either.
    S.Eep_Hw_Current_Sense_Capable = 0xFF;  // no current protection to list
    ASSERT_EQ(V.ReadSetupBytes(setup_builder::Bytes(S), false), _SetupReadSuccess);
    // Worked texts: stored voltage 28 shows as 2.80 V, and a beacon delay of 258 s shows as 4:18
    // min (4 × 60 + 18). LED 0x0C has bits 2 and 3 set, which turns on the second of three
    // channels. Acceleration 7 shows as 0.7%.
    EXPECT_EQ(V.GetInfoString(),
              "Name: Front Left\n"
              "Vorlek Rev.: 32.3\n"
              "ESC Layout: TEST_TARGET\n"
              "ESC Mode: Multi\n"
              "ESC MCU: #Vorlek_32*STM32F051x6#\n"
              "Motor Direction: Reversed\n"
              "Rampup Power: 60 %\n"
              "PWM Frequency: 32 kHz\n"
              "Motor Timing: 18 deg\n"
              "Demag Compensation: High\n"
              "Minimum Throttle: 1100\n"
              "Center Throttle: 1480\n"
              "Maximum Throttle: 1900\n"
              "Throttle Cal Enable: Off\n"
              "Temperature Protection: 120 C\n"
              "Low Voltage Protection: 2.80 V\n"
              "Low RPM Power Protect: Off\n"
              "Brake On Stop: 1 %\n"
              "Startup Beep Volume: 30\n"
              "Beacon/Signal Volume: 70\n"
              "Beacon Delay: 4:18 min\n"
              "LED Control: Off On Off \n"
              "Maximum Acceleration: 0.7% per millisecond\n");
    // An invalidated object lists nothing, just like an unread one.
    V.Invalidate();
    EXPECT_EQ(V.GetInfoString(), "");
}

TEST(Vorlek, MsgInfoStringLogsLabelsAndValues) {
    TVorlek V;
    LogClear();
    // Nothing is logged while logging is off, nor while the object is unread.
    LogSwitchOff();
    V.MsgInfoString();
    EXPECT_TRUE(LogItems().empty());
    LogSwitchOn();
    V.MsgInfoString();  // unread: nothing to tell
    EXPECT_TRUE(LogItems().empty());
    ASSERT_EQ(V.ReadSetupBytes(setup_builder::Bytes(setup_builder::MakeSection(40)), false),
              _SetupReadSuccess);
    V.MsgInfoString();
    // Raw values are logged with their labels. Voltage protection appears as 4, which is 28 minus
    // the offset of 24, and the MCU entry shows only the name from inside the MCU text.
    EXPECT_EQ(LogTreeText(LogItems()),
              "Name:+Front Left:blue,Vorlek Rev.:+32.3:blue,Eep_ESC_Layout:+TEST_TARGET:blue,"
              "Eep_ESC_Mode:+Multi:blue,Eep_ESC_MCU:+STM32F051x6:blue,"
              "Eep_Layout_Revision:+40:blue,Eep_Pgm_Direction:+2:blue,"
              "Eep_Pgm_Rampup_Pwr:+60:blue,Eep_Pgm_Pwm_Freq:+32:blue,"
              "Eep_Pgm_Comm_Timing:+18:blue,Eep_Pgm_Demag_Comp:+3:blue,"
              "Eep_Pgm_Ppm_Min_Throttle:+1100:blue,Eep_Pgm_Ppm_Center_Throttle:+1480:blue,"
              "Eep_Pgm_Ppm_Max_Throttle:+1900:blue,Eep_Pgm_Enable_Throttle_Cal:+0:blue,"
              "Eep_Pgm_Temp_Prot_Enable:+120:blue,Eep_Pgm_Volt_Prot:+4:blue,"
              "Eep_Pgm_Curr_Prot:+45:blue,Eep_Pgm_Enable_Power_Prot:+0:blue,"
              "Eep_Pgm_Brake_On_Stop:+1:blue,Eep_Pgm_Beep_Strength:+30:blue,"
              "Eep_Pgm_Beacon_Strength:+70:blue,Eep_Pgm_Beacon_Delay:+258:blue,"
              "Eep_Pgm_LED_Control:+12:blue,Eep_Pgm_Max_Acceleration:+7:blue");
    LogClear();
    // 143 bytes are fewer than the section's 192, so the read fails and logs its reason in red.
    V.ReadSetupBytes(QByteArray(143, 'x'), false);  // a failed read leaves its reason
    EXPECT_EQ(LogTreeText(LogItems()), "Setup section size too small: 143:red");
    LogClear();
    LogSwitchOff();
}

}  // namespace
