// tavrin-cli line: a line station. Writes a profile from produce's form options, or runs
// one: every printer plugged in is configured once, in parallel, until SIGINT or SIGTERM
// (a run in progress is finished first), until standard output is closed (likewise) or
// until --exit-after printers were configured. One line per event on standard output; with
// --json one JSON object per line.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "core/clock.h"
#include "core/text.h"
#include "device/device_link.h"
#include "form_options.h"
#include "language.h"
#include "line_service.h"
#include "output_queue.h"
#include "production/line_ports.h"
#include "production/line_profile.h"
#include "production/line_station.h"
#include "production/production_log.h"
#include "production/station_folder.h"
#include "records/files.h"
#include "records_options.h"
#include "replaced_file.h"
#include "stop_signals.h"

namespace tavrin::cli {

namespace {

struct LineOptions {
  std::string WriteProfile;
  std::string Profile;
  std::vector<std::string> Slots;  // "N=PORT", for --write-profile
  std::string Folder;              // for --write-profile
  std::string DeviceRoot;
  RecordsOptions Records;
  bool Json = false;
  int ExitAfter = 0;
  bool ListPorts = false;
  ServiceOptions Service;
};

// Events waiting for the reader of standard output: a burst of many printers at once fits;
// past it, a reader that does not read loses events rather than stalling the runs.
constexpr std::size_t QueuedEvents = 4096;
// At the end, how long the events left are still waited for: while the reader takes them,
// up to the whole bound; a reader that takes none for the idle bound is waited for no more.
constexpr std::chrono::milliseconds DrainIdle{200};
constexpr std::chrono::milliseconds DrainLimit{500};

// One event as one line. JSON escapes what it must; in text, control characters of the
// fields that come from outside (a folder's name, a USB serial, a message) are escaped, so
// that none starts a false line or reaches the terminal.
std::string EventLine(const LineEvent& event, bool json) {
  const std::string message = Spoken(event.Message);
  if (json) {
    nlohmann::json line = {
        {"event", LineEventName(event.Kind)}, {"slot", event.Slot},     {"port", event.Port},
        {"instance", event.Instance},         {"serial", event.Serial}, {"message", message},
        {"outcome", event.Outcome},           {"time", event.Time}};
    if (!event.Path.empty()) line["path"] = event.Path;
    // Replaced rather than refused: a port or a message is never worth losing the line.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
  }
  if (event.Kind == LineEventKind::Stopping) {
    return event.Time + " stopping: " + EscapedControls(message) + '\n';
  }
  std::string line = event.Time + ' ' + LineEventName(event.Kind);
  if (event.Slot != 0) {
    line += " slot " + std::to_string(event.Slot) + " (" + EscapedControls(event.Port) + ')';
  }
  if (!event.Serial.empty()) line += ' ' + EscapedControls(event.Serial);
  if (!event.Instance.empty()) line += ' ' + EscapedControls(event.Instance);
  if (!message.empty()) line += ": " + EscapedControls(message);
  if (!event.Path.empty()) line += ": " + EscapedControls(event.Path);
  return line + '\n';
}

// Events for people or for programs, one line each, written by a thread of their own as
// soon as the reader takes them: a run never waits on the reader.
class EventPrinter final : public LineView {
 public:
  explicit EventPrinter(bool json) : json_(json), output_(QueuedEvents) {}

  void Show(const LineEvent& event) override { output_.Put(EventLine(event, json_)); }

  OutputQueue& Output() { return output_; }

