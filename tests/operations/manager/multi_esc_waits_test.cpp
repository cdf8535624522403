// The pauses of a check of all channels through a simulated flight controller last as long as
// the waits the check asks for, and no longer: with the status bar's progress display the window
// gives it, and without a display.

#include "operations/manager/fc_esc_fixture.h"

#include "foundation/feedback/info_display.h"
#include "foundation/log_tree_text.h"
#include "foundation/util/stop_watch.h"

#include <QAction>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>

namespace {

// The milliseconds of every "Waiting:" line of the log.
int64_t AskedWaitsMs() {
    static const QRegularExpression Waiting(QStringLiteral("Waiting::blue\\+(\\d+) ms:fuchsia"));
    int64_t Total = 0;
    for (const QRegularExpressionMatch& Match : Waiting.globalMatch(LogTreeText(LogItems())))
        Total += Match.captured(1).toLongLong();
    return Total;
}

class MultiEscWaitsTest : public FcEscTest, public testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        for (int Channel = 0; Channel < 4; ++Channel)
            PutEsc(Channel, setup_builder::MakeSection());
        Connect();
    }
};

TEST_P(MultiEscWaitsTest, PausesAreTheWaitsAskedFor) {
    QProgressBar Bar;
    QAction Abort;
    if (GetParam())
        RegisterStatusBarInfo(
            &Bar, [](const QString&) {}, &Abort);
    const auto Unregister = qScopeGuard([] { RegisterStatusBarInfo(nullptr, {}, nullptr); });
    LogSwitchOn();
    LogClear();
    // Only the pauses move the clock, so each wait shows exactly how long it slept.
    StopWatchTesting::SetFrozenClock(true);
    const auto Thaw = qScopeGuard([] { StopWatchTesting::SetFrozenClock(false); });
    const int64_t Before = StopWatchTesting::PausedMs();
    ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
    const int64_t Paused = StopWatchTesting::PausedMs() - Before;
    // A sign-on wait before each of the four ESCs at least.
    EXPECT_GE(AskedWaitsMs(), 4 * 100);
    EXPECT_EQ(Paused, AskedWaitsMs());
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutDisplay, MultiEscWaitsTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& Info) {
                             return Info.param ? "StatusBarDisplay" : "NoDisplay";
                         });

}  // namespace
