#pragma once
// The "Files" part of the programs' --help: where the log and the records of the working
// folder the program was started in are.

#include <string>
#include <string_view>

namespace tavrin {

// UTF-8, every line ended. `logWriter` says what appends to the log ("produce"),
// `recorders` what writes the records ("produce and import").
std::string FilesHelp(std::string_view logWriter, std::string_view recorders);

}  // namespace tavrin
