/*
 * Runs one bounded wait at a time. Start stores Busy, Done and the bound, then starts the
 * repeating timer, whose timeouts call Poll. Stop drops both callbacks without calling Done.
 */
#include "app/main_window/poll_task.h"

TPollTask::TPollTask(QObject* Owner) : QObject(Owner) {
    FTimer.setInterval(cPollIntervalMs);
    connect(&FTimer, &QTimer::timeout, this, &TPollTask::Poll);
}

void TPollTask::Start(std::function<bool()> Busy, int MaxPolls,
                      std::function<void(int Counter)> Done) {
    FBusy = std::move(Busy);
    FDone = std::move(Done);
    FMaxPolls = MaxPolls;
    FCounter = 1;
    FTimer.start();
}

void TPollTask::Stop() {
    FTimer.stop();
    FBusy = nullptr;
    FDone = nullptr;
}

void TPollTask::Poll() {
    const bool StillBusy = FBusy();
    if (StillBusy)
        ++FCounter;
    // The counter rises only on busy polls. With MaxPolls 3, a first poll that answers false gives
    // Done(1), while three busy polls give Done(4), which is above the bound.
    if (StillBusy && (FMaxPolls <= 0 || FCounter <= FMaxPolls))
        return;
    FTimer.stop();
    // Done may start the next wait on this task, so it runs from a copy.
    const std::function<void(int)> Done = std::move(FDone);
    FBusy = nullptr;
    FDone = nullptr;
    Done(FCounter);
}
