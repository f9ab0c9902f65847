#include "sim_options.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>

#include "command_line.h"
#include "device/build_settings.h"

namespace tavrin::sim {

namespace {

std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

bool IsHexId(const std::string& text) {
  return text.size() == 4 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// A decimal number without a leading zero, at most three digits (a bus or a hub's port).
bool IsSmallNumber(const std::string& text) {
  return !text.empty() && text.size() <= 3 && text[0] != '0' &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// The options of one printer, on the command line and in a plug command alike.
void AddPrinterOptions(CLI::App& app, PrinterOptions& o) {
  if (o.VendorId.empty()) o.VendorId = Narrow(tavrin::build::VendorIdText);
  if (o.ProductId.empty()) o.ProductId = Narrow(tavrin::build::ProductIdText);
  app.add_option("--vid", o.VendorId, "USB vendor identifier")->capture_default_str();
  app.add_option("--pid", o.ProductId, "USB product identifier")->capture_default_str();
  auto* serialOption =
      app.add_option("--serial", o.Serial, "USB serial number (default SIM<port>)");
  app.add_flag("--no-serial", o.NoSerial, "Report no USB serial number (as many printers do)")
      ->excludes(serialOption);
  app.add_option_function<std::uint32_t>(
      "--port", [&o](const std::uint32_t& port) { o.Port = port; },
      "Port number N of /dev/usb/lpN (default 0; on a hub the lowest free one)");
  app.add_option("--usb-port", o.UsbPort,
                 "The USB device's folder name in sysfs, bus then port chain (default 1-<port+1>)");
  app.add_option("--refuse-frame", o.Refuse, "Answer frame K with Status 0");
  app.add_option("--short-reply-frame", o.ShortReply, "Answer frame K with too few bytes");
  app.add_option("--short-reply-bytes", o.ShortReplyBytes, "Bytes of a short reply (0 to 15)")
      ->capture_default_str();
  app.add_option("--split-reply-frame", o.SplitReply, "Answer frame K in two pieces of 8 bytes");
  app.add_option("--silent-frame", o.Silent, "Never answer frame K");
  app.add_option("--late-frame", o.Late, "Answer frame K late");
  app.add_option("--late-ms", o.LateMs, "Delay of a late answer in milliseconds")
      ->capture_default_str();
  app.add_option("--stop-after-bytes", o.StopAfterBytes, "Stop reading after N bytes");
  app.add_option("--frame-idle-ms", o.FrameIdleMs,
                 "A frame in progress is abandoned when the line is idle this long")
      ->capture_default_str();
}

// What the parser cannot check by itself; false with the reason.
bool CheckPrinterOptions(const PrinterOptions& o, std::string& error) {
  if (!IsHexId(o.VendorId) || !IsHexId(o.ProductId)) {
    error = "--vid and --pid take four hexadecimal digits";
    return false;
  }
  if (!o.UsbPort.empty() && !IsUsbPortName(o.UsbPort)) {
    error = "--usb-port takes a USB device folder's name, the bus then the port chain (1-1.3): " +
            o.UsbPort;
    return false;
  }
  return true;
}

// The control lists paths among fields split at blanks: on a hub they carry none.
bool HasBlank(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) <= ' ') return true;
  }
  return false;
}

// A control line is split at blanks and listed back so: a serial given there is one word.
bool IsListableSerial(const std::string& serial) {
  return !serial.empty() && !HasBlank(serial) &&
         serial.find_first_of("\"'\x7f") == std::string::npos;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "tavrin-printer-sim: %s\n", message.c_str());
  return tavrin::tools::ExitUsage;
}

// The size getpwnam_r and getgrnam_r ask for, with a fallback when the system names none.
std::size_t EntryBufferSize(int name) {
  const long size = ::sysconf(name);
  return size > 0 ? static_cast<std::size_t>(size) : 16384;
}

bool IsDecimal(const std::string& text) {
  return !text.empty() && text.size() <= 9 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// A user's name or number, as chown takes it.
std::optional<uid_t> UserId(const std::string& user) {
  if (IsDecimal(user)) return static_cast<uid_t>(std::stoul(user));
  std::vector<char> buffer(EntryBufferSize(_SC_GETPW_R_SIZE_MAX));
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::nullopt;
  }
  return found->pw_uid;
}

std::optional<gid_t> GroupId(const std::string& name) {
  if (IsDecimal(name)) return static_cast<gid_t>(std::stoul(name));
  std::vector<char> buffer(EntryBufferSize(_SC_GETGR_R_SIZE_MAX));
  group entry{};
  group* found = nullptr;
  if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::nullopt;
  }
  return found->gr_gid;
}

