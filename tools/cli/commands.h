#pragma once
// The verbs of tavrin-cli. Each adds its sub-command to the application and returns the
// action to run when that sub-command was chosen; the action returns the exit code.

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <string_view>

#include "command_line.h"

namespace tavrin::cli {

using Action = std::function<int()>;

Action AddFrameCommand(CLI::App& app);
Action AddProduceCommand(CLI::App& app);
Action AddImportCommand(CLI::App& app);
Action AddRecordsCommand(CLI::App& app);
Action AddLineCommand(CLI::App& app);
// records void and records outbox, under `records`; the action runs the one parsed (usage
// error when neither was).
Action AddSupervisorCommands(CLI::App& records);

// --device-root, the same in every verb that talks to a printer: the folder under which
// sys/ and dev/ are looked up, "/" (the real system) unless given. A folder that does not
// exist is a usage error.
void AddDeviceRootOption(CLI::App& command, std::string& deviceRoot);

// The "Files" part of --help: the log and the records of the working folder, full paths.
std::string FilesHelp();

// Writes `text` to standard error, every line of it after "tavrin-cli: ", the mark that
// each error line of the program carries (a script can tell them from progress lines).
void PrintError(std::string_view text);
void PrintError(std::u16string_view text);

// "tavrin-cli: cannot open NODE: REASON" on standard error: the system's words beside the
// operator's message.
void ReportOpenFailureOnStderr(const std::u16string& devicePath, const std::string& reason);

// Exit codes shared by the verbs.
inline constexpr int ExitOk = 0;
inline constexpr int ExitRefused = 1;
inline constexpr int ExitUsage = tools::ExitUsage;
inline constexpr int ExitLogFailed = 3;
inline constexpr int ExitFailed = 4;       // no outcome of the run: out of memory, output lost
inline constexpr int ExitNotRecorded = 5;  // configured and logged, not in the records

}  // namespace tavrin::cli
