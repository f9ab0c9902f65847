#include "console.h"

#include <windows.h>

#include <iostream>
#include <streambuf>
#include <string>

namespace tavrin::cli {
namespace {

// Hands the stream's UTF-8 text to the console as wide characters. Bytes written to a
// console are read in its code page, and the C runtime may split or translate them on the
// way; wide characters arrive as they are, whatever the console's code page.
class ConsoleBuffer final : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    pending_.append(text, static_cast<std::size_t>(count));
    return WriteComplete() ? count : 0;
  }

 private:
  // Writes every complete character; one cut at the end waits for the rest of its bytes.
  bool WriteComplete() {
    std::size_t end = pending_.size();
    for (std::size_t back = 1; back <= 3 && back <= pending_.size(); ++back) {
      const auto byte = static_cast<unsigned char>(pending_[pending_.size() - back]);
      if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      if (length > back) end -= back;
      break;
    }
    if (end == 0) return true;
    // Malformed bytes become U+FFFD rather than being dropped.
    const int size = static_cast<int>(end);
    const int wideSize = MultiByteToWideChar(CP_UTF8, 0, pending_.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideSize), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, pending_.data(), size, wide.data(), wideSize);
    pending_.erase(0, end);
    DWORD written = 0;
    return WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written,
                         nullptr) != 0;
  }

  HANDLE console_;
  std::string pending_;
};

// The stream's buffer when its handle is a console. The buffers are never freed: the
// streams are flushed once more after every static object has been destroyed.
void UseConsole(std::ostream& stream, DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    return;  // a file or a pipe takes the bytes as they are
  }
  stream.flush();
  stream.rdbuf(new ConsoleBuffer(handle));
}

}  // namespace

void PrepareConsole() {
  UseConsole(std::cout, STD_OUTPUT_HANDLE);
  UseConsole(std::cerr, STD_ERROR_HANDLE);
  UseConsole(std::clog, STD_ERROR_HANDLE);
}

}  // namespace tavrin::cli
