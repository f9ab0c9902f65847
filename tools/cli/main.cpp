// tavrin-cli: the scriptable face of the window's workflows, for line automation.

#include <clocale>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "language.h"

namespace {

// "frame, produce, import or records": the verbs that `command` takes.
std::string VerbNames(const CLI::App& command) {
  const std::vector<const CLI::App*> verbs =
      command.get_subcommands([](const CLI::App*) { return true; });
  std::string names;
  for (std::size_t i = 0; i < verbs.size(); ++i) {
    if (i != 0) names += i + 1 == verbs.size() ? " or " : ", ";
    names += verbs[i]->get_name();
  }
  return names;
}

// A mistake in the call: one error line, marked like every other, and the help that lists
// the options of the verb that was given. Where a verb is missing, the verbs are named.
std::string UsageFailure(const CLI::App* app, const CLI::Error& error) {
  const CLI::App* verb = app;
  std::string help = "tavrin-cli";
  while (!verb->get_subcommands().empty()) {
    verb = verb->get_subcommands().front();
    help += " " + verb->get_name();
  }
  std::string what = error.what();
  const std::string verbs = VerbNames(*verb);
  if (!verbs.empty()) {
    const std::vector<std::string> rest = verb->remaining();
    if (rest.empty()) {
      what = "a verb is missing; use " + verbs;
    } else if (rest.front().rfind('-', 0) == 0) {
      what = "unknown option " + rest.front() + " before the verb; use " + verbs;
    } else {
      what = "unknown verb \"" + rest.front() + "\"; use " + verbs;
    }
  }
  return "tavrin-cli: " + what + " (" + help + " --help lists the options)\n";
}

// Every --help, the program's and each verb's, ends with where the files are.
void AddFilesPart(CLI::App& command) {
  command.footer(tavrin::cli::FilesHelp);
  for (CLI::App* verb : command.get_subcommands([](const CLI::App*) { return true; })) {
    AddFilesPart(*verb);
  }
}

// --lang, the same for the whole program: given before or after the verb, so every verb
// has it too (a verb's own parse does not fall through to the program's options); a group
// of verbs (records) only passes it on. Unless given, the locale decides (LocaleLanguage).
void AddLanguageOption(CLI::App& command, bool group = false) {
  const auto all = [](const CLI::App*) { return true; };
  for (CLI::App* verb : command.get_subcommands(all)) {
    AddLanguageOption(*verb, !verb->get_subcommands(all).empty());
  }
  if (group) return;
  command
      .add_option_function<std::string>(
          "--lang",
          [](const std::string& name) {
            if (const std::optional<tavrin::cli::Language> chosen =
                    tavrin::cli::LanguageNamed(name))
              tavrin::cli::SetLanguage(*chosen);
          },
          std::string("Language of the messages: ") + tavrin::cli::LanguageNames +
              "; unless given, English for an English locale (LC_ALL, LC_MESSAGES or LANG "
              "en_*), Chinese otherwise. The log, the records and what is sent to the printer "
              "do not change")
      ->type_name("LANG")
      ->check(CLI::Validator(
          [](const std::string& name) -> std::string {
            if (tavrin::cli::LanguageNamed(name)) return {};
            return std::string("use ") + tavrin::cli::LanguageNames + ", not \"" + name + "\"";
          },
          ""))
      ->configurable(false);
}

int Run(int argc, char** argv) {
  tavrin::cli::SetLanguage(tavrin::cli::LocaleLanguage());
  CLI::App app{"Tavrin command-line twin: configure printers and import data without the window"};
  app.require_subcommand(1);
  app.failure_message(UsageFailure);
  std::vector<std::pair<CLI::App*, tavrin::cli::Action>> verbs;
  auto add = [&](tavrin::cli::Action action) {
    verbs.emplace_back(app.get_subcommands({}).back(), std::move(action));
  };
  add(tavrin::cli::AddFrameCommand(app));
  add(tavrin::cli::AddProduceCommand(app));
  add(tavrin::cli::AddImportCommand(app));
  add(tavrin::cli::AddRecordsCommand(app));
  add(tavrin::cli::AddLineCommand(app));
  tavrin::tools::AddVersionFlag(app, "tavrin-cli");
  AddLanguageOption(app);
  AddFilesPart(app);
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
  // A reader that goes (`| head`) must not end a run between its printer and its log line.
  tavrin::cli::IgnoreBrokenPipe();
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
