#pragma once

// Clicks a control of the window from inside a wait of the action a test runs, as a pilot's click
// arrives while the program waits, or hands it other input. Under the fixtures' fast pauses every
// wait takes no time, so the click is queued at the first pause at which At answers true and is
// delivered by the wait's own event pump.

#include "foundation/util/stop_watch.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

class TPressInsideWait {
  public:
    TPressInsideWait() = default;
    ~TPressInsideWait() { StopWatchTesting::SetPauseObserver({}); }
    TPressInsideWait(const TPressInsideWait&) = delete;
    TPressInsideWait& operator=(const TPressInsideWait&) = delete;

    // Clicks Control once with Mouse at the first pause at which At answers true and Control
    // shows (a Cancel shows only once its display is open).
    void PressAt(std::function<bool()> At, QWidget* Control,
                 Qt::MouseButton Mouse = Qt::LeftButton) {
        HandAt(std::move(At), Control,
               [Mouse](QWidget& Target) { QTest::mouseClick(&Target, Mouse); });
    }

    // Hands Control its Input once, as PressAt clicks it.
    void HandAt(std::function<bool()> At, QWidget* Control,
                std::function<void(QWidget& Target)> Input) {
        QPointer<QWidget> Target = Control;
        StopWatchTesting::SetPauseObserver(
            [this, At = std::move(At), Target, Input = std::move(Input)](int) {
                if (QThread::currentThread() != qApp->thread() || FQueued || !Target ||
                    !Target->isVisible() || !At())
                    return;
                FQueued = true;
                QTimer::singleShot(0, Target, [this, Target, Input] {
                    FLandedInside = FRunning;
                    Input(*Target);
                });
            });
    }

    // Runs Action as its button starts it, until Ended answers true (an action that waits for
    // the keep-alive to stop runs only after the trigger has returned).
    void Run(QAction* Action, const std::function<bool()>& Ended) {
        FRunning = true;
        Action->trigger();
        FEnded = QTest::qWaitFor(Ended, cLongestActionMs);
        FRunning = false;
        StopWatchTesting::SetPauseObserver({});
    }

    bool Ended() const { return FEnded; }

    // The click was delivered while the action ran.
    bool LandedInside() const { return FLandedInside; }

  private:
    // Generous: a loaded machine running the sanitizer build.
    static constexpr int cLongestActionMs = 60000;

    bool FEnded = false;
    bool FQueued = false;
    bool FLandedInside = false;
    bool FRunning = false;
};
