#pragma once

// A pseudo-terminal line between the program under test and a simulated device. The program
// opens DevicePath() like any serial device; the rig's thread serves the other side, always
// draining it so the program's writes never block, and feeds what arrives to the device.

#include "sim/sim_peer.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class TPtyRig {
  public:
    // LinkPath: where the symbolic link to the line is made (a fresh temporary folder when
    // empty). Peer may be null: the rig then only records what arrives.
    explicit TPtyRig(std::shared_ptr<TSimPeer> Peer = nullptr, const QString& LinkPath = QString());
    ~TPtyRig();
    TPtyRig(const TPtyRig&) = delete;
    TPtyRig& operator=(const TPtyRig&) = delete;

    // The path the program opens: the symbolic link, so that removing it unplugs the device.
    QString DevicePath() const { return FLinkPath; }
    // The pseudo-terminal node itself (/dev/pts/N).
    QString SlavePath() const { return FSlavePath; }

    // Queues bytes for the program; they go out DelayMs after the bytes queued before them
    // (or after now, whichever is later). Safe from any thread, also from the peer.
    void Send(const QByteArray& Bytes, int DelayMs = 0);
    // Queues bytes to go out DelayMs from now, or right after the bytes queued before them when
    // those go later: a peer that answers each request the same time after it came.
    void SendAfter(const QByteArray& Bytes, int DelayMs);
    // Sends that are queued and not yet written to the line are dropped.
    void CancelSends();

    // Everything the program has written so far.
    QByteArray Received() const;
    // Returns what was received and forgets it.
    QByteArray TakeReceived();
    // Waits until at least Count bytes have been received; false at the time-out.
    bool WaitForReceived(int Count, int TimeoutMs) const;

    // The device vanishes: the line hangs up and its node disappears. Safe from the peer.
    void Unplug();
    // Only the link disappears; the line itself stays up.
    void RemoveLink();
    bool Unplugged() const;

    // Whether the device still owes the program bytes: what the program wrote has not been taken
    // in and answered yet, or answers that are due have not gone out or not reached the program.
    // Time the device spends so is the machine's, not the device's
    // (StopWatchTesting::SetClockHold).
    bool OwesTheLine() const;
    // The milliseconds the device has owed the line since the rig started, to the moment of asking:
    // the clock hold's count, which never falls. Each change of what the device owes is counted at
    // the moment it happens, so a device that was starved and has just answered has its starved
    // time counted, and time in which it owed nothing (its own pauses, the program's work) is not.
    int64_t OwedMs();

    // The program wrote and read so many bytes on this line (LineBytesMoved). A busy machine can
    // keep bytes inside the kernel, between the two ends of the line, for a hundred milliseconds
    // and more: the device owes the line while bytes written by either end have not reached the
    // other. Bytes that never arrive (a queue flushed, a line closed) stop counting
    // TransitBoundMs after they went.
    void ProgramMoved(int64_t Written, int64_t Read);
    // The program's counts start now, level with the rig's: what moved before is not told.
    void CountProgramFromNow();
    static constexpr int TransitBoundMs = 1000;

    // The line speed the program set, in bit/s, read on the device side.
    uint32_t LineBaudrate() const;

  private:
    struct TPendingSend {
        int64_t DueMs;
        QByteArray Bytes;
    };

    // AfterQueued: DelayMs counts from when the bytes queued before go out, else from now.
    void Queue(const QByteArray& Bytes, int DelayMs, bool AfterQueued);
    void Serve();
    int NextWaitMs();
    void WriteDueSends();
    bool OwesNow(int64_t Now) const;
    int64_t OwedBetween(int64_t From, int64_t To) const;
    void CountOwedTo(int64_t Now);
    void DrainLine();
    void CloseLine();
    void Wake();

    std::shared_ptr<TSimPeer> FPeer;
    QString FTempDir;
    QString FLinkPath;
    QString FSlavePath;
    int FMaster = -1;
    // Our own handle on the line keeps it up while the program has it closed.
    int FSlaveKeeper = -1;
    int FWakeRead = -1;
    int FWakeWrite = -1;

    mutable std::mutex FLock;
    mutable std::condition_variable FArrived;
    std::deque<TPendingSend> FSends;
    QByteArray FOutPending;  // taken from FSends, not yet accepted by the line
    QByteArray FReceived;
    bool FStop = false;
    bool FUnplugRequested = false;
    bool FUnplugged = false;
    bool FServing = false;  // bytes taken off the line are with the peer
    // The owed time counted so far, up to FOwedCountedToMs.
    int64_t FOwedMs = 0;
    int64_t FOwedCountedToMs = 0;
    // Bytes each end has put on the line and taken off it, and when each last wrote.
    int64_t FProgramWrote = 0;
    int64_t FProgramRead = 0;
    int64_t FTakenIn = 0;
    int64_t FSentOut = 0;
    int64_t FProgramWroteAtMs = 0;
    int64_t FSentOutAtMs = 0;
    std::thread FThread;
};
