#pragma once
// A file's whole content as the tests compare it: bytes as they are, no line ends turned.

#include <filesystem>
#include <string>

namespace tavrin::testing {

// Empty when the file is missing or not a plain file.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace tavrin::testing
