#pragma once
// A stop asked for by the system other than through the console (the service control
// manager's stop or shutdown), handed to the program's StopSignals as Ctrl+C's is.

#include "stop_signals.h"

namespace tavrin::cli {

// Calls the StopSignals' stop with `grace`; with none made yet, the first one made is
// called with it as soon as it is made (a stop while the profile is still being read).
void RequestStop(StopSignals::Grace grace);

}  // namespace tavrin::cli
