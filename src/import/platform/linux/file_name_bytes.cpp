#include "import/platform/linux/file_name_bytes.h"

#include "core/text.h"

namespace tavrin::linux_names {

// The conversion the command line and the device link use as well (core/text.h): the
// escaped name's local path still opens the file, and its device path, not ASCII, has the
// transfer skip it as any other name outside ASCII.

std::u16string NameFromBytes(const std::string& bytes) { return FromFileSystemBytes(bytes); }

std::string PathBytes(std::u16string_view path) { return ToFileSystemBytes(path); }

}  // namespace tavrin::linux_names
