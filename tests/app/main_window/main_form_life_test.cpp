// Start, settings and the safe close of the main window.

#include "app/main_window/main_form.h"

#include "app/app_fixture.h"
#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_log.h"
#include "operations/server/update_status.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>

namespace {

// Question the window asks before closing while a progress display is open; the close tests
// compare the recorded dialog texts with it.
const QString CloseQuestion = "Found active interface connection, close application anyway?";

// Finds a window action by object name; when none exists it records a failure naming it and
// returns null.
QAction* ActionOf(QWidget& Form, const char* Name) {
    auto* Action = Form.findChild<QAction*>(QString::fromLatin1(Name));
    EXPECT_NE(Action, nullptr) << Name;
    return Action;
}

// Controls stay off from construction until the start-up work ends, so the status text moves from
// the getting-ready message to "Ready." only after WaitUntilReady.
TEST_F(TAppFixture, StartsDisabledThenReady) {
    TfrmVorlekPlovixMain& Form = CreateForm();
    EXPECT_FALSE(Form.ControlsEnabled());
    EXPECT_EQ(Form.windowTitle(), GetProductTitle());
    Form.show();
    Settle();
    EXPECT_EQ(Form.StatusBarText(), "Getting everything ready...");
    EXPECT_FALSE(Form.ControlsEnabled());
    WaitUntilReady(Form);
    EXPECT_EQ(Form.StatusBarText(), "Ready.");
    // The label follows the text by the status bar's short timer.
    const QLabel* Label = Form.findChild<QLabel*>("lblStatusBar");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Label->text() == "Ready."; }, 5000));
}

// With nothing active the close asks nothing, so no dialog text is recorded, and closing writes
// the settings file: reading AutoCheckForUpdates back as 14 rather than the -99 fallback shows the
// key reached it.
TEST_F(TAppFixture, ClosesAtOnceWithNothingActive) {
    TfrmVorlekPlovixMain& Form = CreateForm();
    Form.show();
    WaitUntilReady(Form);
    EXPECT_TRUE(Form.close());
    EXPECT_FALSE(Form.isVisible());
    EXPECT_TRUE(FDialogs.Texts().isEmpty());
    // The window's settings reached the file.
    TMainIniFile Written(sSettingsDir + GetProductName() + ".ini");
    EXPECT_EQ(Written.ReadInteger("UpdateChecking", "AutoCheckForUpdates", -99), 14);
}

// Each close attempt asks the question once: Cancel leaves the window open and not closing, and OK
// refuses the close as well but marks the window closing, so two texts are recorded in all.
TEST_F(TAppFixture, CloseWithAnOpenProgressDisplayAsksFirst) {
    TfrmVorlekPlovixMain& Form = CreateForm();
    Form.show();
    WaitUntilReady(Form);
    const bool Opened = ShowInfo(10, "Reading...", TInfoMode::_progressCancel);
    ASSERT_TRUE(Opened);

    FDialogs.Press(TMsgDlgBtn::mbCancel);
    EXPECT_FALSE(Form.close());
    EXPECT_TRUE(Form.isVisible());
    EXPECT_FALSE(Form.Closing());
    EXPECT_EQ(FDialogs.Texts(), QStringList{CloseQuestion});

    // OK asks the display to cancel; the window closes once the operation has closed it.
    FDialogs.Press(TMsgDlgBtn::mbOK);
    EXPECT_FALSE(Form.close());
    EXPECT_TRUE(Form.Closing());
    EXPECT_TRUE(InfoCancelled());
    // The window stays shown for 250 ms while the display is still open, and hides only after
    // CloseInfo lets the pending close finish.
    Settle(250);
    EXPECT_TRUE(Form.isVisible());
    CloseInfo(Opened);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.isVisible(); }, 1000));
    EXPECT_EQ(FDialogs.Texts().size(), 2);
}

// OK was pressed but the display is never closed by its operation, so the window's polling gives
// up waiting and closes anyway; the elapsed time must reach twenty poll intervals, less 100 ms of
// slack.
TEST_F(TAppFixture, ADisplayThatNeverClosesIsForcedAfterTwentyPolls) {
    TfrmVorlekPlovixMain& Form = CreateForm();
    Form.show();
    WaitUntilReady(Form);
    const bool Opened = ShowInfo(10, "Flashing...", TInfoMode::_progressCancel);
    FDialogs.Press(TMsgDlgBtn::mbOK);
    QElapsedTimer Clock;
    Clock.start();
    EXPECT_FALSE(Form.close());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.isVisible(); }, 4000));
    EXPECT_GE(Clock.elapsed(), 20 * TPollTask::cPollIntervalMs - 100);
    CloseInfo(Opened);
}