// Permission bits in octal, as chmod and a udev rule's MODE take them ("660", "0660").
std::optional<mode_t> OctalMode(const std::string& text) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("01234567") != std::string::npos) {
    return std::nullopt;
  }
  const unsigned long mode = std::stoul(text, nullptr, 8);
  if (mode > 0777) return std::nullopt;
  return static_cast<mode_t>(mode);
}

// The node options as text, checked once the whole command line is read.
struct NodeRightsText {
  std::string Owner, Group, Mode;
};

std::optional<int> ResolveNodeRights(const NodeRightsText& text, NodeRights& rights) {
  if (!text.Owner.empty() && !(rights.Owner = UserId(text.Owner))) {
    return UsageError("--node-owner: no user " + text.Owner + " on this system");
  }
  if (!text.Group.empty() && !(rights.Group = GroupId(text.Group))) {
    return UsageError("--node-group: no group " + text.Group + " on this system");
  }
  if (!text.Mode.empty() && !(rights.Mode = OctalMode(text.Mode))) {
    return UsageError("--node-mode takes permission bits in octal, 0 to 0777 (0660, say), not " +
                      text.Mode);
  }
  return std::nullopt;
}

// The checks that need the whole command line.
std::optional<int> CheckForm(const SimOptions& o, const CLI::App& printerGroup,
                             const NodeRightsText& node) {
  if (o.DeviceRoot.empty() && o.Gadget.empty()) {
    return UsageError("give --device-root DIR or --gadget NODE");
  }
  // A gadget's node is the system's, made before the simulator starts.
  if (!o.Gadget.empty() && !(node.Owner.empty() && node.Group.empty() && node.Mode.empty())) {
    return UsageError(
        "--node-owner, --node-group and --node-mode are for the nodes made under "
        "--device-root, not for --gadget");
  }
  std::string error;
  if (!o.IsHub()) {
    if (!CheckPrinterOptions(o.Single, error)) return UsageError(error);
    return std::nullopt;
  }
  if (o.DeviceRoot.empty()) return UsageError("--control and --printer need --device-root DIR");
  if (HasBlank(o.DeviceRoot) || HasBlank(o.StateDir)) {
    return UsageError("with --control or --printer, --device-root and --state-dir have no blanks");
  }
  // On a hub each printer has options of its own; shared ones here would be half a rule.
  if (printerGroup.count_all() > 0) {
    return UsageError(
        "with --control or --printer, give a printer's options inside --printer \"NAME "
        "[OPTIONS]\" or its plug command");
  }
  return std::nullopt;
}

// The words are sent joined by blanks, and the control splits its line at blanks.
std::optional<int> TakeRequest(const CLI::App& app, const CLI::App& printerGroup,
                               const CLI::App& control, ControlRequest request, SimOptions& o) {
  // Options of the simulator with `control` would be dropped unseen.
  std::size_t given = printerGroup.count_all();
  for (const CLI::Option* option : app.get_options()) given += option->count();
  if (given > 0) {
    return UsageError("control takes no simulator options before it");
  }
  request.Words = control.remaining();
  if (request.Words.empty()) {
    return UsageError("control SOCKET takes a command: plug NAME [OPTIONS], unplug NAME or list");
  }
  for (const std::string& word : request.Words) {
    if (word.empty() || HasBlank(word) || word.find_first_of("\"'\x7f") != std::string::npos) {
      return UsageError("each word of a control command is one word without blanks or quotes: '" +
                        word + "'");
    }
  }
  o.Request = std::move(request);
  return std::nullopt;
}

}  // namespace

Faults PrinterOptions::FaultsAsked() const {
  Faults faults;
  faults.Refuse.insert(Refuse.begin(), Refuse.end());
  faults.ShortReply.insert(ShortReply.begin(), ShortReply.end());
  faults.SplitReply.insert(SplitReply.begin(), SplitReply.end());
  faults.Silent.insert(Silent.begin(), Silent.end());
  faults.Late.insert(Late.begin(), Late.end());
  faults.ShortReplyBytes = ShortReplyBytes;
  faults.LateDelay = std::chrono::milliseconds(LateMs);
  return faults;
}

