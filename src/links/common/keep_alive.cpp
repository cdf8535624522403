/*
 * Runs a link's keep-alive from a QTimer that is a child of Owner. Its timeouts call Fire, which
 * runs the tick only when no tick and no exchange is in progress. On and Off stop the timer, then
 * wait up to KeepAliveBusyWaitMs for a tick still marked busy.
 */
#include "links/common/keep_alive.h"

#include "foundation/util/stop_watch.h"

#include <QTimer>

TKeepAlive::TKeepAlive(QObject* Owner, TTick Tick, int32_t IntervalMs)
    : FTimer(new QTimer(Owner)), FTick(std::move(Tick)) {
    FTimer->setInterval(IntervalMs);
    QObject::connect(FTimer, &QTimer::timeout, FTimer, [this] { Fire(); });
}

TKeepAlive::~TKeepAlive() {
    FTimer->stop();
    delete FTimer;
}

// When the keep-alive is already on, IntervalMs is ignored and the timer keeps its interval.
int64_t TKeepAlive::On(int32_t IntervalMs) {
    int64_t Waited = 0;
    if (!FOn) {
        FTimer->stop();
        Waited = WaitForTick();
        FTimer->setInterval(IntervalMs);
        FTimer->start();
    }
    FOn = true;
    return Waited;
}

int64_t TKeepAlive::Off() {
    int64_t Waited = 0;
    if (FOn) {
        FTimer->stop();
        Waited = WaitForTick();
        FTimer->stop();
    }
    FOn = false;
    return Waited;
}

int32_t TKeepAlive::Interval() const {
    return FTimer->interval();
}

void TKeepAlive::Stop() {
    FTimer->stop();
    FOn = false;
}

void TKeepAlive::PauseTimer() {
    FTimer->stop();
}

void TKeepAlive::ResumeTimer() {
    if (FOn)
        FTimer->start();
}

int64_t TKeepAlive::WaitForTick() const {
    const int64_t Start = GetTickCount();
    while (FBusy && GetTickCount() - Start < KeepAliveBusyWaitMs)
        SleepMs(KeepAliveBusyStepMs);
    return GetTickCount() - Start;
}

// A tick that pumps events could otherwise re-enter here. Catching every exception keeps FBusy
// from staying true, which would skip every later tick.
void TKeepAlive::Fire() {
    if (FBusy || FExchangeDepth > 0)
        return;
    FBusy = true;
    try {
        FTick();
    } catch (...) {
        // A keep-alive tick has no one to report to; the next user action meets the fault.
    }
    FBusy = false;
}
