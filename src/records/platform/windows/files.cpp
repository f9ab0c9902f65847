/*
 * Identifies files by volume serial number and file index, and opens regular files for reading as
 * a C stream. OpenRegularFile checks the opened handle, not the path, then passes it on from
 * handle to descriptor to stream. Each step that succeeds takes over the closing, so a failure
 * closes only the latest owner.
 */
#include "records/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <system_error>

namespace tavrin::records {

namespace {

std::wstring Wide(const std::filesystem::path& path) { return path.wstring(); }

std::string LastErrorText() {
  return std::system_category().message(static_cast<int>(GetLastError()));
}

}  // namespace

// Directories have an identity here too: FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open
// them.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  // No access asked for: the identity of a file that another program holds open too.
  const HANDLE file =
      CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = GetFileInformationByHandle(file, &information) != 0;
  CloseHandle(file);
  if (!known) return std::nullopt;
  // The two halves make one 64-bit index: high 1 and low 2 give 0x100000002.
  return FileIdentity{
      information.dwVolumeSerialNumber,
      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

std::FILE* OpenRegularFile(const std::filesystem::path& path, std::string& error) {
  // Others may go on reading and writing the file, but without FILE_SHARE_DELETE they cannot
  // delete or rename it while it is open.
  const HANDLE file =
      CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = LastErrorText();
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = "not a regular file";
    CloseHandle(file);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    error = "cannot open";
    CloseHandle(file);
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "rb");
  if (stream == nullptr) {
    error = "cannot open";
    _close(fd);
  }
  return stream;
}

}  // namespace tavrin::records
