#pragma once
// The command line of the project's tools: --help and --version print and end with 0,
// every other error of the parser prints its message and ends with the usage code 2.

#include <CLI/CLI.hpp>
#include <optional>

namespace tavrin::tools {

inline constexpr int ExitUsage = 2;

// Adds --version, printing "<name> <version>".
inline void AddVersionFlag(CLI::App& app, const std::string& name) {
  app.set_version_flag("--version", name + " " + TAVRIN_VERSION, "Print the version and exit");
}

// Nullopt when the program is to go on; otherwise its exit code.
inline std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : ExitUsage;
  }
}

}  // namespace tavrin::tools
