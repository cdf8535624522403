/*
 * Tests the program-wide ParamDefaults table of default values for each layout.
 * BuildTargetDefaults fills it with the built-in rows, AddTargetDefaults appends a row unless the
 * layout is already present, and FindTargetDefaults returns a row's index or -1. Each test starts
 * from an empty table, and TSavedParamDefaults puts the earlier contents back afterwards. The
 * built-in rows are checked by counting rows per distinct tuple of the five defaults, so changing
 * a value in any row moves two counts.
 */
#include "foundation/tables/target_defaults.h"

#include "foundation/tables/saved_param_defaults.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace {

// Marks a field that gives no default for that target.
constexpr uint16_t None = NoTargetDefault;

using TValues = std::tuple<uint16_t, uint16_t, uint16_t, uint16_t, uint16_t>;

// Packs the five default fields into a tuple, so rows can be compared and grouped by value alone,
// without the layout name.
TValues ValuesOf(const TESCDefault& Row) {
    return {Row.Pwm_Freq_Def, Row.Pwm_Freq_Lo_Def, Row.Pwm_Freq_Hi_Def, Row.Comm_Tim_Def,
            Row.Temp_Prot_Def};
}

// On a missing layout the EXPECT records a failure and row 0 is used instead, so -1 is never
// passed to at.
const TESCDefault& RowOf(const QString& Layout) {
    const int Idx = FindTargetDefaults(Layout);
    EXPECT_GE(Idx, 0) << Layout.toStdString();
    return ParamDefaults.at(Idx < 0 ? 0 : Idx);
}

class TargetDefaults : public ::testing::Test {
  protected:
    void SetUp() override { ParamDefaults.clear(); }

  private:
    // As a member, FSaved is built before SetUp runs, so it copies the table before clear empties
    // it. Its destructor runs after the test and restores that copy.
    TSavedParamDefaults FSaved;  // taken before SetUp empties the table
};

}  // namespace

TEST_F(TargetDefaults, EmptyTableFindsNothing) {
    EXPECT_EQ(FindTargetDefaults("AIKON_A01"), -1);
    EXPECT_EQ(FindTargetDefaults(""), -1);
}

TEST_F(TargetDefaults, BuiltInTableHasEveryTargetOnceInItsGroup) {
    // A row added beforehand must be gone once BuildTargetDefaults has run, so the build replaces
    // the table rather than adding to it.
    ASSERT_TRUE(AddTargetDefaults("Left over from a file", 1, 2, 3, 4, 5));
    BuildTargetDefaults();
    ASSERT_EQ(ParamDefaults.size(), 228u);
    EXPECT_EQ(FindTargetDefaults("Left over from a file"), -1);

    std::set<QString> Layouts;
    std::map<TValues, int> RowsPerGroup;
    for (const TESCDefault& Row : ParamDefaults) {
        EXPECT_TRUE(Layouts.insert(Row.ESC_Layout).second) << Row.ESC_Layout.toStdString();
        ++RowsPerGroup[ValuesOf(Row)];
    }
    const std::map<TValues, int> Expected = {
        {{48, None, None, None, None}, 53},  {{None, None, None, 0, None}, 31},
        {{None, None, None, None, 256}, 22}, {{96, None, None, 0, None}, 19},
        {{48, None, None, None, 256}, 17},   {{96, None, None, None, None}, 16},
        {{48, None, None, None, 0}, 16},     {{48, None, None, 0, None}, 15},
        {{16, None, 24, 0, None}, 13},       {{48, None, None, None, 140}, 5},
        {{96, None, None, None, 256}, 4},    {{None, None, None, 0, 120}, 3},
        {{None, None, None, 0, 256}, 2},     {{None, None, None, None, 120}, 2},
        {{128, None, None, 0, None}, 2},     {{None, None, None, None, 125}, 2},
        {{24, None, None, 0, None}, 1},      {{128, None, None, None, None}, 1},
        {{None, 24, 129, 0, 0}, 1},          {{None, None, None, None, 0}, 1},
        {{24, None, None, None, 256}, 1},    {{32, None, None, 0, 256}, 1},
    };
    // The group counts add up to 228, which matches the size checked above, so every row falls
    // into exactly one listed group.
    EXPECT_EQ(RowsPerGroup, Expected);
}

TEST_F(TargetDefaults, LooksUpTargetsExactly) {
    BuildTargetDefaults();
    // Lookup is exact and case-sensitive: the first row sits at 0 and the last at 227, while the
    // lower-case and trailing-blank spellings find nothing. The spellings with "_" and "-" are
    // different rows.
    EXPECT_EQ(FindTargetDefaults("AIKON_A01"), 0);
    EXPECT_EQ(FindTargetDefaults("aikon_a01"), -1);
    EXPECT_EQ(FindTargetDefaults("AIKON_A01 "), -1);
    EXPECT_EQ(FindTargetDefaults("Zeus_ESC_G_128"), 227);
    EXPECT_NE(FindTargetDefaults("RUSH_BLADE_SPORT"), FindTargetDefaults("RUSH_BLADE-SPORT"));

    EXPECT_EQ(ValuesOf(RowOf("SpeedyBee_VK32_50A")), TValues(48, None, None, None, 140));
    EXPECT_EQ(ValuesOf(RowOf("RUSH_BLADE_SPORT_F4")), TValues(None, 24, 129, 0, 0));
    EXPECT_EQ(ValuesOf(RowOf("TMOTOR_AT32_V50ASE")), TValues(32, None, None, 0, 256));
    EXPECT_EQ(RowOf("AIKON_A01").Temp_Prot_Def, NoTempProtHardwareMark);
}

TEST_F(TargetDefaults, AddingAKnownLayoutKeepsTheFirstRow) {
    EXPECT_TRUE(AddTargetDefaults("AIKON_A01", None, None, None, None, 256));
    // A repeated layout returns false and keeps the first row's values. A spelling that differs
    // only in case counts as new, which gives two rows.
    EXPECT_FALSE(AddTargetDefaults("AIKON_A01", 48, 1, 2, 3, 4));
    EXPECT_TRUE(AddTargetDefaults("aikon_a01", 48, 1, 2, 3, 4));
    ASSERT_EQ(ParamDefaults.size(), 2u);
    EXPECT_EQ(ValuesOf(ParamDefaults[0]), TValues(None, None, None, None, 256));
}
