#pragma once

// A wait for something to end, polled by a timer on the GUI thread: the window keeps running,
// nothing reads its state from another thread, and every wait has an upper bound.

#include <QObject>
#include <QTimer>

#include <functional>

class TPollTask : public QObject {
  public:
    static constexpr int cPollIntervalMs = 100;

    explicit TPollTask(QObject* Owner = nullptr);

    // Polls Busy every cPollIntervalMs until it answers false or MaxPolls polls were made (0: no
    // bound), then calls Done with the number of polls made plus one, as a counter that started
    // at 1 would read. A running wait is replaced.
    void Start(std::function<bool()> Busy, int MaxPolls, std::function<void(int Counter)> Done);
    void Stop();
    bool Running() const { return FTimer.isActive(); }

  private:
    void Poll();

    QTimer FTimer;
    std::function<bool()> FBusy;
    std::function<void(int)> FDone;
    int FCounter = 1;
    int FMaxPolls = 0;
};
