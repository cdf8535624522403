#pragma once

// The start-up shared by the small simulator programs a person points the real program at.

#include "sim/sim_peer.h"

#include <memory>

// Puts Peer on a fresh pseudo-terminal line, prints the path to open and serves until SIGINT or
// SIGTERM arrives; gives the program's exit code.
int ServeUntilInterrupted(std::shared_ptr<TSimPeer> Peer);
