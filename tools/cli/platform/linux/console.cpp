#include "console.h"

namespace tavrin::cli {

// Terminals here take the UTF-8 output as the locale says: nothing to switch.
void PrepareConsole() {}

}  // namespace tavrin::cli