 private:
  bool json_;
  OutputQueue output_;
};

// "N=PORT" into a slot; false when it is not one.
bool ParseSlot(const std::string& text, LineSlot& slot) {
  const std::size_t equals = text.find('=');
  if (equals == 0 || equals == std::string::npos || equals + 1 == text.size()) return false;
  int number = 0;
  for (std::size_t i = 0; i < equals; ++i) {
    if (text[i] < '0' || text[i] > '9' || number > 999) return false;
    number = number * 10 + (text[i] - '0');
  }
  if (number < 1) return false;
  slot = {number, text.substr(equals + 1)};
  return true;
}

int WriteProfile(const LineOptions& options, const FormValues& values) {
  LineProfile profile;
  profile.Form = values;
  for (const std::string& text : options.Slots) {
    LineSlot slot;
    if (!ParseSlot(text, slot)) {
      PrintError("--slot \"" + EscapedControls(text) + "\": expected N=PORT, such as 1=1-1.3");
      return ExitUsage;
    }
    // As a profile's slots are: a port goes into every event line.
    if (HasControls(slot.UsbPort)) {
      PrintError("--slot \"" + EscapedControls(text) + "\": a USB port has no control characters");
      return ExitUsage;
    }
    profile.Slots.push_back(slot);
  }
  if (!options.Folder.empty()) {
    // As a profile's folder is: its path goes into the lines the station prints.
    if (HasControls(options.Folder)) {
      PrintError("--folder \"" + EscapedControls(options.Folder) +
                 "\": a folder's path has no control characters");
      return ExitUsage;
    }
    profile.Folder = options.Folder;
  }
  FormError mistake;
  const std::optional<ConfigurationForm> form = BuildForm(values, mistake);
  if (!form) {
    PrintError(mistake.Message);
    return ExitUsage;
  }
  // What a station would refuse to read is not written.
  if (!values.Serial) {
    PrintError("--write-profile needs --serial: a profile names its batch's first serial");
    return ExitUsage;
  }
  if (const std::optional<FormError> refused = RefuseProfileSettings(*form, profile.Slots)) {
    PrintError((refused->Key == "serial" ? "--serial: " : "--slot: ") + refused->Message);
    return ExitUsage;
  }
  const std::string text = LineProfileText(profile);
  // Shared: in the station folder, every operator account of the group may change it.
  if (!WriteReplacing(
          options.WriteProfile,
          [&](std::ostream& out) {
            out << text;
            return static_cast<bool>(out);
          },
          ReplacedFile::Shared)) {
    return ExitRefused;
  }
  return ExitOk;
}

int RunLine(const LineOptions& options) {
  std::string error;
  const std::optional<LineProfile> profile = ReadLineProfile(options.Profile, error);
  if (!profile) {
    PrintError(error);
    return ExitUsage;
  }
  std::optional<ConfigurationForm> form = LineProfileForm(*profile, error);
  if (!form) {
    PrintError(error);
    return ExitUsage;
  }
  const std::optional<std::filesystem::path> folder =
      LineStationFolder(*profile, options.Profile, error);
  if (!folder) {
    PrintError(error);
    return ExitUsage;
  }
  // A records file given by a relative path is the station folder's, as its log is.
  const std::string chosen = ChosenLocation(options.Records);
  const std::string location = RecordsInFolder(chosen, *folder);
  {
    // A back end this build lacks is a mistake in the call, found before anything starts.
    std::unique_ptr<records::Records> probe;
    if (!OpenChosenRecords(options.Records, probe, error)) {
      PrintError(error);
      return ExitUsage;
    }
  }
  DeviceLinkSettings link = DefaultDeviceLinkSettings();
  link.DeviceRoot = options.DeviceRoot;
  LineSettings settings;
  settings.Form = *form;
  settings.Slots = profile->Slots;
  settings.Link = link;
  settings.LogPath = *folder / LogFileName;
  settings.Station = ChosenStation(options.Records);
  settings.Batch = LineProfileBatch(*profile);
  settings.ExitAfter = options.ExitAfter;
  settings.Lease = profile->Lease;
  settings.OpenRecords = LineRecords(location, settings.LogPath, settings.Station);

  // Before the printer: its writer may ask for a stop until the printer has finished.
  std::stop_source stop;
  EventPrinter printer(options.Json);
  const SystemClock clock;
  LineStation station(std::move(settings), printer, clock);
  if (const std::u16string refused = station.SettingsError(); !refused.empty()) {
    PrintError(options.Profile + ": " + Spoken(refused));
    return ExitUsage;
  }
  const StopSignals signals([&stop, &station](StopSignals::Grace grace) {
    if (grace) station.StopWithin(*grace);
    stop.request_stop();
  });
  // A reader that has gone (`| head -1`) asks for a stop as Ctrl+C does: the runs in
  // progress finish, with their log lines and records.
  printer.Output().Start([&stop] {
    std::cerr << "tavrin-cli: standard output is closed; stopping after the runs in progress\n";
    stop.request_stop();
  });
  std::cerr << "tavrin-cli: line station on "
            << (options.DeviceRoot.empty() ? "/" : options.DeviceRoot) << " (printers seen through "
            << station.WatchSource() << " and a rescan each second), batch \""
            << EscapedControls(LineProfileBatch(*profile)) << "\", first serial "
            << ToUtf8(station.NextSerial()) << "; stop with Ctrl+C\n"
            << "tavrin-cli: station folder " << EscapedControls(records::Utf8OfPath(*folder))
            << "\ntavrin-cli: production log "
            << EscapedControls(records::Utf8OfPath(*folder / LogFileName))
            << "\ntavrin-cli: records "
            << (location == records::NoRecords ? std::string("none: no records are kept")
                                               : EscapedControls(records::ShownLocation(location)))
            << (chosen != location ? " (the path given, in the station folder)" : "") << '\n';
  // Beside the paths, so that a station started in the wrong folder is seen at once.
  if (const std::string notice = SystemRecordsNotice(*folder, SystemStationFolder());
      !notice.empty()) {
    std::cerr << "tavrin-cli: notice: " << EscapedControls(notice) << '\n';
  }
  station.Run(stop.get_token(), SystemPrinterLister(link));
  const LineStation::Summary told = station.Told();
  std::cerr << "tavrin-cli: line station stopped: " << told.Configured << " configured, "
            << told.Failed << " failed (" << told.Unconfirmed
            << " unconfirmed: check those printers), " << told.Skipped << " skipped";
  if (!told.FirstSerial.empty()) {
    std::cerr << "; serials given " << told.FirstSerial << " to " << told.LastSerial;
  }
  std::cerr << '\n';
  if (const std::size_t lost = printer.Output().Finish(DrainIdle, DrainLimit); lost > 0) {
    std::cerr << "tavrin-cli: " << lost << (lost == 1 ? " event" : " events")
              << " could not be written to standard output\n";
  }
  return ExitOk;
}

}  // namespace

// The printers present, a line each: port, instance and, with a profile, the slot its table
// gives the port. Nothing is opened, so nothing is sent.
int ListPorts(const LineOptions& options) {
  std::vector<LineSlot> slots;
  if (!options.Profile.empty()) {
    std::string error;
    const std::optional<LineProfile> profile = ReadLineProfile(options.Profile, error);
    if (!profile) {
      PrintError(error);
      return ExitUsage;
    }
    slots = profile->Slots;
  }
  DeviceLinkSettings link = DefaultDeviceLinkSettings();
  link.DeviceRoot = options.DeviceRoot;
  const std::unique_ptr<LocatorPlatform> platform = MakeLocatorPlatform(link);
  const std::vector<Printer> printers = LocateEveryPrinter(*platform, link);
  for (const PortListing& listed : ListLinePorts(printers, slots)) {
    std::string where;
    if (!options.Profile.empty()) {
      where = listed.Slot != 0 ? " slot " + std::to_string(listed.Slot)
                               : std::string(" not in the profile's slot table");
    }
    std::cout << EscapedControls(listed.Port) << ' ' << EscapedControls(listed.Instance) << where
              << '\n';
  }
  std::cout << std::flush;
  if (printers.empty())
    std::cerr << "tavrin-cli: no printer of this build's identifiers is present\n";
  return ExitOk;
}

Action AddLineCommand(CLI::App& app) {
  const FormCommand verb = AddFormCommand(
      app, "line",
      "A line station: configure every printer plugged in, once each and several at once, "
      "with the settings of a profile; or write such a profile from the form options",
      FormOptionSet::WithoutTime);
  auto options = std::make_shared<LineOptions>();
  CLI::App& command = *verb.Command;
  CLI::Option* write =
      command
          .add_option("--write-profile", options->WriteProfile,
                      "Write a profile with the form options given (and --slot) to FILE")
          ->type_name("FILE");
  command
      .add_option("--slot", options->Slots,
                  "For --write-profile: slot N is USB port PORT (repeatable)")
      ->type_name("N=PORT")
      ->needs(write);
  command
      .add_option("--folder", options->Folder,
                  "For --write-profile: the station folder (log, records, outbox), relative to "
                  "the profile's folder")
      ->type_name("DIR")
      ->needs(write);
  CLI::Option* run =
      command.add_option("--profile", options->Profile, "Run the station with the profile in FILE")
          ->type_name("FILE")
          ->excludes(write);
  AddDeviceRootOption(command, options->DeviceRoot);
  AddRecordsOptions(command, options->Records);
  command.add_flag("--json", options->Json, "One JSON object per event instead of a line of text")
      ->needs(run);
  command.add_option("--exit-after", options->ExitAfter, "Stop after N printers were configured")
      ->type_name("N")
      ->check(CLI::PositiveNumber.description(""))
      ->needs(run);
  command
      .add_flag("--list-ports", options->ListPorts,
                "Print every printer present with its USB port (and, with --profile, its slot), "
                "configure nothing and exit")
      ->excludes(write);
  AddServiceOptions(command, run, options->Service);
  return [options, values = verb.Options, &command]() {
    if (!options->WriteProfile.empty()) return WriteProfile(*options, *values);
    if (options->ListPorts) return ListPorts(*options);
    if (!options->Service.Remove.empty()) return LineService(options->Service, {});
    if (options->Profile.empty()) {
      PrintError("line: give --profile FILE to run a station, or --write-profile FILE");
      return ExitUsage;
    }
    // The form's options go into a profile; a run takes the profile's alone.
    ServiceRun service{options->Profile, {}, [options] { return RunLine(*options); }};
    for (const CLI::Option* option : command.get_options()) {
      const std::string& name = option->get_name();
      if (option->count() == 0 || name == "--profile" || IsServiceOption(*option)) continue;
      if (name != "--device-root" && name != "--records" && name != "--station" &&
          name != "--json" && name != "--exit-after" && name != "--lang") {
        PrintError(
            name +
            " goes into the profile (--write-profile); --profile takes the profile's settings");
        return ExitUsage;
      }
      // As given, for a service's command line.
      if (option->get_type_size() == 0) {
        service.Arguments.push_back(name);
      } else {
        for (const std::string& value : option->results()) {
          service.Arguments.insert(service.Arguments.end(), {name, value});
        }
      }
    }
    if (ServiceAsked(options->Service)) return LineService(options->Service, service);
    return service.Station();
  };
}

}  // namespace tavrin::cli
