#pragma once
// Files that nobody may change, root included: the immutable attribute (Linux).

#include <filesystem>

namespace tavrin::testing {

// Sets or clears the attribute; false where the file system does not have it or the
// caller may not set it.
bool SetImmutable(const std::filesystem::path& path, bool on);

}  // namespace tavrin::testing
