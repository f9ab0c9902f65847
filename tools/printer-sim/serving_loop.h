#pragma once
// The simulator's one thread: it waits on every printer's line, the control and the stop
// signals at once, and serves each as its turn comes.

#include "presentation.h"

namespace tavrin::sim {

// Blocks SIGTERM and SIGINT, so that they arrive through the descriptor returned, and the
// loop removes its entries before it ends; SIGPIPE is ignored.
int TakeStopSignals();

// Serves until a stop signal arrives on `signals`, or standard input ends when
// `stopOnStdinEof` is set.
void ServeUntilStopped(Presentation& presentation, int signals, bool stopOnStdinEof);

}  // namespace tavrin::sim
