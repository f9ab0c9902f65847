#pragma once
// The commands of the control, carried out on the hub:
//   plug NAME [OPTIONS]   the printer's entries are in place when "ok" comes
//   unplug NAME           its entries are gone and its line hung up when "ok" comes
//   list                  the printers plugged now
// Each answer is zero or more "printer NAME lp=N usb-port=P serial=S vid=V pid=P node=PATH
// state-dir=PATH" lines, then "ok", or a single "error MESSAGE" line.

#include <string>

#include "printer_hub.h"

namespace tavrin::sim {

std::string AnswerControlCommand(PrinterHub& hub, const std::string& command);

}  // namespace tavrin::sim
