#include "device/device_locator.h"

#include <cstdio>
#include <optional>
#include <utility>

namespace tavrin {

namespace {

constexpr std::size_t MaxDevicePath = 259;
constexpr std::u16string_view Dot4 = u"#dot4#";

char16_t FoldCase(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c; }

// Whole texts, letter case not significant.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// The (up to) four characters after the first `prefix`, searched with case significant.
std::optional<std::u16string_view> DigitsAfter(std::u16string_view id, std::u16string_view prefix) {
  const std::size_t at = id.find(prefix);
  if (at == std::u16string_view::npos) return std::nullopt;
  return id.substr(at + prefix.size(), 4);
}

// The parameters key is named after the path with every backslash turned into '#'; a dot4
// interface is recognised by that form.
bool IsDot4(std::u16string devicePath) {
  for (char16_t& c : devicePath) {
    if (c == u'\\') c = u'#';
  }
  return devicePath.find(Dot4) != std::u16string::npos;
}

std::optional<std::u16string> ReadDevicePath(PrinterInterfaceSet& set, int handle) {
  std::optional<std::u16string> path = set.DevicePath(handle);
  if (path && path->size() > MaxDevicePath) path->resize(MaxDevicePath);
  return path;
}

}  // namespace

std::u16string PortName(std::uint32_t portNumber) {
  char text[16];
  std::snprintf(text, sizeof text, "USB%03u", static_cast<unsigned>(portNumber));
  std::u16string name;
  for (const char* p = text; *p != '\0'; ++p) name.push_back(static_cast<char16_t>(*p));
  return name;
}

namespace {

// True when the instance identifier carries the given identifiers: "VID_" and "PID_" found
// with letter case significant, their four digits compared without.
bool CarriesIdentifiers(std::u16string_view id, std::u16string_view vendorIdText,
                        std::u16string_view productIdText) {
  const auto vendor = DigitsAfter(id, u"VID_");
  if (!vendor) return false;
  const auto product = DigitsAfter(id, u"PID_");
  if (!product) return false;
  return EqualNoCase(*vendor, vendorIdText) && EqualNoCase(*product, productIdText);
}

// The port name of the first printer interface of the device at `position`, or an empty
// text when it cannot serve. `debug` gets the interface's device path when given.
std::u16string DevicePortName(PrinterInterfaceSet& set, int position, LocatorPlatform* debug) {
  const PrinterInterfaceSet::InterfaceResult first = set.DeviceInterface(position, 0);
  if (first.Status != PrinterInterfaceSet::InterfaceStatus::Ok) return {};
  const std::optional<std::u16string> path = ReadDevicePath(set, first.Handle);
  if (!path) return {};
  if (debug != nullptr) debug->DebugOutput(*path);
  if (!set.SelectInterface(*path)) return {};
  if (IsDot4(*path)) return {};
  const std::optional<std::uint32_t> port = set.PortNumber();
  if (!port) return {};
  return PortName(*port);
}

// The device path of the interface of the set with that port name, or an empty path.
std::u16string PathOfPort(PrinterInterfaceSet& set, std::u16string_view portName) {
  for (int position = 0;; ++position) {
    const PrinterInterfaceSet::InterfaceResult item = set.SetInterface(position);
    if (item.Status == PrinterInterfaceSet::InterfaceStatus::NoMoreItems) return {};
    if (item.Status == PrinterInterfaceSet::InterfaceStatus::Failed) continue;
    const std::optional<std::u16string> path = ReadDevicePath(set, item.Handle);
    if (!path) return {};
    // Unlike FindPortName, the dot4 test comes before the key is opened.
    if (IsDot4(*path)) continue;
    if (!set.SelectInterface(*path)) continue;
    const std::optional<std::uint32_t> port = set.PortNumber();
    if (!port) continue;
    if (EqualNoCase(PortName(*port), portName)) return *path;
  }
}

}  // namespace

std::optional<Printer> DeviceLocator::FindPortName(std::u16string_view vendorIdText,
                                                   std::u16string_view productIdText) {
  std::unique_ptr<PrinterInterfaceSet> set = platform_.PresentPrinterInterfaces();
  if (!set) return std::nullopt;
  for (int position = 0; position < MaxDevices; ++position) {
    const std::optional<std::u16string> id = set->DeviceInstanceId(position);
    if (!id) return std::nullopt;
    if (!CarriesIdentifiers(*id, vendorIdText, productIdText)) continue;
    // The first matching device decides, even when a later one could serve.
    std::u16string portName = DevicePortName(*set, position, &platform_);
    if (portName.empty()) return std::nullopt;
    Printer found;
    found.InstanceId = *id;
    found.PortName = std::move(portName);
    return found;
  }
  return std::nullopt;
}

std::u16string DeviceLocator::FindDevicePath(std::u16string_view portName) {
  std::unique_ptr<PrinterInterfaceSet> set = platform_.PresentPrinterInterfaces();
  if (!set) return {};
  return PathOfPort(*set, portName);
}

std::vector<Printer> DeviceLocator::ListPrinters(std::u16string_view vendorIdText,
                                                 std::u16string_view productIdText) {
  std::vector<Printer> printers;
  std::unique_ptr<PrinterInterfaceSet> set = platform_.PresentPrinterInterfaces();
  if (!set) return printers;
  for (int position = 0; position < MaxDevices; ++position) {
    const std::optional<std::u16string> id = set->DeviceInstanceId(position);
    if (!id) break;
    if (!CarriesIdentifiers(*id, vendorIdText, productIdText)) continue;
    // A device that cannot serve is passed over: the others still can.
    std::u16string portName = DevicePortName(*set, position, nullptr);
    if (portName.empty()) continue;
    Printer printer;
    printer.InstanceId = *id;
    printer.UsbPort = set->DeviceUsbPort(position).value_or(std::u16string());
    printer.Problem = set->DeviceProblem(position).value_or(std::u16string());
    printer.DevicePath = PathOfPort(*set, portName);
    printer.PortName = std::move(portName);
    printers.push_back(std::move(printer));
  }
  return printers;
}

}  // namespace tavrin
