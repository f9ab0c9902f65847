#pragma once
// How the simulator shows itself: one printer on a gadget node, one printer under a device
// root, or a hub of named printers under a device root with its control.

#include <memory>
#include <string>

#include "control_socket.h"
#include "fake_usb_printer.h"
#include "printer_hub.h"
#include "sim_options.h"

namespace tavrin::sim {

// The one printer of the single forms, as the control would call it.
inline constexpr char SinglePrinterName[] = "printer";

struct Presentation {
  // Members go in reverse: the control first, then the printers, then their folders.
  std::unique_ptr<DeviceTree> Tree;  // none on a gadget node
  PrinterHub Hub;
  std::unique_ptr<ControlSocket> Control;  // only when asked for
};

// Everything in place for the serving loop; nullptr and the reason in `error` otherwise,
// with whatever was made removed again.
std::unique_ptr<Presentation> SetUpPresentation(const SimOptions& options, std::string& error);

}  // namespace tavrin::sim
