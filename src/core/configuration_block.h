#pragma once
// The key=value text block that configures the printer, ended by one zero byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/catalogue.h"

namespace tavrin {

// The most a block may take, zero byte included: what one text frame can carry.
inline constexpr std::size_t MaxBlockLength = 965;

struct BlockInputs {
  std::u16string ProductName;
  std::u16string Serial;
  std::u16string SystemTime;  // "%04d-%02d-%02d %02d:%02d:%02d"
  std::uint32_t LanguageMask = 1;
  int DefaultLanguageIndex = 0;
  bool ClearPrintCount = true;
  bool ClearChargeCount = true;
  bool SpliceAllowed = false;
  SpliceTable Splice = DefaultSpliceTable();
};

struct ConfigurationBlock {
  std::vector<std::uint8_t> Bytes;  // the lines and the zero byte; empty when tooLong
  bool TooLong = false;             // the block would exceed MaxBlockLength
  std::size_t length() const { return Bytes.size(); }
};

// Key words of the set bits in ascending order joined by one space, or "All" for all 29.
std::u16string LanguageList(std::uint32_t mask);

ConfigurationBlock BuildConfigurationBlock(const BlockInputs& inputs);

}  // namespace tavrin
