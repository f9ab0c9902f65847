#include "production/line_ports.h"

#include <algorithm>

#include "core/text.h"

namespace tavrin {

std::vector<PortListing> ListLinePorts(const std::vector<Printer>& printers,
                                       const std::vector<LineSlot>& slots) {
  std::vector<PortListing> listed;
  listed.reserve(printers.size());
  for (const Printer& printer : printers) {
    PortListing entry{ToUtf8(printer.UsbPort), ToUtf8(printer.InstanceId)};
    const auto slot = std::find_if(slots.begin(), slots.end(),
                                   [&](const LineSlot& s) { return s.UsbPort == entry.Port; });
    if (slot != slots.end()) entry.Slot = slot->Number;
    listed.push_back(std::move(entry));
  }
  return listed;
}

}  // namespace tavrin
