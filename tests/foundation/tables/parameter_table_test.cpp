/*
 * Checks the parameter table through its lookup functions alone: every id from 0 up to
 * VorlekParameterCount is asked for its offset, size, name and label, and the answers are held to
 * layout rules and to fixed samples. Stored parameters must fit the 192-byte setup section, and
 * only one pair of PWM frequency ids may share bytes. Name lookup must fold only ASCII letters and
 * accept only the table's own names. Ids past the end of the table must answer like the invalid
 * id. Mode names and a few input protocol strings are pinned too.
 */
#include "foundation/tables/parameter_table.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Every stored offset plus its size must stay within this bound; a 2-byte parameter at offset 190
// ends exactly at 192 and passes.
constexpr int SetupSectionSize = 192;

// Turns a loop counter into the id enum, so tests can walk the ids by number and also name numbers
// past the table's end.
TVorlekParameterID Id(int Value) {
    return static_cast<TVorlekParameterID>(Value);
}

}  // namespace

TEST(ParameterTable, EveryStoredParameterLiesInsideTheSetupSection) {
    for (int i = 0; i < VorlekParameterCount; ++i) {
        const uint8_t Offset = GetParameterOffset(Id(i));
        // ParameterNotStored marks an id with no place in the section, and only Eep_Invalid_ID may
        // have it.
        if (Offset == ParameterNotStored) {
            EXPECT_EQ(i, Eep_Invalid_ID) << "only the invalid id has no place";
            continue;
        }
        // The uint8_t offset is promoted to int before the add, so an offset near 255 plus a size
        // cannot wrap round and hide an overrun.
        EXPECT_LE(Offset + GetParameterSize(Id(i)), SetupSectionSize)
            << GetParameterName(Id(i)).toStdString();
    }
}

TEST(ParameterTable, StoredParametersDoNotOverlapExceptThePwmFrequencyPair) {
    // For each byte of the section, Owner holds the last id that claimed it, or -1 while the byte
    // is free.
    std::vector<int> Owner(SetupSectionSize, -1);
    for (int i = 0; i < VorlekParameterCount; ++i) {
        const uint8_t Offset = GetParameterOffset(Id(i));
        if (Offset == ParameterNotStored) {
            continue;
        }
        for (int b = Offset; b < Offset + GetParameterSize(Id(i)); ++b) {
            // A byte that is already owned is allowed only if the earlier owner is the PWM
            // frequency id and the later one is its _Lo partner. Because ids are walked upward,
            // this also requires the _Lo id to have the higher number.
            if (Owner[b] >= 0) {
                EXPECT_EQ(Owner[b], Eep_Pgm_Pwm_Frequency_ID) << "byte " << b;
                EXPECT_EQ(i, Eep_Pgm_Pwm_Frequency_Lo_ID) << "byte " << b;
            }
            Owner[b] = i;
        }
    }
    EXPECT_EQ(GetParameterOffset(Eep_Pgm_Pwm_Frequency_ID), 5);
    EXPECT_EQ(GetParameterOffset(Eep_Pgm_Pwm_Frequency_Lo_ID), 5);
}

TEST(ParameterTable, SizesFollowTheRule) {
    const std::set<int> TwoBytes = {Eep_Pgm_Min_Throttle_ID, Eep_Pgm_Center_Throttle_ID,
                                    Eep_Pgm_Max_Throttle_ID, Eep_Pgm_Beacon_Delay_ID};
    const std::set<int> SixteenBytes = {Eep_ESC_Layout_ID, Eep_ESC_MCU_ID, Eep_Name_ID};
    for (int i = 0; i < VorlekParameterCount; ++i) {
        // Picks the expected size by set membership: Eep_Name_ID gives 16, Eep_Note_Array_ID gives
        // 48, and any id in neither set gives 1.
        const int Expected = TwoBytes.count(i)        ? 2
                             : SixteenBytes.count(i)  ? 16
                             : i == Eep_Note_Array_ID ? 48
                                                      : 1;
        EXPECT_EQ(GetParameterSize(Id(i)), Expected) << i;
    }
}

