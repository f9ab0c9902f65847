#include "production/form_values.h"

#include <cctype>
#include <cstdio>
#include <string_view>

#include "core/catalogue.h"
#include "core/configuration_block.h"
#include "core/serial_rules.h"
#include "core/splice_fields.h"
#include "core/text.h"
#include "production/production_outcome.h"

namespace tavrin {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

std::vector<std::string_view> SplitCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t comma = text.find(',');
    parts.push_back(Trim(text.substr(0, comma)));
    if (comma == std::string_view::npos) return parts;
    text.remove_prefix(comma + 1);
  }
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::optional<int> FindModelRow(std::string_view name) {
  for (int row = 0; row < ModelCount; ++row) {
    if (EqualIgnoringCase(ModelName(row), name)) return row;
  }
  return std::nullopt;
}

std::optional<int> FindLanguageRow(std::string_view keyWord) {
  for (int row = 0; row < LanguageCount; ++row) {
    if (EqualIgnoringCase(LanguageTable[static_cast<std::size_t>(row)].KeyWord, keyWord)) {
      return row;
    }
  }
  return std::nullopt;
}

// The entries of a catalogue table, each as `name` gives it, separated by ", ".
template <class Table, class Name>
std::string JoinedNames(const Table& table, Name name) {
  std::string list;
  for (const auto& row : table) {
    if (!list.empty()) list += ", ";
    list += name(row);
  }
  return list;
}

std::string KnownLanguages() {
  return JoinedNames(LanguageTable,
                     [](const LanguageRow& row) { return std::string(row.KeyWord); });
}

// "Chinese (简体中文), English (英语), ...": each key word with the window's label.
}  // namespace

std::string LanguagesWithLabels() {
  return JoinedNames(LanguageTable, [](const LanguageRow& row) {
    return std::string(row.KeyWord) + " (" + ToUtf8(row.Label) + ")";
  });
}

std::string KnownModels() {
  return JoinedNames(ModelTable, [](const ModelRow& row) { return std::string(row.Name); });
}

namespace {

// An empty list is no language at all: the run refuses it, as the window does.
std::optional<std::uint32_t> LanguageMaskOf(std::string_view list, std::string& error) {
  if (EqualIgnoringCase(Trim(list), "All")) return AllLanguagesMask;
  if (Trim(list).empty()) return 0u;
  std::uint32_t mask = 0;
  for (std::string_view word : SplitCommas(list)) {
    const std::optional<int> row = FindLanguageRow(word);
    if (!row) {
      error = "--languages: unknown language \"" + std::string(word) +
              "\"; use All or key words separated by commas: " + KnownLanguages();
      return std::nullopt;
    }
    mask |= 1u << *row;
  }
  return mask;
}

// "M=V1,...,V12": M a print mode number, the twelve values as the splice fields take them.
bool ApplySpliceRow(ConfigurationForm& form, std::string_view row, std::string& error) {
  const std::size_t equals = row.find('=');
  const std::string_view mode = Trim(row.substr(0, equals));
  if (equals == std::string_view::npos || mode.size() != 1 || mode[0] < '0' ||
      mode[0] >= '0' + PrintModeCount) {
    error = "--splice-row \"" + std::string(row) +
            "\": expected M=V1,...,V12 with M the print mode 0, 1 or 2";
    return false;
  }
  const std::vector<std::string_view> values = SplitCommas(row.substr(equals + 1));
  if (values.size() != static_cast<std::size_t>(SpliceColumns)) {
    error = "--splice-row \"" + std::string(row) + "\": expected 12 values, got " +
            std::to_string(values.size());
    return false;
  }
  // Through the fields' own change handling, with the row's mode shown.
  const PrintMode shown = form.ShownPrintMode;
  form.ShownPrintMode = static_cast<PrintMode>(mode[0] - '0');
  for (int column = 0; column < SpliceColumns; ++column) {
    SpliceFieldChanged(form, column, FromUtf8(values[static_cast<std::size_t>(column)]));
  }
  form.ShownPrintMode = shown;
  return true;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : Days[month - 1];
}

}  // namespace

