/*
 * Builds what the serving loop runs on, either one printer on a gadget node or printers under a
 * device root. Under a root the folders come first, then the printers, then the control if asked
 * for. A step that fails returns nullptr, and the half-built Presentation takes down what it holds
 * as it is destroyed.
 */
#include "presentation.h"

namespace tavrin::sim {

namespace {

// The single forms keep their records in the state folder itself, on port 0 by default.
NamedPrinter SinglePrinter(const SimOptions& options) {
  NamedPrinter printer{SinglePrinterName, options.Single};
  printer.Options.StateDir = options.StateDir;
  // Only a port left unset becomes 0; one that was given stays.
  if (!printer.Options.Port) printer.Options.Port = 0;
  return printer;
}

std::unique_ptr<Presentation> OnNode(const SimOptions& options, std::string& error) {
  auto presentation = std::make_unique<Presentation>(Presentation{nullptr, {{}, {}}, nullptr});
  if (!presentation->Hub.PlugOnNode(SinglePrinter(options), options.Gadget, error)) return nullptr;
  return presentation;
}

std::unique_ptr<Presentation> UnderDeviceRoot(const SimOptions& options, std::string& error) {
  auto presentation = std::make_unique<Presentation>(
      Presentation{std::make_unique<DeviceTree>(options.DeviceRoot),
                   PrinterHub(options.DeviceRoot, options.StateDir, options.Node), nullptr});
  if (!presentation->Tree->Make(error)) return nullptr;
  if (!options.IsHub()) {
    // The explicit move is needed, since a conditional expression does not move a local by itself
    // and a unique_ptr cannot be copied.
    return presentation->Hub.Plug(SinglePrinter(options), error) ? std::move(presentation)
                                                                 : nullptr;
  }
  for (const NamedPrinter& printer : options.Printers) {
    if (!presentation->Hub.Plug(printer, error)) {
      error.insert(0, printer.Name + ": ");
      return nullptr;
    }
  }
  // Opened last, so no client can reach the control before the printers named at the start are
  // plugged.
  if (options.Control) {
    presentation->Control =
        ControlSocket::Listen(std::filesystem::path(options.DeviceRoot) / "control", error);
    if (!presentation->Control) return nullptr;
  }
  return presentation;
}

}  // namespace

std::unique_ptr<Presentation> SetUpPresentation(const SimOptions& options, std::string& error) {
  return options.Gadget.empty() ? UnderDeviceRoot(options, error) : OnNode(options, error);
}

}  // namespace tavrin::sim
