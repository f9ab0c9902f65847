#pragma once
// The window's command line, read before the application object, which needs a display.

#include <optional>
#include <string>

#include "records/records.h"
#include "ui/line_window/line_batch.h"
#include "ui/shared/window_language.h"

namespace tavrin::ui {

// What the command line asks for.
struct StartOptions {
  std::string DeviceRoot = "/";
  bool SmokeTest = false;
  WindowLanguage Language = WindowLanguage::Chinese;
  std::string Records = records::NoRecords;  // the chosen location (records::ChooseLocation)
  std::string Station;                       // UTF-8; the host name when empty
  std::optional<LineBatch> Line;             // --line: the line station window instead
  bool ChooseLine = false;                   // --line without FILE: the window asks for it
};

// Reads the command line. Returns the exit code when the program is to end here: 0 after
// --help or --version, 2 with the usage text on standard error for an unknown option, a
// missing or bad value, or an argument too many, and 2 with the one line that names what
// is wrong for a --line profile that cannot be used. --line without FILE sets ChooseLine:
// the profile is asked for once there is a display.
std::optional<int> ParseStartOptions(int& argc, char** argv, StartOptions& options);

// The program's name and version, as --version and the application object give them.
void SetApplicationNames();

}  // namespace tavrin::ui
