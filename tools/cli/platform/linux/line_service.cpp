// No service control manager here: the options are taken (hidden from --help) only to be
// refused with where to look instead; the systemd unit tavrin-line@NAME runs
// `tavrin-cli line` as it is.

#include "line_service.h"

#include "commands.h"

namespace tavrin::cli {

void AddServiceOptions(CLI::App& line, CLI::Option* /*profile*/, ServiceOptions& options) {
  for (auto [name, value] :
       {std::pair{"--service", &options.Run}, std::pair{"--install-service", &options.Install},
        std::pair{"--remove-service", &options.Remove}}) {
    line.add_option(name, *value)->type_name("NAME")->group("");
  }
}

int LineService(const ServiceOptions& options, const ServiceRun& /*run*/) {
  const char* name = !options.Run.empty()       ? "--service"
                     : !options.Install.empty() ? "--install-service"
                                                : "--remove-service";
  PrintError(std::string(name) +
             ": Windows services only; on Linux the systemd unit tavrin-line@NAME runs "
             "`tavrin-cli line --profile FILE` (docs/line-station.md)");
  return ExitUsage;
}

}  // namespace tavrin::cli
