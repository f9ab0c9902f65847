// tavrin-cli: the scriptable face of the window's workflows, for line automation.

#include <clocale>
#include <exception>
#include <iostream>
#include <optional>
#include <vector>

#include "commands.h"
#include "console.h"

namespace {

int Run(int argc, char** argv) {
  CLI::App app{"Tavrin command-line twin: configure printers and import data without the window"};
  app.require_subcommand(1);
  std::vector<std::pair<CLI::App*, tavrin::cli::Action>> verbs;
  auto add = [&](tavrin::cli::Action action) {
    verbs.emplace_back(app.get_subcommands({}).back(), std::move(action));
  };
  add(tavrin::cli::AddFrameCommand(app));
  add(tavrin::cli::AddProduceCommand(app));
  add(tavrin::cli::AddImportCommand(app));
  add(tavrin::cli::AddRecordsCommand(app));
  tavrin::tools::AddVersionFlag(app, "tavrin-cli");
  if (const std::optional<int> done = tavrin::tools::ParseCommandLine(app, argc, argv))
    return *done;
  for (auto& [command, action] : verbs) {
    if (command->parsed()) return action();
  }
  return tavrin::cli::ExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  tavrin::cli::PrepareConsole();
  // Nothing unexpected may end the program without a word: automation reads the code.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "tavrin-cli: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "tavrin-cli: unexpected failure\n";
  }
  return tavrin::cli::ExitFailed;
}
