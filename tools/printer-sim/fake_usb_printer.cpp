/*
 * Makes a pseudo-terminal look like a USB printer by building sysfs-like entries and a device node
 * under a chosen root. Create opens the terminal, sets raw mode and rights, and only then has
 * MakeEntries build the tree, with the node link last. What MakeEntries makes is noted in made_,
 * so that the destructor can take it away, also after a Create that failed halfway. DeviceTree
 * makes the common parent folders and later removes those that are empty.
 */
#include "fake_usb_printer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace tavrin::sim {

namespace {

namespace fs = std::filesystem;

// Changes ASCII letters only, whatever the locale: "0AF1" becomes "0af1".
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// False when the file cannot be opened, for one because its folder is missing, so the folders must
// be made first.
bool WriteAttribute(const fs::path& file, const std::string& value) {
  std::ofstream out(file, std::ios::trunc);
  out << value << '\n';
  return static_cast<bool>(out);
}

// On the slave itself: the link to it has no rights of its own. Before the link is made,
// so that a host that sees the node never finds it with other rights.
bool GiveRights(int slave, const char* name, const NodeRights& rights, std::string& error) {
  // An id of -1 tells fchown to leave that one as it is, so either can be set alone. With neither
  // given the call is skipped.
  if ((rights.Owner || rights.Group) &&
      ::fchown(slave, rights.Owner ? *rights.Owner : static_cast<uid_t>(-1),
               rights.Group ? *rights.Group : static_cast<gid_t>(-1)) != 0) {
    error =
        std::string("cannot change the owner or group of ") + name + ": " + std::strerror(errno);
    return false;
  }
  // Set after the owner, since a change of owner may clear special mode bits.
  if (rights.Mode && ::fchmod(slave, *rights.Mode) != 0) {
    error = std::string("cannot change the mode of ") + name + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<FakeUsbPrinter> FakeUsbPrinter::Create(const fs::path& deviceRoot,
                                                       const UsbIdentity& identity,
                                                       const NodeRights& rights,
                                                       std::string& error) {
  // Owned from the start, so every early return below runs the destructor, which closes what was
  // opened and removes the entries made so far.
  std::unique_ptr<FakeUsbPrinter> printer(new FakeUsbPrinter());
  printer->master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  // The slave cannot be opened until grantpt and unlockpt have succeeded on the master.
  if (printer->master_ < 0 || ::grantpt(printer->master_) != 0 ||
      ::unlockpt(printer->master_) != 0) {
    error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return nullptr;
  }
  char name[128];
  if (::ptsname_r(printer->master_, name, sizeof name) != 0) {
    error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
    return nullptr;
  }
  // This descriptor stays open as long as the printer. On Linux the master reports a hang-up once
  // the last open slave is closed, which would otherwise happen each time a host lets go of the
  // node.
  printer->slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios mode{};
  if (printer->slave_ < 0 || ::tcgetattr(printer->slave_, &mode) != 0) {
    error = std::string("cannot open ") + name + ": " + std::strerror(errno);
    return nullptr;
  }
  // A printer line carries bytes as they are: no echo, no line editing, no translation.
  ::cfmakeraw(&mode);
  if (::tcsetattr(printer->slave_, TCSANOW, &mode) != 0) {
    error = std::string("cannot set raw mode: ") + std::strerror(errno);
    return nullptr;
  }
  // The entries come last, when the line is already raw and has its rights.
  if (!GiveRights(printer->slave_, name, rights, error) ||
      !printer->MakeEntries(deviceRoot, identity, name, error)) {
    return nullptr;
  }
  return printer;
}

bool FakeUsbPrinter::MakeEntries(const fs::path& root, const UsbIdentity& identity,
                                 const std::string& slaveName, std::string& error) {
  // With Port 0 and UsbPort "1-2" the device folder is sys/bus/usb/devices/1-2, its interface
  // 1-2:1.0 inside that, and the class folder usbmisc/lp0 inside the interface.
  const std::string lp = "lp" + std::to_string(identity.Port);
  const std::string& deviceName = identity.UsbPort;
  const std::string interfaceName = deviceName + ":1.0";
  const fs::path devices = root / "sys/bus/usb/devices";
  const fs::path device = devices / deviceName;
  const fs::path interface = device / interfaceName;
  const fs::path classDevice = interface / "usbmisc" / lp;
  const fs::path classLink = root / "sys/class/usbmisc" / lp;
  const fs::path node = root / "dev/usb" / lp;

  std::error_code failure;
  // Checked before anything is created and before made_ has an entry, so a refusal here never
  // removes another simulator's files. A dangling link also counts as taken.
  for (const fs::path& taken : {device, classLink, node}) {
    if (fs::exists(fs::symlink_status(taken, failure))) {
      error = taken.string() + " already exists (another simulator on this port?)";
      return false;
    }
  }
  // Creating classDevice makes the device and interface folders on the way, which the attribute
  // files below need.
  for (const fs::path& folder : {classDevice, classLink.parent_path(), node.parent_path()}) {
    fs::create_directories(folder, failure);
    if (failure) {
      error = "cannot create " + folder.string() + ": " + failure.message();
      return false;
    }
  }
  // Noted before the attributes are written, so that a failure among them is cleaned up too.
  made_.push_back(device);  // the whole device folder goes in one removal
  const bool written =
      WriteAttribute(device / "idVendor", Lower(identity.VendorId)) &&
      WriteAttribute(device / "idProduct", Lower(identity.ProductId)) &&
      // A device without a serial number has no such attribute at all.
      (identity.Serial.empty() || WriteAttribute(device / "serial", identity.Serial)) &&
      WriteAttribute(device / "manufacturer", "Tavrin") &&
      WriteAttribute(device / "product", "Printer simulator") &&
      WriteAttribute(interface / "bInterfaceClass", "07") &&
      WriteAttribute(interface / "bInterfaceSubClass", "01") &&
      WriteAttribute(interface / "bInterfaceProtocol", "02") &&
      WriteAttribute(classDevice / "dev", "180:" + std::to_string(identity.Port));
  if (!written) {
    error = "cannot write the entries under " + device.string();
    return false;
  }
  // Relative links, as the kernel makes them, keep the tree usable wherever it is.
  fs::create_directory_symlink("../../../" + interfaceName, classDevice / "device", failure);
  // Each link is tried only if the one before succeeded, and is noted only once it exists, so
  // cleaning up touches nothing that was not made here.
  if (!failure) {
    // Read from the folder of the link, sys/class/usbmisc, "../../" leads up to sys and the rest
    // down to the class folder of the device.
    fs::create_directory_symlink(
        "../../bus/usb/devices/" + deviceName + "/" + interfaceName + "/usbmisc/" + lp, classLink,
        failure);
    if (!failure) made_.push_back(classLink);
  }
  if (!failure) {
    // Made last, so that a host that sees the node finds its sysfs entries complete.
    fs::create_symlink(slaveName, node, failure);
    if (!failure) made_.push_back(node);
  }
  if (failure) {
    error = "cannot create the links under " + root.string() + ": " + failure.message();
    return false;
  }
  node_ = node.string();
  return true;
}

void FakeUsbPrinter::RemoveEntries() {
  std::error_code ignored;
  // Newest first: the node goes before the entries that describe it. remove_all takes away a
  // symbolic link itself, not what it points to.
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) fs::remove_all(*it, ignored);
  // Emptied so that a second call removes nothing.
  made_.clear();
}

bool DeviceTree::Make(std::string& error) const {
  // Folders that exist already are no error, so a root that holds some of them can be used.
  for (const char* folder : {"sys/bus/usb/devices", "sys/class/usbmisc", "dev/usb"}) {
    std::error_code failure;
    fs::create_directories(root_ / folder, failure);
    if (failure) {
      error = "cannot create " + (root_ / folder).string() + ": " + failure.message();
      return false;
    }
  }
  return true;
}

DeviceTree::~DeviceTree() {
  std::error_code ignored;
  // Children stand before their parents, as a folder can go only when it is empty. Folders that
  // still hold something stay, and so does the root itself.
  for (const char* folder : {"dev/usb", "dev", "sys/class/usbmisc", "sys/class",
                             "sys/bus/usb/devices", "sys/bus/usb", "sys/bus", "sys"}) {
    fs::remove(root_ / folder, ignored);  // only removes an empty folder
  }
}

FakeUsbPrinter::~FakeUsbPrinter() {
  // The entries go before the descriptors are closed, so that no node is left pointing to a closed
  // line.
  RemoveEntries();
  // A Create that failed early is destroyed here too, so either descriptor may never have been
  // opened.
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

}  // namespace tavrin::sim