std::optional<LocalTime> ParseTimeText(const std::string& text) {
  static constexpr std::string_view Shape = "dddd-dd-dd dd:dd:dd";
  if (text.size() != Shape.size()) return std::nullopt;
  for (std::size_t i = 0; i < Shape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (Shape[i] == 'd' ? !digit : text[i] != Shape[i]) return std::nullopt;
  }
  LocalTime time;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &time.Year, &time.Month, &time.Day,
                  &time.Hour, &time.Minute, &time.Second) != 6) {
    return std::nullopt;
  }
  if (time.Year < 1 || time.Month < 1 || time.Month > 12 || time.Day < 1 ||
      time.Day > DaysInMonth(time.Year, time.Month) || time.Hour > 23 || time.Minute > 59 ||
      time.Second > 59) {
    return std::nullopt;
  }
  return time;
}

std::optional<ConfigurationForm> BuildForm(const FormValues& options, FormError& failure) {
  std::string error;
  // The key each refusal names, for a profile that says where the key is.
  auto refuse = [&](const char* key) {
    failure = {key, error};
    return std::nullopt;
  };
  LocalTime now = SystemClock().Now();
  if (options.Time) {
    const std::optional<LocalTime> given = ParseTimeText(*options.Time);
    if (!given) {
      error = "--time \"" + *options.Time +
              "\": expected a real date and time as \"YYYY-MM-DD HH:MM:SS\"";
      return refuse("time");
    }
    now = *given;
  }
  ConfigurationForm form = StartupForm(now, u"");

  const std::optional<int> model = FindModelRow(Trim(options.Model));
  if (!model) {
    error = "--model: unknown model \"" + options.Model + "\"; known models: " + KnownModels();
    return refuse("model");
  }
  form.ModelIndex = *model;
  if (options.PrivateLabelGiven && form.ModelIndex != PrivateLabelModelRow) {
    error = "--private-label applies only to --model ODM_CUSTOM";
    return refuse("private-label");
  }
  form.PrivateLabelIndex = options.PrivateLabel - 1;

  if (options.Serial) form.SerialText = FromUtf8(*options.Serial);
  form.SerialEdited = true;  // as typed: the run sends it unchanged

  const std::optional<std::uint32_t> mask = LanguageMaskOf(options.Languages, error);
  if (!mask) return refuse("languages");
  form.LanguageMask = *mask;
  const std::optional<int> defaultRow = FindLanguageRow(Trim(options.DefaultLanguage));
  if (!defaultRow) {
    error = "--default-language: unknown language \"" + options.DefaultLanguage +
            "\"; known key words: " + KnownLanguages();
    return refuse("default-language");
  }
  form.DefaultLanguageIndex = *defaultRow;
  // The window refuses these when the button is pressed; on a command line they are
  // mistakes in the call, found before anything else is looked at.
  if (form.LanguageMask == 0) {
    error = "--languages: no language given; use All or key words separated by commas (" +
            ToUtf8(production_messages::NoLanguage) + ")";
    return refuse("languages");
  }
  if ((form.LanguageMask & (1u << *defaultRow)) == 0) {
    std::string chosen = ToUtf8(LanguageList(form.LanguageMask));
    for (char& c : chosen) c = c == ' ' ? ',' : c;
    error = "--default-language: " +
            std::string(LanguageTable[static_cast<std::size_t>(*defaultRow)].KeyWord) +
            " is not one of --languages " + chosen + " (" +
            ToUtf8(production_messages::DefaultLanguage) + ")";
    return refuse("default-language");
  }

  form.ClearPrintCount = !options.KeepPrintCount;
  form.ClearChargeCount = !options.KeepChargeCount;
  form.SpliceAllowed = options.Splice;
  for (const std::string& row : options.SpliceRows) {
    if (!ApplySpliceRow(form, row, error)) return refuse("splice-row");
  }
  return form;
}

}  // namespace tavrin
