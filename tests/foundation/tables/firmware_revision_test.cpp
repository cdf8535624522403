/*
 * Tests the firmware revision number main * 1000 + sub * 10 + subsub in its two text forms: dotted
 * main.sub.subsub, and underscored main_byte, where the byte is sub * 10 + subsub. The tests cover
 * building a revision from bytes, parsing, formatting and the round trip through text. They also
 * cover the allowed range, where a revision outside it shows one error box and throws EAbort, and
 * hex file names built from a target and a revision.
 */
#include "foundation/tables/firmware_revision.h"

#include "common/scripted_msg_dialogs.h"
#include "foundation/util/silent_abort.h"

#include <gtest/gtest.h>

TEST(FirmwareRevision, BuildsFromBytes) {
    // 32, 10, 0 gives 32000 + 100 + 0 = 32100; RevisionFromSetupBytes adds the setup byte whole,
    // so 85 lands as 85.
    EXPECT_EQ(MakeFirmwareRevision(32, 8, 5), 32085);
    EXPECT_EQ(MakeFirmwareRevision(32, 10, 0), 32100);
    EXPECT_EQ(RevisionFromSetupBytes(32, 85), 32085);
    EXPECT_EQ(RevisionFromSetupBytes(32, 100), 32100);
    EXPECT_EQ(RevisionFromSetupBytes(255, 255), 255255);
}

TEST(FirmwareRevision, ParsesBothTextForms) {
    // After "_" a single digit counts as sub, so "32_9" is 32090, while two or more digits are sub
    // * 10 + subsub, so "32_10" is 32010; "-1.0" reads -1 as the byte 255, giving 255000.
    const struct {
        const char* Text;
        int32_t Expected;
    } Cases[] = {
        {"32.8.5", 32085},
        {"32_85", 32085},
        {"32.8", 32080},
        {"32_8", 32080},
        {"32.10", 32100},
        {"32_100", 32100},
        {"32_9", 32090},
        {"32_10", 32010},
        {"32.8.5.1", 32080},  // four parts: no subsub
        {"32", 0},
        {"", 0},
        {"32.8_5", 0},
        {"32_8_5", 0},
        {"abc", 0},
        {"32.x.5", 32005},  // a part that is no number counts as 0
        {"32.300", 32440},  // each part is a byte: 300 is 44
        {"32_300", 32044},
        {"-1.0", 255000},
        {"32_", 32000},
        {".", 0},
        {"32.99999999999", 32000},  // too big for any integer: no number
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(ParseFirmwareRevision(C.Text), C.Expected) << C.Text;
    }
}

TEST(FirmwareRevision, FormatsBothTextForms) {
    // Dialogs.Boxes gathers the message boxes raised while it exists; formatting inside the range
    // must raise none.
    TScriptedMsgDialogs Dialogs;
    const struct {
        int32_t Rev;
        const char* Sep;
        const char* Expected;
    } Cases[] = {
        {32085, ".", "32.8.5"},  {32080, ".", "32.8"},    {32100, ".", "32.10"},
        {32255, ".", "32.25.5"}, {31000, ".", "31.0"},    {32005, ".", "32.0.5"},
        {32080, "_", "32_8"},    {32085, "_", "32_85"},   {32100, "_", "32_100"},
        {32105, "_", "32_105"},  {32005, "_", "32_05"},   {32085, " ", "32 8 5"},
        {33000, ".", "33.0"},    {30999, ".", "30.99.9"}, {255255, ".", "255.25.5"},
        {33085, "_", "33_85"},   {40000, "_", "40_0"},
    };
    // Past the range only the text without the check names a revision.
    for (const auto& C : Cases) {
        EXPECT_EQ(FirmwareRevisionText(C.Rev, C.Sep), C.Expected) << C.Rev << C.Sep;
        if (C.Rev >= LowestFirmwareRevision && C.Rev <= HighestFirmwareRevision) {
            EXPECT_EQ(FirmwareRevisionToString(C.Rev, C.Sep), C.Expected) << C.Rev << C.Sep;
        }
    }
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST(FirmwareRevision, RevisionsOutsideTheRangeAbandonTheOperation) {
    // Revisions below and above the range, including 0 and -1, must each raise exactly one error
    // box before throwing.
    for (const int32_t Rev : {30999, 32256, 0, -1}) {
        TScriptedMsgDialogs Dialogs;
        EXPECT_THROW(FirmwareRevisionToString(Rev, "."), EAbort) << Rev;
        ASSERT_EQ(Dialogs.Boxes.size(), 1u);
        EXPECT_EQ(Dialogs.Boxes[0].Msg, "internal Error with FWRevision\n\nOperation aborted");
        EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtError);
    }
}

