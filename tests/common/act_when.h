#pragma once

// Does a test's scripted step (a Cancel, a close, an unplug) once the state it needs has come,
// instead of after a fixed time that a busy machine may not have reached that state by. Ready is
// asked every few milliseconds from whatever event loop runs: the code under test pumps events
// while it waits, so the step lands inside the operation.

#include "foundation/feedback/info_display.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <utility>

class TActWhen {
  public:
    TActWhen(std::function<bool()> Ready, std::function<void()> Action)
        : FReady(std::move(Ready)), FAction(std::move(Action)) {
        FSince.start();
        FPoll.setInterval(cPollMs);
        QObject::connect(&FPoll, &QTimer::timeout, [this] { ActWhenReady(); });
        FPoll.start();
    }
    TActWhen(const TActWhen&) = delete;
    TActWhen& operator=(const TActWhen&) = delete;

    bool Done() const { return FDoneAfterMs >= 0; }
    // Time from construction to the step, -1 before it.
    int64_t DoneAfterMs() const { return FDoneAfterMs; }
    // Time since the step, so a test bounds what followed it and not how late it came.
    int64_t MsSinceDone() const { return FSince.elapsed() - FDoneAfterMs; }

  private:
    static constexpr int cPollMs = 5;

    void ActWhenReady() {
        if (!FReady())
            return;
        FPoll.stop();
        FDoneAfterMs = FSince.elapsed();
        FAction();
    }

    std::function<bool()> FReady;
    std::function<void()> FAction;
    QElapsedTimer FSince;
    QTimer FPoll;
    int64_t FDoneAfterMs = -1;
};

// Whether the running operation's display is open and offers its Cancel. A cancel asked for
// before then is cleared when the display opens, as a user cannot press a Cancel not yet shown.
inline bool CancelShown() {
    return InfoIsActive() && IsCancellableMode(InfoGetMode());
}

// Presses the display's Cancel as soon as it is shown.
class TCancelWhenShown : public TActWhen {
  public:
    TCancelWhenShown() : TActWhen(CancelShown, InfoRequestCancel) {}
};
