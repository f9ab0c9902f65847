#pragma once
// The simulator as the kernel shows a USB printer: a pseudo-terminal in raw mode stands for
// the printer's line, and the sysfs entries and device node that usblp would create are
// made under a device root, so the unchanged Linux back end finds and opens it.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::sim {

struct UsbIdentity {
  std::string VendorId;    // four hexadecimal digits
  std::string ProductId;   // four hexadecimal digits
  std::string Serial;      // empty: the device has none
  std::uint32_t Port = 0;  // lp<port>
  std::string UsbPort;     // the device's folder name ("1-1.3")
};

// Whose the node is, as a udev rule's OWNER, GROUP and MODE would make it: a service user
// in group lp opens a real printer's node, and so it can a simulated one. Unset: as the
// pseudo-terminal comes (its opener's, group tty).
struct NodeRights {
  std::optional<uid_t> Owner;
  std::optional<gid_t> Group;
  std::optional<mode_t> Mode;
};

// The folders under a device root that the entries of every printer go in: made at the
// start, so that a watch on them finds them in place, and removed at the end when nothing
// else is left in them.
class DeviceTree {
 public:
  explicit DeviceTree(std::filesystem::path root) : root_(std::move(root)) {}
  ~DeviceTree();
  DeviceTree(const DeviceTree&) = delete;
  DeviceTree& operator=(const DeviceTree&) = delete;

  // False with a message in `error` when a folder cannot be made.
  bool Make(std::string& error) const;

 private:
  std::filesystem::path root_;
};

class FakeUsbPrinter {
 public:
  // nullptr and a message in `error` when the terminal or an entry cannot be made.
  // The node is a link to the terminal's slave side, which gets `rights`.
  static std::unique_ptr<FakeUsbPrinter> Create(const std::filesystem::path& deviceRoot,
                                                const UsbIdentity& identity,
                                                const NodeRights& rights, std::string& error);
  // Unplugged: the entries go, then the line is hung up, so that a host holding the node
  // open sees its reads end and its writes fail, as on a printer pulled from its port.
  ~FakeUsbPrinter();
  FakeUsbPrinter(const FakeUsbPrinter&) = delete;
  FakeUsbPrinter& operator=(const FakeUsbPrinter&) = delete;

  // The printer's end of the line (the terminal's master side).
  int fd() const { return master_; }
  const std::string& nodePath() const { return node_; }

 private:
  FakeUsbPrinter() = default;
  bool MakeEntries(const std::filesystem::path& root, const UsbIdentity& identity,
                   const std::string& slaveName, std::string& error);
  void RemoveEntries();

  int master_ = -1;
  int slave_ = -1;  // held open so that the line stays up while no host has it open
  std::vector<std::filesystem::path> made_;  // entries to remove, most recent last
  std::string node_;
};

}  // namespace tavrin::sim
