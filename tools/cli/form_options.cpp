#include "form_options.h"

#include "core/catalogue.h"

namespace tavrin::cli {

void AddFormOptions(CLI::App& command, FormValues& options, FormOptionSet set) {
  command
      .add_option("--model", options.Model,
                  "Printer model as in the window's model list, one of: " + KnownModels() +
                      " (ODM_CUSTOM takes --private-label)")
      ->type_name("MODEL")
      ->capture_default_str();
  command
      .add_option("--private-label", options.PrivateLabel,
                  "Private-label number 1 to 498 for ODM_CUSTOM (product name ODM_K<N>)")
      ->type_name("N")
      ->check(CLI::Validator(CLI::Range(1, PrivateLabelCount)).description(""))
      ->capture_default_str()
      ->each([&options](const std::string&) { options.PrivateLabelGiven = true; });
  command
      .add_option("--serial", options.Serial,
                  "Serial number, sent as typed (default: the start serial of today)")
      ->type_name("SERIAL");
  command
      .add_option("--languages", options.Languages,
                  "Languages the printer offers: key words separated by commas, or All. "
                  "Key words, with the window's label: " +
                      LanguagesWithLabels())
      ->type_name("LIST")
      ->capture_default_str();
  command
      .add_option("--default-language", options.DefaultLanguage,
                  "Default language, one key word of --languages; it must be among them")
      ->type_name("LANGUAGE")
      ->capture_default_str();
  command.add_flag("--keep-print-count", options.KeepPrintCount,
                   "Do not clear the printer's print count");
  command.add_flag("--keep-charge-count", options.KeepChargeCount,
                   "Do not clear the printer's charge count");
  command.add_flag("--splice", options.Splice, "Send the splice offsets of all three modes");
  command
      .add_option("--splice-row", options.SpliceRows,
                  "Replace splice row M (print mode 0, 1, 2) with twelve values: "
                  "vertical, left-to-right, right-to-left heads 1 to 4 (repeatable)")
      ->type_name("M=V1,...,V12");
  if (set == FormOptionSet::WithTime) {
    command
        .add_option("--time", options.Time,
                    "System time put in the block, \"YYYY-MM-DD HH:MM:SS\" (default: now)")
        ->type_name("TIME");
  }
}

FormCommand AddFormCommand(CLI::App& app, const std::string& name, const std::string& description,
                           FormOptionSet set) {
  FormCommand form{app.add_subcommand(name, description), std::make_shared<FormValues>()};
  AddFormOptions(*form.Command, *form.Options, set);
  return form;
}

std::shared_ptr<bool> AddSwitch(CLI::App& command, const std::string& name,
                                const std::string& description) {
  auto given = std::make_shared<bool>(false);
  command.add_flag(name, *given, description);
  return given;
}

}  // namespace tavrin::cli
