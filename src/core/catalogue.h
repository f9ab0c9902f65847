#pragma once
// The fixed catalogue: printer models, serial prefixes, languages, print modes and the
// default splice offsets. Each is one table of rows; rows are addressed by the position
// the operator chose in the matching list of the window.

#include <array>
#include <cstdint>
#include <string_view>

namespace tavrin {

inline constexpr int ModelCount = 20;
inline constexpr int PrivateLabelModelRow = 19;  // "ODM_CUSTOM"
inline constexpr int PrivateLabelCount = 498;    // entries K1..K498
inline constexpr int LanguageCount = 29;
inline constexpr std::uint32_t AllLanguagesMask = 0x1FFFFFFFu;
inline constexpr int PrintModeCount = 3;
inline constexpr int SpliceColumns = 12;

struct ModelRow {
  std::string_view Name;          // ASCII; shown in list 1000 and sent as product name
  std::string_view SerialPrefix;  // the SerialPrefixTable entry of the same row
};

// ModelTable and SerialPrefixTable side by side: same row numbers.
extern const std::array<ModelRow, ModelCount> ModelTable;

std::string_view ModelName(int row);
std::string_view SerialPrefix(int row);

struct LanguageRow {
  std::u16string_view Label;  // the row's check box and default-language list entry
  std::string_view KeyWord;   // ASCII word sent to the printer
};

extern const std::array<LanguageRow, LanguageCount> LanguageTable;

enum class PrintMode : int { Handheld = 0, SyncWheel = 1, FixedSpeed = 2 };

// List texts of list 1020, indexed by the PrintMode value.
extern const std::array<std::u16string_view, PrintModeCount> PrintModeTexts;

// Per print mode twelve offsets: vertical heads 1-4, left-to-right heads 1-4,
// right-to-left heads 1-4.
using SpliceRow = std::array<std::int32_t, SpliceColumns>;
using SpliceTable = std::array<SpliceRow, PrintModeCount>;

// A copy of the default table; the defaults themselves never change.
SpliceTable DefaultSpliceTable();

}  // namespace tavrin
