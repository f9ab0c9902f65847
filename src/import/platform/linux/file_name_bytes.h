#pragma once
// File names on Linux are bytes and not always UTF-8; the import's texts are UTF-16. These
// turn one into the other so that every name read from a folder opens the same file again.

#include <string>
#include <string_view>

namespace tavrin::linux_names {

// A name that does not decode keeps each byte of 0x80 and above as the lone code unit
// 0xDC00 + byte, which no decoded text holds.
std::u16string NameFromBytes(const std::string& bytes);

// The bytes of a path formed from such names: escaped bytes as they were, the rest UTF-8.
std::string PathBytes(std::u16string_view path);

}  // namespace tavrin::linux_names
