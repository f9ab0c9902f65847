#pragma once
// `tavrin-printer-sim control SOCKET WORDS...`: one command to a running simulator's
// control, its answer printed as it comes, so that a shell drives the simulator without
// another tool.

#include "sim_options.h"

namespace tavrin::sim {

// What the client ends with.
inline constexpr int ControlAnsweredOk = 0;
inline constexpr int ControlRefused = 1;      // the answer is "error MESSAGE"
inline constexpr int ControlUnreachable = 3;  // no connection, or no whole answer in time

// Sends the request, prints the answer on standard output and returns the exit code.
int RunControlRequest(const ControlRequest& request);

}  // namespace tavrin::sim
