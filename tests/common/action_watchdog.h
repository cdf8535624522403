#pragma once

// Bounds every action of the program that a test runs, however the test waits for its end. A
// wait's own time-out is looked at only between events, and an action runs inside one event (the
// trigger of its button, or an event the wait's loop delivers), so an action that never ends would
// outlast every wait of the test. The watchdog's timer fires inside the action's own event pump:
// an action that outlives the bound fails the test, saying what it was doing, and is ended as a
// pilot ends it (its Cancel, the dialog it asks closed, the device pulled out). An action that
// pumps no events, or goes on through all that, ends the test program a grace time later, with
// the same words on the error output.

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/running_operation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class TActionWatchdog {
  public:
    // Generous: a flash of four ESCs by the sanitizer build on a loaded machine. With the grace
    // it stays below the time-out CTest gives one test, so the test's own words are what fails.
    static constexpr int DefaultBoundMs = 180000;

    TActionWatchdog() : FTest(CurrentTestName()), FLastTickMs(NowMs()) {
        QObject::connect(&FTick, &QTimer::timeout, [this] { Tick(); });
        FTick.start(cTickMs);
        FGuard = std::thread([this] { Guard(); });
    }
    ~TActionWatchdog() {
        {
            const std::lock_guard Lock(FLock);
            FStop = true;
        }
        FWake.notify_all();
        FGuard.join();
    }
    TActionWatchdog(const TActionWatchdog&) = delete;
    TActionWatchdog& operator=(const TActionWatchdog&) = delete;

    void SetBound(int Ms) { FBoundMs = Ms; }
    // What else ends an action that outlived the bound, besides its Cancel and its dialogs closed.
    void SetEnd(std::function<void()> End) { FEnd = std::move(End); }

  private:
    static constexpr int cTickMs = 50;
    // For an action to end once cancelled, or for a thread that pumps no events to come back.
    static constexpr int cGraceMs = 20000;

    static int64_t NowMs() {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    static std::string CurrentTestName() {
        const testing::TestInfo* Info = testing::UnitTest::GetInstance()->current_test_info();
        return Info ? std::string(Info->test_suite_name()) + "." + Info->name() : std::string();
    }

    // The running action as its close question names it, and what its display shows.
    static std::string RunningAction() {
        const QString Close = RunningOperationCloseText([] { return QStringLiteral("its ESC"); });
        QString Action = Close.section(QStringLiteral(". "), 0, 0);
        if (InfoIsActive())
            Action += QStringLiteral(" (its display shows \"%1\")").arg(InfoGetText());
        return Action.toStdString();
    }

    // GUI thread, inside whatever event loop runs.
    void Tick() {
        const int64_t Now = NowMs();
        FLastTickMs = Now;
        if (!OperationRunning()) {
            FRunningSinceMs = -1;
            FEnding = false;
            return;
        }
        if (FRunningSinceMs < 0)
            FRunningSinceMs = Now;
        {
            const std::lock_guard Lock(FLock);
            FAction = RunningAction();
        }
        if (!FEnding && Now - FRunningSinceMs > FBoundMs) {
            FEnding = true;
            ADD_FAILURE() << "The action did not end within " << FBoundMs << " ms: " << FAction;
        }
        if (FEnding)
            EndAction();
    }

    void EndAction() {
        InfoRequestCancel();
        if (QWidget* Popup = QApplication::activePopupWidget())
            Popup->close();
        if (QWidget* Modal = QApplication::activeModalWidget())
            Modal->close();
        if (FEnd)
            FEnd();
    }

    // Its own thread: the last word when the GUI thread no longer gets to the timer.
    void Guard() {
        std::unique_lock Lock(FLock);
        while (!FWake.wait_for(Lock, std::chrono::milliseconds(cTickMs * 4),
                               [this] { return FStop; })) {
            const int64_t Now = NowMs();
            const int64_t Since = FRunningSinceMs;
            if (Since >= 0 && Now - Since > FBoundMs + cGraceMs)
                Abandon("the action did not end within " + std::to_string(FBoundMs + cGraceMs) +
                        " ms, cancelled or not: " + FAction);
            if (Now - FLastTickMs > FBoundMs + cGraceMs)
                Abandon("the program handled no event for " + std::to_string(FBoundMs + cGraceMs) +
                        " ms, last in: " + (FAction.empty() ? std::string("no action") : FAction));
        }
    }

    [[noreturn]] void Abandon(const std::string& Why) const {
        std::fprintf(stderr, "\n[  FAILED  ] %s: %s\n", FTest.c_str(), Why.c_str());
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }

    const std::string FTest;
    std::atomic<int> FBoundMs{DefaultBoundMs};
    std::function<void()> FEnd;
    QTimer FTick;
    std::atomic<int64_t> FLastTickMs;
    std::atomic<int64_t> FRunningSinceMs{-1};
    bool FEnding = false;
    std::mutex FLock;
    std::condition_variable FWake;
    std::string FAction;  // under FLock
    bool FStop = false;   // under FLock
    std::thread FGuard;
};
