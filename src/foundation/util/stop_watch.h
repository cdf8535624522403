#pragma once

// The program clock on which every time-out is measured, the program's pauses, and the event pump
// of long operations on the GUI thread.

#include <QString>

#include <cstdint>
#include <functional>

// Milliseconds since the program clock started; monotonic, safe from any thread.
int64_t GetTickCount();

// Every fixed pause of the program (sign-on waits, reconnect loops, settle times) goes through
// this, so tests can make the pauses instant.
void SleepMs(int Ms);

// Lets the GUI handle pending events; does not wait for new ones. GUI thread only.
void ProcessMessages();

// The clock on which a wait for bytes still on their way is measured: the program clock without
// the pauses that fast pauses skipped, as those take no time on the line. The program clock itself
// in the program.
int64_t LineClockMs();

// How long a read waits for a device's reply that a link gives Ms: Ms itself in the program. A
// test that only sits out a silent device's waits shortens them all here, in one place.
int64_t ReplyWaitMs(int64_t Ms);

// A read's wait for a device's reply ran out with the reply not whole, after its last look: a
// reply to it that comes now is late. Called by the serial layer on the reading thread.
void ReplyWaitRanOut();

// The serial layer tells of the bytes it moves on the line of Port (the path it opened): Written
// handed to the driver, Read taken from it or dropped with its queue. Nothing in the program; a
// test's simulated device counts from it the bytes still on their way between the two ends.
void LineBytesMoved(const QString& Port, int64_t Written, int64_t Read);

namespace StopWatchTesting {
// With fast pauses on, SleepMs advances the program clock instead of waiting, so a test meets
// a 25 s time-out in no time. Real time still passes for reads from devices.
void SetFastPauses(bool On);
// With the clock frozen, real time no longer moves the program clock: only SleepMs under fast
// pauses does, so a test sees exact times. Unfreezing lets the clock catch up (it never runs
// backwards). A frozen clock never reaches a time-out that waits for real time to pass.
void SetFrozenClock(bool On);
// Held counts milliseconds that do not count on the clock, and never falls: each millisecond it
// grows by is held back, up to the time that passed since the clock was last read. A simulated
// device that owes the line an answer it has not had the processor to send yet (a busy machine
// starves its thread) so does not make the program's waits for that answer run out. A device that
// stays silent owes nothing, so waits for it run out as before. An empty Held turns this off; the
// time held back stays held back.
void SetClockHold(std::function<int64_t()> Held);
// Every wait for a device's reply (ReplyWaitMs) lasts Percent of its length, at least 1 ms; 100
// gives the program's own lengths back. Only for tests that sit out the waits of a device that
// stays silent, never for one about a wait's length; keep the clock held while the device owes the
// line (SetClockHold), so that a reply the machine is slow to deliver is still waited for.
void SetReplyWaitScale(int Percent);
// Called on the reading thread each time a read's wait for a reply runs out (ReplyWaitRanOut), so
// a test's device answers late only once the program has given up on the answer, however long a
// busy machine kept the program from looking. Empty stops the calls.
void SetReplyWaitObserver(std::function<void()> Observer);
// Milliseconds spent in SleepMs since the program started (under fast pauses, those skipped), so
// a benchmark or test tells the program's pauses from its work.
int64_t PausedMs();
// Called with its length at every pause skipped under fast pauses, on the pausing thread, so a
// test acts at a moment inside a wait (a press while a sign-on pauses) that takes no time for it.
// Empty stops the calls.
void SetPauseObserver(std::function<void(int Ms)> Observer);
// Called with every LineBytesMoved, on the thread that moved the bytes. Empty stops the calls.
void SetLineObserver(
    std::function<void(const QString& Port, int64_t Written, int64_t Read)> Observer);
}  // namespace StopWatchTesting