// The "_" form cannot tell sub 0 from a missing subsub (32.0.5 prints as 32_05 and reads as
// 32050), and it carries sub and subsub in one byte, so 31.25.6 .. 31.99.9 come back wrapped
// (31_256 reads back as 31000, 31_257 as 31010).
TEST(FirmwareRevision, EveryRevisionReadsBackFromItsText) {
    for (int32_t Rev = LowestFirmwareRevision; Rev <= HighestFirmwareRevision; ++Rev) {
        EXPECT_EQ(ParseFirmwareRevision(FirmwareRevisionToString(Rev, ".")), Rev) << Rev;

        // Predicts the "_" read-back from the digits: e.g. 31300 has 300 > 255, so it wraps to 44
        // and reads back as 31044.
        const int32_t Main = Rev / 1000;
        const int32_t Sub = (Rev % 1000) / 10;
        const int32_t SubSub = Rev % 10;
        int32_t Expected = Rev;
        if (Sub == 0 && SubSub != 0) {
            Expected = Main * 1000 + SubSub * 10;
        } else if (Rev % 1000 > 255) {
            const int32_t Wrapped = (Rev % 1000) % 256;
            // A wrapped value of 9 or less is a single digit after "_", so it reads back as sub
            // and is multiplied by 10.
            Expected = Main * 1000 + (Wrapped <= 9 ? Wrapped * 10 : Wrapped);
        }
        EXPECT_EQ(ParseFirmwareRevision(FirmwareRevisionToString(Rev, "_")), Expected) << Rev;
    }
}

TEST(FirmwareRevision, HexFileNames) {
    TScriptedMsgDialogs Dialogs;
    // The byte after the kind is sub * 10 + subsub with no padding, yet 7, 0 prints as "7", not
    // "70", while 0, 5 prints as "05".
    EXPECT_EQ(MakeHexFileName("AIKON_A01", _MULTI, 32, 8, 5), "AIKON_A01_Multi_32_85.Hex");
    EXPECT_EQ(MakeHexFileName("AIKON_A01", _MULTI, 32, 7, 0), "AIKON_A01_Multi_32_7.Hex");
    EXPECT_EQ(MakeHexFileName("RUSH_BLADE-SPORT", _MAIN, 32, 10, 0),
              "RUSH_BLADE-SPORT_Main_32_100.Hex");
    EXPECT_EQ(MakeHexFileName("A.B", _TAIL, 31, 0, 5), "A.B_Tail_31_05.Hex");
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST(FirmwareRevision, HexFileNameRefusesTargetsThatSteerThePath) {
    // Each target holding a slash, a backslash, a leading dot or "..", "A..B" included, aborts
    // with a box that names it.
    for (const char* Target :
         {"../AIKON", "AIKON/../../x", "/etc/passwd", "a\\b", ".hidden", "..", "A..B", "."}) {
        TScriptedMsgDialogs Dialogs;
        EXPECT_THROW(MakeHexFileName(Target, _MULTI, 32, 8, 5), EAbort) << Target;
        ASSERT_EQ(Dialogs.Boxes.size(), 1u) << Target;
        EXPECT_TRUE(Dialogs.Boxes[0].Msg.contains(Target)) << Dialogs.Boxes[0].Msg.toStdString();
    }
    TScriptedMsgDialogs Dialogs;
    // Sub 26 makes 32260, outside the range, so the revision check aborts the name.
    EXPECT_THROW(MakeHexFileName("AIKON_A01", _MULTI, 32, 26, 0), EAbort);
    EXPECT_EQ(Dialogs.Texts(), QStringList{"internal Error with FWRevision\n\nOperation aborted"});
}
