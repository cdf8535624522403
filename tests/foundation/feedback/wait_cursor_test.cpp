/*
 * Tests the nesting counter behind the hourglass. RunSteps performs a script of begins and ends,
 * and after each step it compares the counter and checks whether the top of Qt's override-cursor
 * stack is the wait cursor.
 */
#include "foundation/feedback/wait_cursor.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

namespace {

bool HourglassShown() {
    // Null when no override cursor is set; only the top of the stack is checked.
    const QCursor* Cursor = QGuiApplication::overrideCursor();
    return Cursor && Cursor->shape() == Qt::WaitCursor;
}

// Each step is '+' (begin) or '-' (end); after it, the count and whether the hourglass shows.
struct TCursorStep {
    char Call;
    int32_t Count;
    bool Hourglass;
};

void RunSteps(const std::vector<TCursorStep>& Steps) {
    for (size_t I = 0; I < Steps.size(); ++I) {
        const TCursorStep& Step = Steps[I];
        if (Step.Call == '+')
            BeginWaitCursor();
        else
            EndWaitCursor();
        EXPECT_EQ(WaitCursorCount(), Step.Count) << "step " << I;
        EXPECT_EQ(HourglassShown(), Step.Hourglass) << "step " << I;
    }
    // A script that ends unbalanced would leave an override cursor behind for the next test.
    EXPECT_EQ(WaitCursorCount(), 0) << "the script must leave the count balanced";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "our cursor left on Qt's stack";
}

TEST(WaitCursor, NestedBeginsKeepTheHourglassUntilTheOutermostEnd) {
    RunSteps({{'+', 1, true}, {'+', 2, true}, {'-', 1, true}, {'-', 0, false}});
}

TEST(WaitCursor, UnbalancedEndGoesNegative) {
    // An end without a begin drives the count below zero; the hourglass appears only when a begin
    // lifts the count from 0 to 1.
    RunSteps({{'-', -1, false}, {'+', 0, false}, {'+', 1, true}, {'-', 0, false}});
}

}  // namespace
