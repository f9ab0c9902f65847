// Placeholder until the import verb lands: the program links and says so clearly.

#include <iostream>

#include "commands.h"

namespace tavrin::cli {

Action AddImportCommand(CLI::App& app) {
  app.add_subcommand("import", "Not available yet");
  return [] {
    std::cerr << "tavrin-cli import: not available yet\n";
    return kExitUsage;
  };
}

}  // namespace tavrin::cli
