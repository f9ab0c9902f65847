#include "printer_hub.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace tavrin::sim {

namespace fs = std::filesystem;

Playing PlayingAsked(const PrinterOptions& options, fs::path stateDir) {
  Playing playing;
  playing.StateDir = std::move(stateDir);
  playing.FaultsAsked = options.FaultsAsked();
  playing.FrameIdle = std::chrono::milliseconds(options.FrameIdleMs);
  playing.StopAfterBytes = options.StopAfterBytes;
  return playing;
}

namespace {

bool MakeStateDir(const fs::path& stateDir, std::string& error) {
  std::error_code failure;
  fs::create_directories(stateDir / "fs", failure);
  if (failure) error = "cannot create " + stateDir.string() + ": " + failure.message();
  return !failure;
}

}  // namespace

PrinterHub::PrinterHub(fs::path deviceRoot, fs::path stateBase, NodeRights nodeRights)
    : deviceRoot_(std::move(deviceRoot)),
      stateBase_(std::move(stateBase)),
      nodeRights_(nodeRights) {}

std::uint32_t PrinterHub::LowestFreePort() const {
  std::set<std::uint32_t> taken;
  for (const auto& [name, plugged] : plugged_) taken.insert(plugged.Identity.Port);
  std::uint32_t port = 0;
  while (taken.count(port) != 0) ++port;
  return port;
}

// Settles the printer's port, USB port, serial and state folder, refusing what another
// printer holds. Two printers may carry the same serial, as two real ones can.
bool PrinterHub::Admit(const NamedPrinter& printer, Plugged& plugged, std::string& error) const {
  const PrinterOptions& o = printer.Options;
  if (plugged_.count(printer.Name) != 0) {
    error = printer.Name + " is plugged already";
    return false;
  }
  UsbIdentity& id = plugged.Identity;
  id.Port = o.Port ? *o.Port : LowestFreePort();
  id.UsbPort = o.UsbPort.empty() ? "1-" + std::to_string(std::uint64_t{id.Port} + 1) : o.UsbPort;
  for (const auto& [name, other] : plugged_) {
    if (other.Identity.Port == id.Port) {
      error = "lp" + std::to_string(id.Port) + " is taken by " + name;
      return false;
    }
    if (other.Identity.UsbPort == id.UsbPort) {
      error = "USB port " + id.UsbPort + " is taken by " + name;
      return false;
    }
  }
  id.Serial = o.NoSerial         ? std::string()
              : o.Serial.empty() ? "SIM" + std::to_string(id.Port)
                                 : o.Serial;
  id.VendorId = o.VendorId;
  id.ProductId = o.ProductId;
  plugged.StateDir = o.StateDir.empty() ? stateBase_ / printer.Name : fs::path(o.StateDir);
  return true;
}

bool PrinterHub::Add(const NamedPrinter& printer, std::string& error,
                     const std::function<std::unique_ptr<PlayedPrinter>(const Plugged&)>& play) {
  Plugged plugged;
  if (!Admit(printer, plugged, error) || !MakeStateDir(plugged.StateDir, error)) return false;
  plugged.Printer = play(plugged);
  if (!plugged.Printer) return false;
  plugged_.emplace(printer.Name, std::move(plugged));
  return true;
}

bool PrinterHub::Plug(const NamedPrinter& printer, std::string& error) {
  return Add(printer, error, [&](const Plugged& plugged) {
    return PlayedPrinter::OnPseudoTerminal(deviceRoot_, plugged.Identity, nodeRights_,
                                           PlayingAsked(printer.Options, plugged.StateDir), error);
  });
}

bool PrinterHub::PlugOnNode(const NamedPrinter& printer, const std::string& node,
                            std::string& error) {
  return Add(printer, error, [&](const Plugged& plugged) {
    return PlayedPrinter::OnNode(node, PlayingAsked(printer.Options, plugged.StateDir), error);
  });
}

bool PrinterHub::Unplug(const std::string& name, std::string& error) {
  if (plugged_.erase(name) == 0) {
    error = name + " is not plugged";
    return false;
  }
  return true;
}

std::string PrinterHub::Describe(const std::string& name, const Plugged& plugged) {
  const UsbIdentity& id = plugged.Identity;
  return name + " lp=" + std::to_string(id.Port) + " usb-port=" + id.UsbPort +
         " serial=" + id.Serial + " vid=" + id.VendorId + " pid=" + id.ProductId +
         " node=" + plugged.Printer->nodePath() + " state-dir=" + plugged.StateDir.string();
}

std::string PrinterHub::Describe(const std::string& name) const {
  const auto at = plugged_.find(name);
  return at == plugged_.end() ? std::string() : Describe(name, at->second);
}

std::vector<std::string> PrinterHub::Describe() const {
  std::vector<std::string> lines;
  for (const auto& [name, plugged] : plugged_) lines.push_back(Describe(name, plugged));
  return lines;
}

void PrinterHub::Prepare(std::vector<pollfd>& items) {
  for (auto& [name, plugged] : plugged_) items.push_back(plugged.Printer->Prepare());
}

void PrinterHub::Serve(std::span<const pollfd> items) {
  std::size_t at = 0;
  for (auto& [name, plugged] : plugged_) {
    if (at < items.size() && items[at].fd >= 0) plugged.Printer->Serve(items[at].revents);
    ++at;
  }
}

int PrinterHub::MsToNext() const {
  int next = -1;
  for (const auto& [name, plugged] : plugged_) {
    const int ms = plugged.Printer->MsToNext();
    if (ms >= 0 && (next < 0 || ms < next)) next = ms;
  }
  return next;
}

}  // namespace tavrin::sim
