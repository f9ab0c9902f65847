#include "core/configuration_block.h"

#include <array>

#include "core/text.h"

namespace tavrin {

std::u16string LanguageList(std::uint32_t mask) {
  if ((mask & AllLanguagesMask) == AllLanguagesMask) return u"All";
  std::u16string list;
  for (int row = 0; row < LanguageCount; ++row) {
    if ((mask & (1u << row)) == 0) continue;
    if (!list.empty()) list += u' ';
    list += Widen(LanguageTable[static_cast<std::size_t>(row)].KeyWord);
  }
  return list;
}

namespace {

// The block is assembled in a zero-filled working area; a line that would not fit marks
// the block too long instead of writing past it.
class BlockWriter {
 public:
  void Line(const std::u16string& line) {
    const std::string bytes = ToDeviceBytes(line);
    if (position_ + bytes.size() + 1 > MaxBlockLength) {
      tooLong_ = true;
      return;
    }
    for (char b : bytes) area_[position_++] = static_cast<std::uint8_t>(b);
  }

  ConfigurationBlock Finish() {
    ConfigurationBlock block;
    if (tooLong_) {
      block.TooLong = true;
      return block;
    }
    area_[position_++] = 0;
    block.Bytes.assign(area_.begin(), area_.begin() + static_cast<std::ptrdiff_t>(position_));
    return block;
  }

 private:
  std::array<std::uint8_t, 4096> area_{};
  std::size_t position_ = 0;
  bool tooLong_ = false;
};

std::string Utf8(const std::u16string& text) { return ToUtf8(text); }

}  // namespace

ConfigurationBlock BuildConfigurationBlock(const BlockInputs& in) {
  BlockWriter writer;
  writer.Line(FormatText("product name=%s\r\n", Utf8(in.ProductName).c_str()));
  writer.Line(FormatText("serial number=%s\r\n", Utf8(in.Serial).c_str()));
  writer.Line(FormatText("system time=%s\r\n", Utf8(in.SystemTime).c_str()));
  writer.Line(FormatText("language setting=%s\r\n", Utf8(LanguageList(in.LanguageMask)).c_str()));
  const auto& defaultRow = LanguageTable.at(static_cast<std::size_t>(in.DefaultLanguageIndex));
  writer.Line(FormatText("language default=%s\r\n", std::string(defaultRow.KeyWord).c_str()));
  if (in.ClearPrintCount) writer.Line(FormatText("printed times=%d\r\n", 0));
  if (in.ClearChargeCount) writer.Line(FormatText("battery charge times=%d\r\n", 0));
  if (in.SpliceAllowed) {
    // All three modes, whatever mode the window shows.
    for (int m = 0; m < PrintModeCount; ++m) {
      const SpliceRow& r = in.Splice[static_cast<std::size_t>(m)];
      writer.Line(FormatText("splice mode=%d\r\n", m));
      writer.Line(FormatText("splice vertical=%d %d %d %d\r\n", r[0], r[1], r[2], r[3]));
      writer.Line(FormatText("splice horizon l2r=%d %d %d %d\r\n", r[4], r[5], r[6], r[7]));
      writer.Line(FormatText("splice horizon r2l=%d %d %d %d\r\n", r[8], r[9], r[10], r[11]));
    }
  }
  return writer.Finish();
}

}  // namespace tavrin
