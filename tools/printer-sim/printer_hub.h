#pragma once
// The printers played at once, each under its name: on a device root each has a
// pseudo-terminal, its lpN node and its USB device folder, plugged and unplugged while the
// others go on.

#include <poll.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "played_printer.h"
#include "sim_options.h"

namespace tavrin::sim {

class PrinterHub {
 public:
  // A printer whose options name no state folder keeps its records in `stateBase`/NAME;
  // every node under the device root gets `nodeRights`.
  PrinterHub(std::filesystem::path deviceRoot, std::filesystem::path stateBase,
             NodeRights nodeRights = {});

  // Makes the printer's state folder, terminal and entries; false with the reason when
  // the name, its port or its USB port is taken or something cannot be made. None of its
  // entries are left then (a state folder made stays, as it does after an unplug).
  bool Plug(const NamedPrinter& printer, std::string& error);
  // Removes the printer's entries and hangs its line up.
  bool Unplug(const std::string& name, std::string& error);
  // A printer on an existing node instead of the device root.
  bool PlugOnNode(const NamedPrinter& printer, const std::string& node, std::string& error);

  // One line per plugged printer, by name:
  // "NAME lp=N usb-port=P serial=S vid=V pid=P node=PATH state-dir=PATH".
  std::vector<std::string> Describe() const;
  std::string Describe(const std::string& name) const;

  // For the serving loop: one item per printer appended to `items`, in Serve's order.
  void Prepare(std::vector<pollfd>& items);
  void Serve(std::span<const pollfd> items);
  int MsToNext() const;

 private:
  struct Plugged {
    UsbIdentity Identity;
    std::filesystem::path StateDir;
    std::unique_ptr<PlayedPrinter> Printer;
  };
  bool Admit(const NamedPrinter& printer, Plugged& plugged, std::string& error) const;
  // Admits `printer` and plugs what `play` makes of it.
  bool Add(const NamedPrinter& printer, std::string& error,
           const std::function<std::unique_ptr<PlayedPrinter>(const Plugged&)>& play);
  std::uint32_t LowestFreePort() const;
  static std::string Describe(const std::string& name, const Plugged& plugged);

  std::filesystem::path deviceRoot_;
  std::filesystem::path stateBase_;
  NodeRights nodeRights_;
  std::map<std::string, Plugged> plugged_;
};

// Playing that the options ask for, with the records in `stateDir`.
Playing PlayingAsked(const PrinterOptions& options, std::filesystem::path stateDir);

}  // namespace tavrin::sim
