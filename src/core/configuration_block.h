#pragma once
// The key=value text block that configures the printer, ended by one zero byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/catalogue.h"

namespace tavrin {

// The most a block may take, zero byte included: what one text frame can carry.
inline constexpr std::size_t kMaxBlockLength = 965;

struct BlockInputs {
  std::u16string productName;
  std::u16string serial;
  std::u16string systemTime;  // "%04d-%02d-%02d %02d:%02d:%02d"
  std::uint32_t languageMask = 1;
  int defaultLanguageIndex = 0;
  bool clearPrintCount = true;
  bool clearChargeCount = true;
  bool spliceAllowed = false;
  SpliceTable splice = DefaultSpliceTable();
};

struct ConfigurationBlock {
  std::vector<std::uint8_t> bytes;  // the lines and the zero byte; empty when tooLong
  bool tooLong = false;             // the block would exceed kMaxBlockLength
  std::size_t length() const { return bytes.size(); }
};

// Key words of the set bits in ascending order joined by one space, or "All" for all 29.
std::u16string LanguageList(std::uint32_t mask);

ConfigurationBlock BuildConfigurationBlock(const BlockInputs& inputs);

}  // namespace tavrin
