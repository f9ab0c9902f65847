// Placeholder until the produce verb lands: the program links and says so clearly.

#include <iostream>

#include "commands.h"

namespace tavrin::cli {

Action AddProduceCommand(CLI::App& app) {
  app.add_subcommand("produce", "Not available yet");
  return [] {
    std::cerr << "tavrin-cli produce: not available yet\n";
    return kExitUsage;
  };
}

}  // namespace tavrin::cli
