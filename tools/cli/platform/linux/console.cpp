#include "console.h"

#include <unistd.h>

namespace tavrin::cli {

// Terminals here take the UTF-8 output as the locale says: nothing to switch.
void PrepareConsole() {}

bool ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace tavrin::cli
