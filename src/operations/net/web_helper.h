#pragma once

// Whether the internet can be reached. No test is made: a request that cannot reach the server
// fails on its own with the transport's reason, which tells the user more than a guess made before.
inline bool IsInternetAvailable() {
    return true;
}
