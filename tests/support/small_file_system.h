#pragma once
// A disk that fills up: a tmpfs of a few blocks mounted on an empty folder, in a mount
// namespace of the test's own, so that the mount never outlives the test process even when
// it is killed, and programs the test starts afterwards see the same disk. Linux, as root
// (or with CAP_SYS_ADMIN); elsewhere the object says why it could not be had.

#include <cstddef>
#include <filesystem>
#include <string>

namespace tavrin::testing {

class SmallFileSystem {
 public:
  // Mounts `bytes` of tmpfs on `folder`, which must exist and be empty.
  SmallFileSystem(std::filesystem::path folder, std::size_t bytes);
  // Unmounts it; the folder stays, empty.
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  // Why it is not mounted, for the test's skip message.
  const std::string& reason() const { return reason_; }
  // One block of the file system: what a file takes at least, and the unit it grows by.
  std::size_t BlockSize() const;
  // Free blocks left.
  std::size_t FreeBlocks() const;

  // Takes every free block with a file of its own, so that the next write that needs a
  // block fails as on a full disk; true when the disk is then full.
  bool Fill();
  // Gives the blocks that Fill took back.
  void Free();

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace tavrin::testing
