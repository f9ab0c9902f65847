#pragma once
// The window's English for the fixed texts of the layers below the window, generated at
// build time from its translations (cmake/TavrinCliTexts.cmake), so that the twin speaks
// English without linking Qt.

#include <span>
#include <string_view>

namespace tavrin::cli {

struct EnglishText {
  std::string_view Source;   // the Chinese text as the sources spell it, UTF-8
  std::string_view English;  // %1, %2 ... where the source has them
};

// Sorted by Source, byte by byte.
std::span<const EnglishText> EnglishTexts();

}  // namespace tavrin::cli
