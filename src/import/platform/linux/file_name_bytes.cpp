#include "import/platform/linux/file_name_bytes.h"

#include "core/text.h"

namespace tavrin::linux_names {

namespace {

// The escaped name's local path still opens the file, and its device path, not ASCII, has
// the transfer skip it as any other name outside ASCII.
constexpr char16_t kByteEscape = 0xDC00;

bool IsEscapedByte(std::u16string_view text, std::size_t at) {
  const char16_t unit = text[at];
  const bool afterHighSurrogate = at > 0 && text[at - 1] >= 0xD800 && text[at - 1] <= 0xDBFF;
  return unit >= kByteEscape + 0x80 && unit <= kByteEscape + 0xFF && !afterHighSurrogate;
}

}  // namespace

std::u16string NameFromBytes(const std::string& bytes) {
  std::u16string name = FromUtf8(bytes);
  if (ToUtf8(name) == bytes) return name;
  name.clear();
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    name.push_back(static_cast<char16_t>(byte < 0x80 ? byte : kByteEscape + byte));
  }
  return name;
}

std::string PathBytes(std::u16string_view path) {
  std::string bytes;
  std::size_t text = 0;  // start of the part not yet converted
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (!IsEscapedByte(path, i)) continue;
    bytes += ToUtf8(path.substr(text, i - text));
    bytes.push_back(static_cast<char>(path[i] - kByteEscape));
    text = i + 1;
  }
  return bytes + ToUtf8(path.substr(text));
}

}  // namespace tavrin::linux_names
