// tavrin-cli import: the data import of button 4, from a folder into the printer.

#include <unistd.h>

#include <iomanip>
#include <iostream>
#include <map>
#include <string>

#include "commands.h"
#include "core/text.h"
#include "device/device_link.h"
#include "import/import_run.h"

namespace tavrin::cli {

namespace {

// Shows the run on a terminal as one bar redrawn in place, otherwise as plain lines that
// a log or a script can read.
class ConsoleImportView final : public ImportView {
 public:
  explicit ConsoleImportView(bool terminal) : terminal_(terminal) {}

  void SetCountLabel(const std::u16string& text) override {
    count_ = ToUtf8(text);
    if (terminal_) {
      DrawBar();
    } else {
      std::cout << "files: " << count_ << '\n';
    }
  }

  void SetProgress(int percent) override {
    percent_ = percent;
    if (terminal_) {
      DrawBar();
    } else {
      std::cout << "progress: " << percent_ << "%\n";
    }
  }

  void ShowMessage(const std::u16string& text) override { message_ = ToUtf8(text); }

  void Finish(bool success) {
    if (terminal_ && barShown_) std::cout << '\n';
    std::cout << std::flush;
    (success ? std::cout : std::cerr) << message_ << '\n' << std::flush;
  }

 private:
  void DrawBar() {
    constexpr int kWidth = 40;
    const int filled = percent_ * kWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), ' ');
    std::cout << "\r[" << bar << "] " << std::setw(3) << percent_ << "%  files: " << count_
              << std::flush;
    barShown_ = true;
  }

  bool terminal_;
  bool barShown_ = false;
  int percent_ = 0;
  std::string count_ = "0";
  std::string message_;
};

struct ImportOptions {
  std::string folder;
  int fileType = 0;
  std::string deviceRoot;
};

}  // namespace

Action AddImportCommand(CLI::App& app) {
  auto options = std::make_shared<ImportOptions>();
  CLI::App* command =
      app.add_subcommand("import", "Copy every file of one type from a folder into the printer");
  command->add_option("--folder", options->folder, "Local folder whose files are imported")
      ->required();
  // The rows of the file-type list, by the names of what they carry.
  const std::map<std::string, int> types = {
      {"jobs", 0}, {"pictures", 1}, {"databases", 2}, {"fonts", 3}, {"icons", 4}};
  command
      ->add_option("--type", options->fileType,
                   "File type: jobs, pictures, databases, fonts or icons")
      ->required()
      ->transform(CLI::CheckedTransformer(types));
  command->add_option("--device-root", options->deviceRoot,
                      "Folder holding sys/ and dev/ to look for the printer under (default /)");

  return [options]() {
    DeviceLinkSettings link = DefaultDeviceLinkSettings();
    if (!options->deviceRoot.empty()) link.deviceRoot = options->deviceRoot;
    const auto platform = MakeLocatorPlatform(link);
    ImportRequest request;
    request.localFolder = FromUtf8(options->folder);
    request.fileTypeIndex = options->fileType;
    ConsoleImportView view(isatty(STDOUT_FILENO) == 1);
    const ImportOutcome outcome = RunImport(request, *platform, link, view);
    const bool success = outcome == ImportOutcome::Success;
    view.Finish(success);
    return success ? kExitOk : kExitRefused;
  };
}

}  // namespace tavrin::cli
