#pragma once
// What the command line asks of the simulator, and the options of one printer, which a
// plug command of the control takes in the same words.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fake_usb_printer.h"
#include "printer_firmware.h"

namespace tavrin::sim {

struct PrinterOptions {
  std::string StateDir;  // empty: the simulator's state folder, or a folder in it by name
  std::string VendorId;  // four hexadecimal digits
  std::string ProductId;
  std::string Serial;  // empty: SIM<port>
  bool NoSerial = false;
  std::optional<std::uint32_t> Port;  // N of lpN; none: 0, or the lowest free one on a hub
  std::string UsbPort;                // the USB device's folder name; empty: 1-<port+1>
  std::vector<std::uint32_t> Refuse, ShortReply, SplitReply, Silent, Late;
  std::size_t ShortReplyBytes = 8;
  int LateMs = 1000;
  int FrameIdleMs = 400;
  long long StopAfterBytes = -1;

  Faults FaultsAsked() const;
};

// A printer given by name, with its options.
struct NamedPrinter {
  std::string Name;
  PrinterOptions Options;
};

// `control SOCKET WORDS...`: one command sent to a running simulator's control.
struct ControlRequest {
  std::string Socket;
  std::vector<std::string> Words;  // the command, one word each ("plug", "a", "--serial", "X")
  int TimeoutMs = 10000;
};

struct SimOptions {
  std::string DeviceRoot;
  std::string Gadget;
  std::string StateDir = "tavrin-printer-state";
  bool ExitOnStdinEof = false;
  bool Control = false;                   // DIR/control takes plug, unplug and list
  std::vector<NamedPrinter> Printers;     // --printer: plugged at the start on a hub
  PrinterOptions Single;                  // the one printer when neither of the two is asked for
  NodeRights Node;                        // of every dev/usb/lpN made under the device root
  std::optional<ControlRequest> Request;  // set: be the control's client, not a simulator

  // Several printers under the device root, named, rather than the one printer.
  bool IsHub() const { return Control || !Printers.empty(); }
};

// Nullopt when the simulator is to run with `options`; otherwise its exit code, having
// printed help, the version or what is wrong.
std::optional<int> ParseSimCommandLine(int argc, char** argv, SimOptions& options);

// "NAME [OPTIONS]" of a plug command or of --printer; false and a message in `error` when
// the name or an option is wrong.
bool ParseNamedPrinter(const std::string& text, NamedPrinter& printer, std::string& error);

// A printer's name: what the control calls it and its state folder's name.
bool IsPrinterName(const std::string& name);

// A USB device folder's name as the kernel makes it: the bus, '-', then the port chain
// joined by '.' ("1-1.3"), numbers without leading zeros.
bool IsUsbPortName(const std::string& name);

}  // namespace tavrin::sim
