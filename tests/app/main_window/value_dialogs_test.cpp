/*
 * Checks the three value dialogs by scripting the answers a TScriptedMsgDialogs gives to input
 * boxes, calling each Ask function with a current value, and comparing what it returns. Each check
 * also confirms that every scripted answer was used and that each box opened with the expected
 * text. RunCases runs a table of TDialogCase rows for one Ask function, while CaptionsAndPrompts
 * checks the caption and prompt of one box from each dialog. In both, the scripted dialogs object
 * is created before the Ask call and its recorded Inputs are read afterwards.
 */
#include "app/main_window/value_dialogs.h"

#include "common/scripted_msg_dialogs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using TAnswer = TScriptedMsgDialogs::TInputAnswer;

// One row of a table: Current is passed to the Ask function, Answers go to the boxes in the order
// they open, and Expected is what the function must return.
struct TDialogCase {
    const char* Name;
    int Current;
    std::vector<TAnswer> Answers;
    int Expected;
    std::vector<const char*> Shown;  // the text each box started with
};

// A fresh TScriptedMsgDialogs per case keeps one case's boxes and leftover answers out of the
// next. SCOPED_TRACE tags any failure with the case's Name.
void RunCases(const std::vector<TDialogCase>& Cases, int (*Ask)(int)) {
    for (const TDialogCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TScriptedMsgDialogs Dialogs;
        for (const TAnswer& Answer : Case.Answers)
            Dialogs.AnswerInput(Answer.Confirm, Answer.Text);
        EXPECT_EQ(Ask(Case.Current), Case.Expected);
        // Fails when the dialog opened fewer boxes than the row scripted answers for.
        EXPECT_TRUE(Dialogs.AllAnswered());
        // ASSERT_EQ returns from RunCases on a count mismatch, so the remaining cases of the table
        // are not run.
        ASSERT_EQ(Dialogs.Inputs.size(), Case.Shown.size());
        for (std::size_t i = 0; i < Case.Shown.size(); ++i)
            EXPECT_EQ(Dialogs.Inputs[i].Value, QString(Case.Shown[i])) << i;
    }
}

// For example, in "letters ask again", "abc" is refused, the second box opens with "14" again, and
// " 21 " is taken as 21. Cancel returns 0, and a current 0 opens the box with "1".
TEST(ValueDialogs, UpdateInterval) {
    RunCases(
        {
            {"a number is taken", 14, {{true, "7"}}, 7, {"14"}},
            {"Cancel turns the checks off", 14, {{false, ""}}, 0, {"14"}},
            {"negative numbers are taken", 14, {{true, "-3"}}, -3, {"14"}},
            {"letters ask again", 14, {{true, "abc"}, {true, " 21 "}}, 21, {"14", "14"}},
            {"empty asks again", 3, {{true, ""}, {true, "1"}}, 1, {"3", "3"}},
            {"an interval below 1 starts at 1", 0, {{true, "2"}}, 2, {"1"}},
            {"too big for a number asks again",
             5,
             {{true, "99999999999"}, {true, "5"}},
             5,
             {"5", "5"}},
        },
        AskUpdateInterval);
}

// Out-of-range answers reopen the box with the current value, while a negative answer ends with
// the current value after one box.
TEST(ValueDialogs, ConnectDeviceRetry) {
    RunCases(
        {
            {"a number in range is taken", 5, {{true, "10"}}, 10, {"5"}},
            {"Cancel keeps the value", 3, {{false, ""}}, 3, {"3"}},
            {"0 and 11 ask again with the current value",
             5,
             {{true, "0"}, {true, "11"}, {true, "1"}},
             1,
             {"5", "5", "5"}},
            {"letters ask again", 5, {{true, "x"}, {true, "4"}}, 4, {"5", "5"}},
            {"a negative number keeps the value", 5, {{true, "-2"}}, 5, {"5"}},
        },
        AskConnectDeviceRetry);
}

// For example, in the "499" row, the first box shows "1000". 499 is below 500, so the second box
// opens with "5000", and answering "5000" returns 5000. Above 60000 also reopens the box with
// "5000".
TEST(ValueDialogs, ExtendedWaitTime) {
    RunCases(
        {
            {"a number in range is taken", 5000, {{true, "800"}}, 800, {"5000"}},
            {"Cancel keeps the value", 700, {{false, ""}}, 700, {"700"}},
            {"a start below the minimum shows the minimum", 100, {{true, "600"}}, 600, {"500"}},
            {"499 puts 5000 into the field",
             1000,
             {{true, "499"}, {true, "5000"}},
             5000,
             {"1000", "5000"}},
            {"letters show the start value again",
             1000,
             {{true, "ms"}, {true, "1500"}},
             1500,
             {"1000", "1000"}},
            {"more than a minute puts 5000 into the field",
             1000,
             {{true, "60001"}, {false, ""}},
             1000,
             {"1000", "5000"}},
            {"the bounds are taken", 1000, {{true, "60000"}}, 60000, {"1000"}},
        },
        AskExtendedWaitTime);
}

// One object records all three dialogs, so Inputs[0..2] follow the order of the calls.
TEST(ValueDialogs, CaptionsAndPrompts) {
    TScriptedMsgDialogs Dialogs;
    AskUpdateInterval(14);
    AskConnectDeviceRetry(5);
    AskExtendedWaitTime(5000);
    ASSERT_EQ(Dialogs.Inputs.size(), 3u);
    EXPECT_EQ(Dialogs.Inputs[0].Caption, "Interval for update checks");
    EXPECT_EQ(Dialogs.Inputs[0].Prompt, "Enter number of days (\"Cancel\" = off):");
    EXPECT_EQ(Dialogs.Inputs[1].Caption, "Number of retries when connecting ESC");
    EXPECT_EQ(Dialogs.Inputs[1].Prompt, "           Range is 1 to 10 (Default = 5):");
    EXPECT_EQ(Dialogs.Inputs[2].Caption, "Timespan for waiting after connect FC");
    EXPECT_EQ(Dialogs.Inputs[2].Prompt, "Enter ms (min. 500 ms / default 5000 ms):");
}

}  // namespace
