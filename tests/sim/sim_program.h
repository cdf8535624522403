#pragma once

// The start-up shared by the small simulator programs a person points the real program at.

#include "sim/sim_peer.h"

#include <QString>

#include <memory>

// Puts Peer on a fresh pseudo-terminal line, prints the path to open and serves until SIGINT or
// SIGTERM arrives; gives the program's exit code. SIGUSR1 power-cycles the device (as switching
// a real ESC off and on). LinkPath: where the path to open is made (a temporary folder's when
// empty), so that a simulator started anew is found at the same path.
int ServeUntilInterrupted(std::shared_ptr<TSimPeer> Peer, const QString& LinkPath = QString());

// Takes "--link PATH" out of the arguments (every simulator program accepts it) and gives PATH,
// or an empty text when it is not there.
QString TakeLinkOption(int& argc, char** argv);
