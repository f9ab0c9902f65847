// tavrin-cli frame: the configuration frame a production run would send for the given
// fields, as hexadecimal bytes, without touching any device.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>
#include <variant>

#include "commands.h"
#include "core/serial_rules.h"
#include "core/text.h"
#include "form_options.h"
#include "production/configuration_frame.h"

namespace tavrin::cli {

namespace {

constexpr std::size_t BytesPerLine = 16;

// "00000010  AC 00 11 00 ...  |....|": the offset in hexadecimal, up to 16 bytes, and the
// same bytes as ASCII with a dot for each byte that is not printable. False when standard
// output did not take the listing (a full disk, a closed pipe).
bool PrintHex(std::span<const std::uint8_t> bytes) {
  for (std::size_t offset = 0; offset < bytes.size(); offset += BytesPerLine) {
    const std::size_t end = std::min(bytes.size(), offset + BytesPerLine);
    std::printf("%08zX ", offset);
    for (std::size_t i = offset; i < end; ++i) std::printf(" %02X", bytes[i]);
    // A short last line keeps the ASCII column in place.
    for (std::size_t i = end; i < offset + BytesPerLine; ++i) std::printf("   ");
    std::printf("  |");
    for (std::size_t i = offset; i < end; ++i) {
      std::putchar(bytes[i] >= 0x20 && bytes[i] < 0x7F ? bytes[i] : '.');
    }
    std::printf("|\n");
  }
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

// The frame's bytes as they go to the printer, for xxd or a file.
bool WriteRaw(std::span<const std::uint8_t> bytes) {
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  return std::fflush(stdout) == 0 && written && std::ferror(stdout) == 0;
}

int Refuse(const std::u16string& message) {
  PrintError(message);
  return ExitRefused;
}

}  // namespace

Action AddFrameCommand(CLI::App& app) {
  const FormCommand verb = AddFormCommand(
      app, "frame",
      "Print the configuration frame a production run would send, as hexadecimal bytes "
      "(16 a line, offsets on the left, ASCII on the right), without touching any device",
      FormOptionSet::WithTime);
  const std::shared_ptr<bool> raw =
      AddSwitch(*verb.Command, "--raw",
                "Write the frame's bytes themselves to standard output instead of the "
                "listing (for xxd or a file)");

  return [options = verb.Options, raw]() {
    FormError mistake;
    const std::optional<ConfigurationForm> form = BuildForm(*options, mistake);
    if (!form) {
      PrintError(mistake.Message);
      return ExitUsage;
    }
    const SerialStepResult step =
        SerialStep({form->SerialText, form->ModelIndex, form->AutoIncrement, form->SerialEdited});
    if (const auto* refused = std::get_if<SerialRefused>(&step)) return Refuse(refused->Message);

    const ConfigurationFrameResult frame =
        BuildConfigurationFrame(*form, std::get<SerialAccepted>(step).Serial, form->DeviceTimeText);
    if (frame.Message != nullptr) return Refuse(frame.Message);
    if (!(*raw ? WriteRaw(frame.Frame.view()) : PrintHex(frame.Frame.view()))) {
      PrintError("the frame could not be written to standard output");
      return ExitFailed;
    }
    return ExitOk;
  };
}

}  // namespace tavrin::cli
