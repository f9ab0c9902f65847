#pragma once
// The line station as a service of the system's service manager: on Windows registered with
// the service control manager and run under it (--install-service, --service,
// --remove-service); elsewhere the options are refused (on Linux a systemd unit runs the
// station as it is).

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace tavrin::cli {

struct ServiceOptions {
  std::string Run;      // --service NAME: run under the service control manager as NAME
  std::string Install;  // --install-service NAME
  std::string Remove;   // --remove-service NAME
};

// Adds the options to `line`, shown in --help only where this system runs them.
// `profile` is --profile: --service and --install-service need it.
void AddServiceOptions(CLI::App& line, CLI::Option* profile, ServiceOptions& options);

bool ServiceAsked(const ServiceOptions& options);
// By the option's names: one hidden from --help has no name to show.
inline bool IsServiceOption(const CLI::Option& option) {
  return option.check_name("--service") || option.check_name("--install-service") ||
         option.check_name("--remove-service");
}

struct ServiceRun {
  std::string Profile;
  // The run's other options as given ("--records", "X", "--json", ...), for the service's
  // command line.
  std::vector<std::string> Arguments;
  // The station itself, run in the profile's folder; returns the exit code.
  std::function<int()> Station;
};

// Does what the options ask; the exit code.
int LineService(const ServiceOptions& options, const ServiceRun& run);

// The service's own log in the station folder: "TavrinLine-NAME.log".
std::string ServiceLogName(const std::string& name);

// Why the profile cannot be run (its file, line and key, as a run would say); empty when
// it can. Registering a service checks it first, as a start would.
std::string ProfileRefusal(const std::string& profile);

}  // namespace tavrin::cli