bool IsPrinterName(const std::string& name) {
  if (name.empty() || name.size() > 32 || name[0] == '.' || name[0] == '-') return false;
  return name.find_first_not_of(
             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
         std::string::npos;
}

bool IsUsbPortName(const std::string& name) {
  const std::size_t dash = name.find('-');
  if (dash == std::string::npos || !IsSmallNumber(name.substr(0, dash))) return false;
  std::size_t at = dash + 1;
  int depth = 0;
  for (;;) {
    const std::size_t dot = name.find('.', at);
    const std::string step = name.substr(at, dot == std::string::npos ? dot : dot - at);
    // USB has seven tiers, the root hub the first: a chain of six ports at most.
    if (!IsSmallNumber(step) || ++depth > 6) return false;
    if (dot == std::string::npos) return true;
    at = dot + 1;
  }
}

bool ParseNamedPrinter(const std::string& text, NamedPrinter& printer, std::string& error) {
  const std::size_t start = text.find_first_not_of(" \t");
  const std::size_t end = start == std::string::npos ? start : text.find_first_of(" \t", start);
  printer = NamedPrinter{};
  printer.Name = start == std::string::npos ? "" : text.substr(start, end - start);
  if (!IsPrinterName(printer.Name)) {
    error = "a printer's name is 1 to 32 letters, digits, '.', '_' or '-', not first '.' or '-'";
    return false;
  }
  CLI::App app{"A printer"};
  app.set_help_flag();
  PrinterOptions& o = printer.Options;
  app.add_option("--state-dir", o.StateDir, "Folder for what the printer received");
  AddPrinterOptions(app, o);
  try {
    app.parse(end == std::string::npos ? std::string() : text.substr(end), false);
  } catch (const CLI::ParseError& e) {
    error = e.what();
    return false;
  }
  if (!CheckPrinterOptions(o, error)) return false;
  if (HasBlank(o.StateDir)) {
    error = "a printer's --state-dir has no blanks";
    return false;
  }
  if (app.count("--serial") > 0 && !IsListableSerial(o.Serial)) {
    error = "a serial given here is one word without quotes or control characters";
    return false;
  }
  return true;
}

std::optional<int> ParseSimCommandLine(int argc, char** argv, SimOptions& o) {
  CLI::App app{"Plays a Tavrin printer on a pseudo-terminal or a USB printer gadget."};
  auto* root = app.add_option("--device-root", o.DeviceRoot,
                              "Folder under which sys/ and dev/ entries of a USB printer are made");
  auto* gadget = app.add_option("--gadget", o.Gadget,
                                "Play the printer on this existing node (e.g. /dev/g_printer0)");
  root->excludes(gadget);
  app.add_option("--state-dir", o.StateDir,
                 "Folder for what the printer received (on a hub, one folder per printer in it)")
      ->capture_default_str();
  app.add_flag("--exit-on-stdin-eof", o.ExitOnStdinEof, "Stop when standard input closes");
  app.add_flag("--control", o.Control,
               "Take plug, unplug and list commands on the socket DIR/control");
  NodeRightsText node;
  app.add_option("--node-owner", node.Owner,
                 "User (name or number) that owns every printer's node, as udev's OWNER");
  app.add_option("--node-group", node.Group,
                 "Group (name or number) of every printer's node, as udev's GROUP (lp, say)");
  app.add_option("--node-mode", node.Mode,
                 "Permission bits of every printer's node in octal, as udev's MODE (0660, say)");
  std::vector<std::string> printers;
  // One argument per --printer: its options are inside it.
  app.add_option("--printer", printers,
                 "A printer under the device root, \"NAME [OPTIONS]\" as a plug command takes it")
      ->allow_extra_args(false);
  CLI::App* single = app.add_option_group("Printer", "The printer (or, on a hub, each printer)");
  AddPrinterOptions(*single, o.Single);
  ControlRequest request;
  CLI::App* control = app.add_subcommand(
      "control", "Send one command to a running simulator's control and print its answer");
  control->add_option("SOCKET", request.Socket, "The control socket, DIR/control")->required();
  control->footer(
      "The command follows SOCKET: plug NAME [PRINTER OPTIONS], unplug NAME or list.\n"
      "Exit 0 on ok, 1 on the simulator's refusal, 3 when the control cannot be reached or\n"
      "gives no whole answer in time.");
  control
      ->add_option("--timeout-ms", request.TimeoutMs,
                   "Give up when no whole answer has come within this many milliseconds")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600000));
  // The words after SOCKET are the command's, printer options included: passed on unread.
  control->prefix_command();
  tavrin::tools::AddVersionFlag(app, "tavrin-printer-sim");
  if (const std::optional<int> done = tavrin::tools::ParseCommandLine(app, argc, argv)) {
    return done;
  }
  if (control->parsed()) return TakeRequest(app, *single, *control, std::move(request), o);
  for (const std::string& text : printers) {
    NamedPrinter printer;
    std::string error;
    if (!ParseNamedPrinter(text, printer, error)) {
      error.insert(0, "--printer " + text + ": ");
      return UsageError(error);
    }
    o.Printers.push_back(std::move(printer));
  }
  if (const std::optional<int> done = CheckForm(o, *single, node)) return done;
  return ResolveNodeRights(node, o.Node);
}

}  // namespace tavrin::sim
