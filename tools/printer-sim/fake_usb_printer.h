#pragma once
// The simulator as the kernel shows a USB printer: a pseudo-terminal in raw mode stands for
// the printer's line, and the sysfs entries and device node that usblp would create are
// made under a device root, so the unchanged Linux back end finds and opens it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::sim {

struct UsbIdentity {
  std::string VendorId;   // four hexadecimal digits
  std::string ProductId;  // four hexadecimal digits
  std::string Serial;
  std::uint32_t Port = 0;  // lp<port>
};

class FakeUsbPrinter {
 public:
  // nullptr and a message in `error` when the terminal or an entry cannot be made.
  static std::unique_ptr<FakeUsbPrinter> Create(const std::filesystem::path& deviceRoot,
                                                const UsbIdentity& identity, std::string& error);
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
  std::filesystem::path root_;
  std::string node_;
};

}  // namespace tavrin::sim
