#pragma once
// What the program's start takes from the system it runs on; each system has its own in
// platform/<os>/.

#include <string>

namespace tavrin::ui {

// Registers the program with the system's restart service, for restarts only: no
// autosave, no reopened files, no recovery. Nothing where the system has no such service.
void RegisterForRestart();

// The local folder the window starts with: "D:\" on Windows; the operator's home folder
// where no drive D can exist.
std::u16string DefaultStartFolder();

}  // namespace tavrin::ui
