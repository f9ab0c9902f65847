#include "production/files_help.h"

#include "commands.h"

namespace tavrin::cli {

std::string FilesHelp() {
  std::string help = tavrin::FilesHelp("produce", "produce and import");
  help.pop_back();  // the help ends the last line itself
  return help;
}

}  // namespace tavrin::cli
