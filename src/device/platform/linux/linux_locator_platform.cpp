// The Linux side of the locator: the kernel's usblp driver lists each USB printer interface
// as /sys/class/usbmisc/lpN with the node /dev/usb/lpN. The instance identifier is composed
// in the form Windows uses, so the matching logic runs unchanged.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "core/text.h"
#include "device/device_link.h"

namespace tavrin {

namespace {

namespace fs = std::filesystem;

struct LinuxInterface {
  std::uint32_t Port = 0;     // N of lpN
  std::u16string DevicePath;  // <root>/dev/usb/lpN
};

struct LinuxDevice {
  std::string FolderName;  // "1-1"
  std::u16string InstanceId;
  bool SerialTooLong = false;              // its serial could not be read whole
  std::vector<LinuxInterface> Interfaces;  // by port number
};

// Attributes are a line or two; anything longer is not one the kernel made.
constexpr std::size_t MaxAttribute = 4096;

// The first line of a sysfs attribute, or nullopt when it cannot be read. Only a regular
// file is read, non-blocking and at most MaxAttribute bytes, so that a named pipe or a
// huge file under a hostile device root cannot hold the run up; `tooLong`, when given, is
// set when the file holds more than that.
std::optional<std::string> ReadAttribute(const fs::path& file, bool* tooLong = nullptr) {
  int fd = -1;
  do {
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::string text;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    char buffer[MaxAttribute + 1];
    std::size_t got = 0;
    while (got < sizeof buffer) {
      const ssize_t part = ::read(fd, buffer + got, sizeof buffer - got);
      if (part < 0 && errno == EINTR) continue;
      if (part <= 0) break;
      got += static_cast<std::size_t>(part);
    }
    if (got > 0 && got <= MaxAttribute) text.assign(buffer, got);
    if (got > MaxAttribute && tooLong != nullptr) *tooLong = true;
  }
  ::close(fd);
  if (text.empty()) return std::nullopt;
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// A USB identifier as the kernel writes it: four hexadecimal digits.
bool IsUsbId(const std::string& text) {
  return text.size() == 4 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// "lp" followed by decimal digits only.
std::optional<std::uint32_t> LpNumber(const std::string& name) {
  if (name.size() < 3 || name.size() > 11 || name.compare(0, 2, "lp") != 0) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 2; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    value = value * 10 + std::uint64_t(name[i] - '0');
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// The printer interface folder behind a usbmisc entry: the kernel's entry is a class device
// whose "device" link names the interface; an entry that links straight to the interface
// folder is taken as well.
std::optional<fs::path> InterfaceFolder(const fs::path& entry) {
  std::error_code error;
  fs::path folder = fs::canonical(entry / "device", error);
  if (error) folder = fs::canonical(entry, error);
  if (error) return std::nullopt;
  return folder;
}

std::vector<LinuxDevice> ScanPrinters(const fs::path& root) {
  std::map<std::string, LinuxDevice> byFolder;  // keyed by the device folder's path: sorted
  std::error_code error;
  fs::directory_iterator it(root / "sys/class/usbmisc", error);
  if (error) return {};
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    const std::optional<std::uint32_t> port = LpNumber(name);
    if (!port) continue;
    const std::optional<fs::path> interfaceFolder = InterfaceFolder(entry.path());
    if (!interfaceFolder) continue;
    const std::optional<std::string> interfaceClass =
        ReadAttribute(*interfaceFolder / "bInterfaceClass");
    if (!interfaceClass || *interfaceClass != "07") continue;
    const fs::path deviceFolder = interfaceFolder->parent_path();
    const std::optional<std::string> vendor = ReadAttribute(deviceFolder / "idVendor");
    const std::optional<std::string> product = ReadAttribute(deviceFolder / "idProduct");
    // Anything else could carry a text that the pattern search takes for the identifiers.
    if (!vendor || !product || !IsUsbId(*vendor) || !IsUsbId(*product)) continue;

    LinuxDevice& device = byFolder[deviceFolder.string()];
    if (device.FolderName.empty()) {
      device.FolderName = deviceFolder.filename().string();
      const std::optional<std::string> serial =
          ReadAttribute(deviceFolder / "serial", &device.SerialTooLong);
      const std::string tail = (serial && !serial->empty()) ? *serial : device.FolderName;
      // The serial's bytes escaped, so that two printers whose serials differ only in
      // bytes that are not UTF-8 stay two wherever the identifier goes.
      device.InstanceId = FromFileSystemBytes("USB\\VID_" + *vendor + "&PID_" + *product + "\\") +
                          EscapedDeviceBytes(tail);
    }
    device.Interfaces.push_back(LinuxInterface{
        *port, FromFileSystemBytes((root / "dev/usb" / name).lexically_normal().string())});
  }

  std::vector<LinuxDevice> devices;
  for (auto& [folder, device] : byFolder) {
    std::sort(device.Interfaces.begin(), device.Interfaces.end(),
              [](const LinuxInterface& a, const LinuxInterface& b) { return a.Port < b.Port; });
    devices.push_back(std::move(device));
  }
  return devices;
}

class LinuxPrinterInterfaceSet final : public PrinterInterfaceSet {
 public:
  explicit LinuxPrinterInterfaceSet(std::vector<LinuxDevice> devices)
      : devices_(std::move(devices)) {
    for (const LinuxDevice& device : devices_) {
      for (const LinuxInterface& item : device.Interfaces) all_.push_back(&item);
    }
    std::sort(all_.begin(), all_.end(),
              [](const LinuxInterface* a, const LinuxInterface* b) { return a->Port < b->Port; });
  }

  std::optional<std::u16string> DeviceInstanceId(int position) override {
    if (position < 0 || position >= static_cast<int>(devices_.size())) return std::nullopt;
    return devices_[static_cast<std::size_t>(position)].InstanceId;
  }

  // The USB device's folder in sysfs is named after its place: bus, then the port chain.
  std::optional<std::u16string> DeviceUsbPort(int position) override {
    if (position < 0 || position >= static_cast<int>(devices_.size())) return std::nullopt;
    return FromFileSystemBytes(devices_[static_cast<std::size_t>(position)].FolderName);
  }

  std::optional<std::u16string> DeviceProblem(int position) override {
    if (position < 0 || position >= static_cast<int>(devices_.size())) return std::nullopt;
    if (!devices_[static_cast<std::size_t>(position)].SerialTooLong) return std::nullopt;
    return FromUtf8("its USB serial is longer than " + std::to_string(MaxAttribute) +
                    " bytes: it cannot be told from another printer");
  }

  InterfaceResult DeviceInterface(int devicePosition, int position) override {
    if (devicePosition < 0 || devicePosition >= static_cast<int>(devices_.size())) {
      return {InterfaceStatus::Failed, -1};
    }
    const auto& items = devices_[static_cast<std::size_t>(devicePosition)].Interfaces;
    if (position < 0 || position >= static_cast<int>(items.size()))
      return {InterfaceStatus::NoMoreItems, -1};
    return {InterfaceStatus::Ok, HandleOf(&items[static_cast<std::size_t>(position)])};
  }

  InterfaceResult SetInterface(int position) override {
    if (position < 0 || position >= static_cast<int>(all_.size()))
      return {InterfaceStatus::NoMoreItems, -1};
    return {InterfaceStatus::Ok, position};
  }

  std::optional<std::u16string> DevicePath(int handle) override {
    if (handle < 0 || handle >= static_cast<int>(all_.size())) return std::nullopt;
    return all_[static_cast<std::size_t>(handle)]->DevicePath;
  }

  // An interface's port number is N of its node lpN.
  bool SelectInterface(const std::u16string& devicePath) override {
    selected_.reset();
    for (const LinuxInterface* item : all_) {
      if (item->DevicePath == devicePath) {
        selected_ = item->Port;
        return true;
      }
    }
    return false;
  }

  std::optional<std::uint32_t> PortNumber() override { return selected_; }

 private:
  int HandleOf(const LinuxInterface* item) const {
    const auto at = std::find(all_.begin(), all_.end(), item);
    return static_cast<int>(at - all_.begin());
  }

  std::vector<LinuxDevice> devices_;
  std::vector<const LinuxInterface*> all_;  // every interface of the set, by port number
  std::optional<std::uint32_t> selected_;
};

class LinuxLocatorPlatform final : public LocatorPlatform {
 public:
  explicit LinuxLocatorPlatform(const std::string& deviceRoot)
      : root_(deviceRoot.empty() ? fs::path("/") : fs::path(deviceRoot)),
        debug_(std::getenv("TAVRIN_DEBUG") != nullptr) {}

  std::unique_ptr<PrinterInterfaceSet> PresentPrinterInterfaces() override {
    return std::make_unique<LinuxPrinterInterfaceSet>(ScanPrinters(root_));
  }

  // Quiet unless TAVRIN_DEBUG is set: the debug output is for the developer, not the
  // operator's terminal.
  void DebugOutput(const std::u16string& text) override {
    if (!debug_) return;
    std::fprintf(stderr, "tavrin: %s\n", ToFileSystemBytes(text).c_str());
  }

 private:
  fs::path root_;
  bool debug_;
};

// A USB device folder's name: bus, '-', then port numbers joined by '.' ("1-3.2").
bool IsPortPlace(std::u16string_view text) {
  const std::size_t dash = text.find(u'-');
  if (dash == 0 || dash == std::u16string_view::npos || dash + 1 == text.size()) return false;
  bool digitBefore = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= u'0' && c <= u'9') {
      digitBefore = true;
    } else if ((i == dash || (i > dash && c == u'.')) && digitBefore) {
      digitBefore = false;
    } else {
      return false;
    }
  }
  return digitBefore;
}

}  // namespace

// ScanPrinters puts the device's serial attribute after the last backslash, or the device
// folder's name (its port) when it has none.
bool InstanceIdNamesDevice(std::u16string_view instanceId) {
  const std::size_t slash = instanceId.rfind(u'\\');
  if (slash == std::u16string_view::npos || slash + 1 >= instanceId.size()) return false;
  return !IsPortPlace(instanceId.substr(slash + 1));
}

std::unique_ptr<LocatorPlatform> MakeLocatorPlatform(const DeviceLinkSettings& settings) {
  return std::make_unique<LinuxLocatorPlatform>(settings.DeviceRoot);
}

}  // namespace tavrin
