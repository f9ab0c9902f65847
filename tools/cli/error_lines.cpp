#include <cstdio>

#include "commands.h"
#include "core/text.h"
#include "language.h"

namespace tavrin::cli {

void PrintError(std::string_view text) {
  // In the chosen language, each line as its own text.
  const std::string spoken = Spoken(text);
  text = spoken;
  std::string lines;
  for (;;) {
    const std::size_t end = text.find('\n');
    lines += "tavrin-cli: ";
    lines += text.substr(0, end);
    lines += '\n';
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // One write, so that a console takes the whole message at once.
  std::fputs(lines.c_str(), stderr);
  std::fflush(stderr);
}

void PrintError(std::u16string_view text) { PrintError(ToUtf8(text)); }

void ReportOpenFailureOnStderr(const std::u16string& devicePath, const std::string& reason) {
  std::string line = "cannot open " + ToUtf8(devicePath);
  if (!reason.empty()) line += ": " + reason;
  PrintError(line);
}

}  // namespace tavrin::cli