TEST_F(TAppFixture, QuitClosesTheWindow) {
    TfrmVorlekPlovixMain& Form = CreateForm();
    Form.show();
    WaitUntilReady(Form);
    // The exit action hides the window before trigger returns, with no wait between.
    ActionOf(Form, "actExit")->trigger();
    EXPECT_FALSE(Form.isVisible());
}

// Every option changed on the first window, and both update-check values, must come back from the
// file after the restart.
TEST_F(TAppFixture, ASecondStartTakesTheSavedSettings) {
    TfrmVorlekPlovixMain& First = CreateForm();
    First.show();
    WaitUntilReady(First);
    ActionOf(First, "actExpertMode")->trigger();
    ActionOf(First, "actLogOn")->trigger();
    FDialogs.AnswerInput(true, "3");
    ActionOf(First, "actCheckForUpdateEnabled")->trigger();
    const bool MergeMusic = ActionOf(First, "actMergeMusic")->isChecked();
    ActionOf(First, "actMergeMusic")->trigger();
    LastVersionChecked = 1234;
    const QDateTime Checked(QDate(2026, 11, 30), QTime(18, 45, 30));
    LastTimeCheckedUpdate = Checked;
    ASSERT_TRUE(First.close());

    // The values are cleared before RestartForm, so only the saved file can bring back 1234 and
    // the set time.
    LastVersionChecked = 0;
    LastTimeCheckedUpdate = {};
    TfrmVorlekPlovixMain& Second = RestartForm();
    EXPECT_TRUE(ActionOf(Second, "actExpertMode")->isChecked());
    EXPECT_TRUE(ActionOf(Second, "actLogOn")->isChecked());
    EXPECT_TRUE(LogIsOn());
    EXPECT_TRUE(
        Second.findChild<QTabWidget*>("pgcMain")->isTabVisible(TfrmVorlekPlovixMain::tabLog));
    EXPECT_TRUE(ActionOf(Second, "actCheckForUpdateEnabled")->isChecked());
    // The interface manager's options are saved with the window's.
    EXPECT_EQ(ActionOf(Second, "actMergeMusic")->isChecked(), !MergeMusic);
    EXPECT_EQ(LastVersionChecked, 1234);
    EXPECT_EQ(LastTimeCheckedUpdate, Checked);
    // Turns the log back off so the log switched on here does not carry into later tests.
    LogSwitchOff();
}

// With no saved settings the last update check defaults to the past: dividing the seconds back by
// 3600 gives 23, so the default lies between 23 and 24 hours before the form was created.
TEST_F(TAppFixture, FreshSettingsGiveTheDefaults) {
    LastTimeCheckedUpdate = {};
    const QDateTime Before = QDateTime::currentDateTime();
    TfrmVorlekPlovixMain& Form = CreateForm();
    EXPECT_FALSE(ActionOf(Form, "actExpertMode")->isChecked());
    EXPECT_FALSE(ActionOf(Form, "actLogOn")->isChecked());
    EXPECT_FALSE(
        Form.findChild<QTabWidget*>("pgcMain")->isTabVisible(TfrmVorlekPlovixMain::tabLog));
    EXPECT_TRUE(ActionOf(Form, "actCheckForUpdateEnabled")->isChecked());
    const qint64 HoursBack = LastTimeCheckedUpdate.secsTo(Before) / 3600;
    EXPECT_EQ(HoursBack, 23);
}

// A stored date that cannot be read as a date leaves the default in place, which is valid and
// earlier than now.
TEST_F(TAppFixture, ADamagedDateKeepsTheDefault) {
    GetMainIniFile()->WriteString("UpdateChecking", "LastTimeCheckedUpdate", "1e300");
    LastTimeCheckedUpdate = {};
    CreateForm();
    EXPECT_TRUE(LastTimeCheckedUpdate.isValid());
    EXPECT_LT(LastTimeCheckedUpdate, QDateTime::currentDateTime());
}

}  // namespace
