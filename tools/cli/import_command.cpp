// tavrin-cli import: the data import of button 4, from a folder into the printer.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "commands.h"
#include "console.h"
#include "core/text.h"
#include "device/device_link.h"
#include "import/import_run.h"
#include "import/import_source.h"
#include "language.h"
#include "records_options.h"

namespace tavrin::cli {

namespace {

// Shows the run's progress on standard error, so that standard output carries only the
// outcome: on a terminal one line redrawn in place (files sent, bytes sent, the current
// file's bar), otherwise plain lines that a log or a script can read. Nothing is shown
// before the first file goes out, so a run that fails before sending shows no count.
class ConsoleImportView final : public ImportView {
 public:
  explicit ConsoleImportView(bool terminal) : terminal_(terminal) {}

  void FileStarting(const std::u16string& devicePath, std::int64_t size) override {
    current_ = ToUtf8(devicePath);
    currentSize_ = size;
    percent_ = 0;
    if (terminal_) {
      DrawBar();
    } else {
      std::fprintf(stderr, "sending %s (%lld bytes)\n", current_.c_str(),
                   static_cast<long long>(size));
    }
  }

  void SetProgress(int percent) override {
    if (current_.empty()) return;  // the reset before a file, not yet one going out
    percent_ = percent;
    if (terminal_) {
      DrawBar();
    } else if (percent > 0) {
      std::fprintf(stderr, "  %3d%%\n", percent);
    }
  }

  void SetCountLabel(const std::u16string& text) override {
    const std::string count = ToUtf8(text);
    if (count == count_) return;
    count_ = count;
    bytesSent_ += currentSize_;
    currentSize_ = 0;
    if (terminal_) {
      DrawBar();
    } else {
      std::fprintf(stderr, "sent %s; files sent %s, bytes sent %lld\n", current_.c_str(),
                   count_.c_str(), bytesSent_);
    }
  }

  void ShowMessage(const std::u16string& text) override { message_ = Spoken(text); }

  void ReportOpenFailure(const std::u16string& devicePath, const std::string& reason) override {
    ReportOpenFailureOnStderr(devicePath, reason);
  }

  // The outcome: on standard output after a success, as an error line otherwise.
  void Finish(bool success) {
    if (barShown_) std::fputc('\n', stderr);
    std::fflush(stderr);
    if (success) {
      std::printf("%s\n", message_.c_str());
    } else {
      PrintError(message_);
    }
  }

 private:
  void DrawBar() {
    constexpr int Width = 30;
    const int filled = percent_ * Width / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(Width - filled), ' ');
    // \033[K clears what a longer earlier line left on the right.
    std::fprintf(stderr, "\rfiles sent %s, bytes sent %lld  [%s] %3d%% %s\033[K", count_.c_str(),
                 bytesSent_, bar.c_str(), percent_, current_.c_str());
    std::fflush(stderr);
    barShown_ = true;
  }

  bool terminal_;
  bool barShown_ = false;
  int percent_ = 0;
  std::string count_ = "0";
  std::string current_;  // device path of the file going out
  std::int64_t currentSize_ = 0;
  long long bytesSent_ = 0;
  std::string message_;
};

// The rows of the file-type list, by the names of what they carry.
constexpr std::array<const char*, ImportFileTypeCount> TypeNames = {"jobs", "pictures", "databases",
                                                                    "fonts", "icons"};

// "jobs, pictures, databases, fonts or icons": the values --type takes.
std::string FileTypeValues() {
  std::string values;
  for (std::size_t row = 0; row < TypeNames.size(); ++row) {
    if (row != 0) values += row + 1 == TypeNames.size() ? " or " : ", ";
    values += TypeNames[row];
  }
  return values;
}

// --type takes a type's name and gives the import its row; anything else is refused with
// the names it takes.
CLI::Validator FileTypeByName() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        for (std::size_t row = 0; row < TypeNames.size(); ++row) {
          if (value == TypeNames[row]) {
            value = std::to_string(row);
            return {};
          }
        }
        return "unknown file type \"" + value + "\"; use " + FileTypeValues();
      },
      "");
}

// "jobs (names ending in xjob, into /data/jobs/); pictures (...)": every type in plain
// words, from the table the import uses.
std::string FileTypeHelp() {
  std::string help = "What to import, one of:";
  for (int row = 0; row < ImportFileTypeCount; ++row) {
    const ImportFileTypeRow& type = ImportFileType[static_cast<std::size_t>(row)];
    help += row == 0 ? " " : "; ";
    help += TypeNames[static_cast<std::size_t>(row)];
    help += " (names ending in ";
    for (std::size_t i = 0; i < type.Endings.size(); ++i) {
      if (i != 0) help += i + 1 == type.Endings.size() ? " or " : ", ";
      help += ToUtf8(type.Endings[i]);
    }
    help += ", into " + ToUtf8(type.DeviceFolder) + ")";
  }
  return help;
}

struct ImportOptions {
  std::string Folder;
  int FileType = 0;
  std::string DeviceRoot;
};

}  // namespace

Action AddImportCommand(CLI::App& app) {
  auto options = std::make_shared<ImportOptions>();
  CLI::App* command =
      app.add_subcommand("import", "Copy every file of one type from a folder into the printer");
  command->add_option("--folder", options->Folder, "Local folder whose files are imported")
      ->type_name("DIR")
      ->required()
      ->check(CLI::Validator(CLI::ExistingDirectory).description(""));
  command->add_option("--type", options->FileType, FileTypeHelp())
      ->required()
      ->type_name("TYPE")
      ->transform(FileTypeByName());
  AddDeviceRootOption(*command, options->DeviceRoot);

  auto recordsOptions = std::make_shared<RecordsOptions>();
  AddRecordsOptions(*command, *recordsOptions);

  return [options, recordsOptions]() {
    std::unique_ptr<records::Records> records;
    std::string error;
    // A back end this build does not have is a value the call may not give.
    if (!OpenChosenRecords(*recordsOptions, records, error)) {
      PrintError(error);
      return ExitUsage;
    }
    const SystemClock clock;
    const ImportRecording recording{records.get(), ChosenStation(*recordsOptions), &clock};
    DeviceLinkSettings link = DefaultDeviceLinkSettings();
    link.DeviceRoot = options->DeviceRoot;
    const auto platform = MakeLocatorPlatform(link);
    ImportRequest request;
    // The folder as the shell gave it, bytes that are not UTF-8 included.
    request.LocalFolder = FromFileSystemBytes(options->Folder);
    request.FileTypeIndex = options->FileType;
    ConsoleImportView view(ErrorIsTerminal());
    const ImportOutcome outcome = RunImport(request, *platform, link, view, recording);
    const bool success = outcome == ImportOutcome::Success;
    view.Finish(success);
    return success ? ExitOk : ExitRefused;
  };
}

}  // namespace tavrin::cli
