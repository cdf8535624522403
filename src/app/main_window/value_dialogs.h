#pragma once

// The three number questions of the Options menu. Each asks again until the answer is one it
// accepts, so the caller always gets a usable value.

#include <cstdint>

inline constexpr int cWaitTimeMinMs = 500;
inline constexpr int cWaitTimeDefaultMs = 5000;
// A flight controller that needs longer than a minute to come up is not waited for.
inline constexpr int cWaitTimeMaxMs = 60000;
inline constexpr int cConnectRetryMax = 10;

// Days between automatic update checks. Cancel gives 0 (checks off); 0 and negative numbers turn
// the checks off too.
int AskUpdateInterval(int Current);
// Retries when connecting an ESC, 1 to 10; Cancel keeps Current.
int AskConnectDeviceRetry(int Current);
// Milliseconds to wait after a flight controller connected, 500 to 60000; Cancel keeps Current.
int AskExtendedWaitTime(int Current);
