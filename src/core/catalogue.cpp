#include "core/catalogue.h"

#include "core/operator_text.h"

namespace tavrin {

// clang-format off
const std::array<ModelRow, ModelCount> ModelTable = {{
    {"K20", "E8"},
    {"K21", "E8"},
    {"K22", "E8"},
    {"K23", "E8"},
    {"K25", "E8"},
    {"K26", "E8"},
    {"K27", "E8"},
    {"K28", "E8"},
    {"K24", "E8"},  // after K28: the list is not in name order
    {"R7", "E8"},
    {"T31", "E8"},
    {"XT-J31", "E8"},
    {"R7MAX", "E8"},
    {"V31", "E8"},
    {"R9", "E8"},
    {"VORTA-DOT ZM", "E8"},
    {"KR-TV5513A", "E8"},
    {"KR-TV5513B", "E8"},
    {"W730", "E8"},
    {"ODM_CUSTOM", "E8"},  // private label: shown, never sent
}};

// The key words are the printer's own and are not uniform (Vietnam, Persia, Turkey, ...).
const std::array<LanguageRow, LanguageCount> LanguageTable = {{
    {u"简体中文", "Chinese"},
    {u"英语", "English"},
    {u"德语", "German"},
    {u"阿拉伯语", "Arabic"},
    {u"西班牙语", "Spanish"},
    {u"俄语", "Russian"},
    {u"日语", "Japanese"},
    {u"韩语", "Korean"},
    {u"意大利语", "Italian"},
    {u"葡萄牙语", "Portuguese"},
    {u"法语", "French"},
    {u"印地语", "Hindi"},
    {u"泰语", "Thai"},
    {u"越南语", "Vietnam"},
    {u"波斯语", "Persia"},
    {u"土耳其语", "Turkey"},
    {u"繁体中文", "Trachinese"},
    {u"印尼语", "Indonesian"},
    {u"斯洛文尼亚", "Slovenian"},
    {u"塞尔维亚", "Serbo_croatian"},
    {u"捷克语", "Czech"},
    {u"保加利亚语", "Bulgarian"},
    {u"罗马尼亚语", "Romanian"},
    {u"波兰语", "Polish"},
    {u"希腊语", "Greek"},
    {u"匈牙利语", "Hungarian"},
    {u"乌克兰语", "Ukrainian"},
    {u"斯洛伐克语", "Slovak"},
    {u"缅甸语", "Burmese"},
}};

// The list texts are the window's too.
const std::array<std::u16string_view, PrintModeCount> PrintModeTexts = {
    TAVRIN_TEXT("Window", "手持模式"), TAVRIN_TEXT("Window", "同步轮模式"),
    TAVRIN_TEXT("Window", "定速模式")};
// clang-format on

std::string_view ModelName(int row) { return ModelTable.at(static_cast<std::size_t>(row)).Name; }

std::string_view SerialPrefix(int row) {
  return ModelTable.at(static_cast<std::size_t>(row)).SerialPrefix;
}

SpliceTable DefaultSpliceTable() {
  // Right to left is left to right in reverse head order; the same row for every mode.
  constexpr SpliceRow Row = {0, 18, 18, 18, 0, 282, 568, 854, 854, 568, 282, 0};
  return SpliceTable{Row, Row, Row};
}

}  // namespace tavrin
