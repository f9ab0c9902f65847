#include "console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tavrin::cli {
namespace {

UINT outputCodePageBefore = 0;

// The console outlives the program: give it back the code page it had.
void RestoreCodePage() { SetConsoleOutputCP(outputCodePageBefore); }

bool IsConsole(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// The console reads each write on its own: a character cut between two writes comes out
// as two wrong ones, and an unbuffered stream writes byte by byte. A buffer far larger
// than any message keeps every message in one write; the program flushes where it must.
void WriteWhole(std::FILE* stream) {
  // In text mode the C runtime would take the bytes for the locale's code page and
  // translate them; in binary mode they reach the console as they are. The console takes
  // a bare line feed as a new line too.
  _setmode(_fileno(stream), _O_BINARY);
  std::setvbuf(stream, nullptr, _IOFBF, 64 * 1024);
}

}  // namespace

void PrepareConsole() {
  const bool output = IsConsole(STD_OUTPUT_HANDLE);
  const bool error = IsConsole(STD_ERROR_HANDLE);
  // Output to a file or a pipe goes out as the UTF-8 it is already.
  if (!output && !error) return;
  if (output) WriteWhole(stdout);
  if (error) WriteWhole(stderr);
  const UINT before = GetConsoleOutputCP();
  if (before != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    outputCodePageBefore = before;
    std::atexit(RestoreCodePage);
  }
}

bool ErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

// No SIGPIPE here: a write to a pipe whose reader has gone fails (ERROR_NO_DATA).
void IgnoreBrokenPipe() {}

OutputWrite WriteStandardOutput(std::string_view bytes) {
  const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return OutputWrite::Failed;
  while (!bytes.empty()) {
    // One call for a whole line, so that a console never sees a character cut in two.
    const auto asked =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
    DWORD wrote = 0;
    if (!WriteFile(handle, bytes.data(), asked, &wrote, nullptr)) {
      const DWORD error = GetLastError();
      return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ? OutputWrite::Closed
                                                                  : OutputWrite::Failed;
    }
    if (wrote == 0) return OutputWrite::Failed;
    bytes.remove_prefix(wrote);
  }
  return OutputWrite::Written;
}

}  // namespace tavrin::cli
