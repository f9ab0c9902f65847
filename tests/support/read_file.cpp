/*
 * Reads a regular file's bytes through a binary stream, and gives an empty string when the path
 * names something else.
 */
#include "support/read_file.h"

#include <fstream>
#include <iterator>

namespace tavrin::testing {

std::string ReadFile(const std::filesystem::path& path) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return {};
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tavrin::testing
