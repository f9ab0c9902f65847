#pragma once
// The fields of a production run as command-line options, shared by the verbs that fill a
// ConfigurationForm (frame, produce). The defaults are the window's start-up values.

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "production/form_values.h"

namespace tavrin::cli {

// Whether the verb takes --time: a real run reads the clock itself.
enum class FormOptionSet { WithTime, WithoutTime };

void AddFormOptions(CLI::App& command, FormValues& options, FormOptionSet set);

// A verb that fills a form: its subcommand of `app`, with the form's options already on it.
struct FormCommand {
  CLI::App* Command;
  std::shared_ptr<FormValues> Options;
};
FormCommand AddFormCommand(CLI::App& app, const std::string& name, const std::string& description,
                           FormOptionSet set);

// A flag of `command`, false until given; the verb's action reads it after parsing.
std::shared_ptr<bool> AddSwitch(CLI::App& command, const std::string& name,
                                const std::string& description);

}  // namespace tavrin::cli
