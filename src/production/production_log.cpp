#include "production/production_log.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <iterator>

#include "core/text.h"

namespace tavrin {

namespace {

// The line area of the log writer: a longer line is cut, as the conversion into it would.
constexpr std::size_t LineArea = 4096;

int Flag(bool value) { return value ? 1 : 0; }

// Mode names of the summary, in PrintMode order; the first and third are padded with two
// spaces so that the full-width colons line up in the message box.
constexpr std::array<const char*, PrintModeCount> SummaryModeNames = {"手持模式  ", "同步轮模式",
                                                                      "定速模式  "};

// The numbers as "%d" writes them, without a formatted print for each: every line of a
// log being imported is written again to be compared with itself.
std::u16string SpliceRowText(const SpliceRow& row, int first, int count) {
  std::u16string text;
  for (int column = first; column < first + count; ++column) {
    if (column != first) text += u' ';
    char digits[16];
    const auto written =
        std::to_chars(std::begin(digits), std::end(digits), row[static_cast<std::size_t>(column)]);
    text.append(std::begin(digits), written.ptr);
  }
  return text;
}

// " s0=", the key before the splice values of `mode`.
std::u16string SpliceKey(int mode) {
  static_assert(PrintModeCount <= 10, "one digit");
  return std::u16string(u" s") + static_cast<char16_t>(u'0' + mode) + u'=';
}

}  // namespace

std::u16string FormatLogLine(const ProductionRecord& record) {
  std::u16string line = FormatText(
      "[%s](%04d) pt=%s,sn=%s,sl=0x%x,dl=%s,cpt=%d,cct=%d", ToUtf8(record.SystemTime).c_str(),
      record.RunNumber, ToUtf8(record.ProductName).c_str(), ToUtf8(record.Serial).c_str(),
      record.LanguageMask, ToUtf8(record.DefaultLanguage).c_str(), Flag(record.ClearPrintCount),
      Flag(record.ClearChargeCount));
  if (record.SpliceAllowed) {
    for (int mode = 0; mode < PrintModeCount; ++mode) {
      line += SpliceKey(mode);
      line += SpliceRowText(record.Splice[static_cast<std::size_t>(mode)], 0, SpliceColumns);
    }
  }
  line += u"\r\n";
  return line;
}

std::u16string FormatSummary(const ProductionRecord& record) {
  std::u16string text = FormatText(
      "第%d次配置成功!\n\n机器型号 = %s\n序列号 = %s\n系统时间 = %s\n支持语言 = 0x%x\n"
      "默认语言 = %s\n清除打印次数 = %d\n清除充电次数 = %d",
      record.RunNumber, ToUtf8(record.ProductName).c_str(), ToUtf8(record.Serial).c_str(),
      ToUtf8(record.SystemTime).c_str(), record.LanguageMask,
      ToUtf8(record.DefaultLanguage).c_str(), Flag(record.ClearPrintCount),
      Flag(record.ClearChargeCount));
  if (record.SpliceAllowed) {
    for (int mode = 0; mode < PrintModeCount; ++mode) {
      const SpliceRow& row = record.Splice[static_cast<std::size_t>(mode)];
      text += FormatText("\n%s：垂直拼接参数 = ", SummaryModeNames[static_cast<std::size_t>(mode)]);
      text += SpliceRowText(row, 0, 4);
      text += u"\n从左到右拼接参数 = ";
      text += SpliceRowText(row, 4, 4);
      text += u"\n从右到左拼接参数 = ";
      text += SpliceRowText(row, 8, 4);
    }
  }
  return text;
}

namespace {

// Takes the text up to `end` from `rest`, and `end` itself; null when `end` is missing.
std::optional<std::u16string> TakeUntil(std::u16string_view& rest, std::u16string_view end) {
  const std::size_t at = rest.find(end);
  if (at == std::u16string_view::npos) return std::nullopt;
  std::u16string taken(rest.substr(0, at));
  rest.remove_prefix(at + end.size());
  return taken;
}

bool TakeFlag(std::u16string_view& rest, bool& flag) {
  if (rest.empty() || (rest[0] != u'0' && rest[0] != u'1')) return false;
  flag = rest[0] == u'1';
  rest.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<ProductionRecord> ParseLogLine(std::string_view bytes) {
  const std::u16string line = Widen(bytes);
  std::u16string_view rest = line;
  ProductionRecord record;
  if (rest.substr(0, 1) != u"[") return std::nullopt;
  rest.remove_prefix(1);
  const auto time = TakeUntil(rest, u"](");
  const auto number = TakeUntil(rest, u") pt=");
  const auto product = TakeUntil(rest, u",sn=");
  const auto serial = TakeUntil(rest, u",sl=0x");
  const auto mask = TakeUntil(rest, u",dl=");
  const auto language = TakeUntil(rest, u",cpt=");
  if (!time || !number || !product || !serial || !mask || !language) return std::nullopt;
  if (!TakeFlag(rest, record.ClearPrintCount) || rest.substr(0, 5) != u",cct=") return std::nullopt;
  rest.remove_prefix(5);
  if (!TakeFlag(rest, record.ClearChargeCount)) return std::nullopt;
  record.SystemTime = *time;
  record.RunNumber = TextToNumber(*number);
  record.ProductName = *product;
  record.Serial = *serial;
  const std::string maskText = ToUtf8(*mask);
  record.LanguageMask = static_cast<std::uint32_t>(std::strtoul(maskText.c_str(), nullptr, 16));
  record.DefaultLanguage = *language;
  record.DefaultLanguageIndex = -1;
  for (int row = 0; row < LanguageCount; ++row) {
    if (Widen(LanguageTable[static_cast<std::size_t>(row)].KeyWord) == *language) {
      record.DefaultLanguageIndex = row;
    }
  }
  if (!rest.empty()) {
    record.SpliceAllowed = true;
    for (int mode = 0; mode < PrintModeCount; ++mode) {
      const std::u16string key = SpliceKey(mode);
      if (rest.substr(0, key.size()) != key) return std::nullopt;
      rest.remove_prefix(key.size());
      for (int column = 0; column < SpliceColumns; ++column) {
        const std::size_t end = rest.find(u' ');
        record.Splice[static_cast<std::size_t>(mode)][static_cast<std::size_t>(column)] =
            TextToNumber(rest.substr(0, end));
        if (column + 1 < SpliceColumns) {
          if (end == std::u16string_view::npos) return std::nullopt;
          rest.remove_prefix(end + 1);
        } else {
          rest.remove_prefix(end == std::u16string_view::npos ? rest.size() : end);
        }
      }
    }
  }
  // Only a line that this program writes exactly so is taken: anything cut or changed is
  // not guessed at.
  if (LogLineBytes(FormatLogLine(record)) != std::string(bytes) + "\r\n") return std::nullopt;
  return record;
}

std::string LogLineBytes(std::u16string_view line) {
  std::string bytes = ToDeviceBytes(line);
  bytes.resize(std::min({bytes.find('\0'), bytes.size(), LineArea - 1}));
  return bytes;
}

}  // namespace tavrin
