#pragma once

// The program clock on which every time-out is measured, the program's pauses, and the event pump
// of long operations on the GUI thread.

#include <cstdint>

// Milliseconds since the program clock started; monotonic, safe from any thread.
int64_t GetTickCount();

// Every fixed pause of the program (sign-on waits, reconnect loops, settle times) goes through
// this, so tests can make the pauses instant.
void SleepMs(int Ms);

// Lets the GUI handle pending events; does not wait for new ones. GUI thread only.
void ProcessMessages();

namespace StopWatchTesting {
// With fast pauses on, SleepMs advances the program clock instead of waiting, so a test meets
// a 25 s time-out in no time. Real time still passes for reads from devices.
void SetFastPauses(bool On);
}  // namespace StopWatchTesting
