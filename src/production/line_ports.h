#pragma once
// What a station would see before it starts: every printer present with its port, its
// instance and the slot the profile's table gives that port. Listing opens no printer, so
// nothing is sent.

#include <string>
#include <vector>

#include "device/device_locator.h"
#include "production/line_station.h"

namespace tavrin {

struct PortListing {
  std::string Port;      // UTF-8
  std::string Instance;  // UTF-8
  // The slot the table gives the port; 0 when the table does not list it (or there is no
  // table: the station then numbers the ports as they first show a printer).
  int Slot = 0;
};

std::vector<PortListing> ListLinePorts(const std::vector<Printer>& printers,
                                       const std::vector<LineSlot>& slots);

}  // namespace tavrin
