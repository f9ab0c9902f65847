/*
 * Registers with Windows for restarts without command-line arguments, and names the starting
 * folder.
 */
#include "ui/app/system_start.h"

#include <windows.h>

namespace tavrin::ui {

void RegisterForRestart() { RegisterApplicationRestart(nullptr, 0); }

std::u16string DefaultStartFolder() { return u"D:\\"; }

}  // namespace tavrin::ui
