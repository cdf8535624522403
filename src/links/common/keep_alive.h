#pragma once

// The keep-alive of a device link: a timer on the GUI thread whose ticks the link answers with a
// frame of its own. A tick never lands inside a command: while the link exchanges frames (an
// operation that pumps events through the progress display) or while the last tick still runs,
// the tick is skipped and the next interval tries again.

#include <QObject>

#include <cstdint>
#include <functional>

class QTimer;

// The longest wait of HeartbeatOn/Off for a running tick, and its step, in ms.
inline constexpr int64_t KeepAliveBusyWaitMs = 2000;
inline constexpr int KeepAliveBusyStepMs = 100;

class TKeepAlive {
  public:
    using TTick = std::function<void()>;

    TKeepAlive(QObject* Owner, TTick Tick, int32_t IntervalMs);
    ~TKeepAlive();
    TKeepAlive(const TKeepAlive&) = delete;
    TKeepAlive& operator=(const TKeepAlive&) = delete;

    // Starts the ticks at IntervalMs (when off) and gives the ms waited for a running tick.
    int64_t On(int32_t IntervalMs);
    // Stops the ticks and gives the ms waited for a running tick.
    int64_t Off();
    bool IsOn() const { return FOn; }
    int32_t Interval() const;
    // Off without waiting, for a link that closes its port.
    void Stop();
    // The timer alone, for a tick that pauses itself while it talks to the device.
    void PauseTimer();
    void ResumeTimer();
    // The running tick is over as far as waiting for it goes: it goes on to close the link,
    // which must not wait for this very tick.
    void ReleaseTick() { FBusy = false; }

    // Frames are being exchanged while one lives; nested operations count each.
    class TExchangeScope {
      public:
        explicit TExchangeScope(TKeepAlive& Owner) : FOwner(Owner) { ++FOwner.FExchangeDepth; }
        ~TExchangeScope() { --FOwner.FExchangeDepth; }
        TExchangeScope(const TExchangeScope&) = delete;
        TExchangeScope& operator=(const TExchangeScope&) = delete;

      private:
        TKeepAlive& FOwner;
    };

  private:
    void Fire();
    int64_t WaitForTick() const;

    QTimer* FTimer;
    TTick FTick;
    bool FOn = false;
    bool FBusy = false;
    int FExchangeDepth = 0;
};