TEST(ParameterTable, NamesAndLabelsAreUniqueAndEveryNameFindsItsId) {
    std::set<QString> Names;
    std::set<QString> Labels;
    for (int i = 0; i < VorlekParameterCount; ++i) {
        const QString Name = GetParameterName(Id(i));
        // Names go in upper-cased, so two names that differ only in case also count as duplicates,
        // in line with the case-folding lookup checked below.
        EXPECT_TRUE(Names.insert(Name.toUpper()).second) << Name.toStdString();
        EXPECT_TRUE(Labels.insert(GetParameterLabel(Id(i))).second) << i;
        EXPECT_EQ(FindParameterByName(Name), i);
        EXPECT_EQ(FindParameterByName(Name.toLower()), i);
    }
}

TEST(ParameterTable, FindParameterByName) {
    // The lookup matches whole table names only. The enum stem without "_Enable" finds nothing,
    // and so does a name with a trailing blank. The long s would match under full Unicode case
    // mapping, so it must not be folded.
    const struct {
        QString Name;
        TVorlekParameterID Expected;
    } Cases[] = {
        {"eep_pgm_pwm_freq", Eep_Pgm_Pwm_Frequency_ID},
        {"Eep_Pgm_Pwm_Frequency", Eep_Invalid_ID},  // the enumerator's spelling is no name
        {"Eep_Invalid", Eep_Invalid_ID},
        {"EEP_PGM_PPM_MIN_THROTTLE", Eep_Pgm_Min_Throttle_ID},
        {"Eep_Pgm_Temp_Prot_Enable", Eep_Pgm_Temp_Prot_ID},
        {"Eep_Pgm_Temp_Prot", Eep_Invalid_ID},
        {"Eep_Pgm_Pwm_Frequency_Lo", Eep_Pgm_Pwm_Frequency_Lo_ID},
        {"Eep_Note_Array", Eep_Note_Array_ID},
        {"", Eep_Invalid_ID},
        {"Eep_Name ", Eep_Invalid_ID},
        // Only A-Z fold: the long s and the Kelvin sign upper-case to S and K elsewhere.
        {QString::fromUtf8("Eep_Pgm_\u017FBUS_Channel"), Eep_Invalid_ID},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(FindParameterByName(C.Name), C.Expected) << C.Name.toStdString();
    }
}

TEST(ParameterTable, LooksUpNamesOffsetsAndLabels) {
    // Ids 49 and 255 lie outside the table and get the invalid id's name, offset and label.
    // Together with the test above, this pins ParameterNotStored to 255.
    const struct {
        TVorlekParameterID ID;
        const char* Name;
        int Offset;
        const char* Label;
    } Cases[] = {
        {Eep_Invalid_ID, "Eep_Invalid", 255, "Invalid"},
        {Eep_FW_Main_Revision_ID, "Eep_FW_Main_Revision", 0, "Main Revision"},
        {Eep_Pgm_Beep_Strength_ID, "Eep_Pgm_Beep_Strength", 20, "Startup Beep Volume"},
        {Eep_Pgm_Beacon_Strength_ID, "Eep_Pgm_Beacon_Strength", 21, "Beacon/Signal Volume"},
        {Eep_FlashCounter_ID, "Eep_FlashCounter", 47, "FlashCounter"},
        {Eep_SPORT_Capable_ID, "Eep_SPORT_Capable", 62, "S.PORT Capable"},
        {Eep_Note_Array_ID, "Eep_Note_Array", 144, "Startup Music Data"},
        {Id(49), "Eep_Invalid", 255, "Invalid"},  // outside the table: answered like id 0
        {Id(255), "Eep_Invalid", 255, "Invalid"},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(GetParameterName(C.ID), C.Name);
        EXPECT_EQ(GetParameterOffset(C.ID), C.Offset) << C.Name;
        EXPECT_EQ(GetParameterLabel(C.ID), C.Label);
    }
}

TEST(ParameterTable, ModeNamesAndInputProtocols) {
    // Any value outside the three modes, such as 200, must give "INVALID", just as _INVALID_MODE
    // does.
    EXPECT_EQ(GetModeName(_MAIN), "Main");
    EXPECT_EQ(GetModeName(_TAIL), "Tail");
    EXPECT_EQ(GetModeName(_MULTI), "Multi");
    EXPECT_EQ(GetModeName(_INVALID_MODE), "INVALID");
    EXPECT_EQ(GetModeName(static_cast<TESCMode>(200)), "INVALID");
    EXPECT_STREQ(sInputProtocols[0], "Unknown");
    EXPECT_STREQ(sInputProtocols[5], "DShot");
    EXPECT_STREQ(sInputProtocols[7], "SBUS");
}
