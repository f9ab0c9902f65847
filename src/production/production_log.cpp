#include "production/production_log.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "core/text.h"

namespace tavrin {

namespace {

// The line area of the log writer: a longer line is cut, as the conversion into it would.
constexpr std::size_t kLineArea = 4096;

int Flag(bool value) { return value ? 1 : 0; }

// Mode names of the summary, in PrintMode order; the first and third are padded with two
// spaces so that the full-width colons line up in the message box.
constexpr std::array<const char*, kPrintModeCount> kSummaryModeNames = {"手持模式  ", "同步轮模式",
                                                                        "定速模式  "};

std::u16string SpliceRowText(const SpliceRow& row, int first, int count) {
  std::u16string text;
  for (int column = first; column < first + count; ++column) {
    if (column != first) text += u' ';
    text += FormatText("%d", row[static_cast<std::size_t>(column)]);
  }
  return text;
}

}  // namespace

std::u16string FormatLogLine(const ProductionRecord& record) {
  std::u16string line = FormatText(
      "[%s](%04d) pt=%s,sn=%s,sl=0x%x,dl=%s,cpt=%d,cct=%d", ToUtf8(record.timeText).c_str(),
      record.runNumber, ToUtf8(record.productName).c_str(), ToUtf8(record.serial).c_str(),
      record.languageMask, ToUtf8(record.defaultLanguage).c_str(), Flag(record.clearPrintCount),
      Flag(record.clearChargeCount));
  if (record.spliceAllowed) {
    for (int mode = 0; mode < kPrintModeCount; ++mode) {
      line += FormatText(" s%d=", mode);
      line += SpliceRowText(record.splice[static_cast<std::size_t>(mode)], 0, kSpliceColumns);
    }
  }
  line += u"\r\n";
  return line;
}

std::u16string FormatSummary(const ProductionRecord& record) {
  std::u16string text = FormatText(
      "第%d次配置成功!\n\n机器型号 = %s\n序列号 = %s\n系统时间 = %s\n支持语言 = 0x%x\n"
      "默认语言 = %s\n清除打印次数 = %d\n清除充电次数 = %d",
      record.runNumber, ToUtf8(record.productName).c_str(), ToUtf8(record.serial).c_str(),
      ToUtf8(record.timeText).c_str(), record.languageMask, ToUtf8(record.defaultLanguage).c_str(),
      Flag(record.clearPrintCount), Flag(record.clearChargeCount));
  if (record.spliceAllowed) {
    for (int mode = 0; mode < kPrintModeCount; ++mode) {
      const SpliceRow& row = record.splice[static_cast<std::size_t>(mode)];
      text +=
          FormatText("\n%s：垂直拼接参数 = ", kSummaryModeNames[static_cast<std::size_t>(mode)]);
      text += SpliceRowText(row, 0, 4);
      text += u"\n从左到右拼接参数 = ";
      text += SpliceRowText(row, 4, 4);
      text += u"\n从右到左拼接参数 = ";
      text += SpliceRowText(row, 8, 4);
    }
  }
  return text;
}

std::string LogLineBytes(std::u16string_view line) {
  std::string bytes = ToDeviceBytes(line);
  bytes.resize(std::min({bytes.find('\0'), bytes.size(), kLineArea - 1}));
  return bytes;
}

}  // namespace tavrin
