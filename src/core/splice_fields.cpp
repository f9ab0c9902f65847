#include "core/splice_fields.h"

#include "core/text.h"

namespace tavrin {

std::array<std::u16string, SpliceColumns> SpliceRowTexts(const SpliceTable& table, PrintMode mode) {
  const SpliceRow& row = table.at(static_cast<std::size_t>(mode));
  std::array<std::u16string, SpliceColumns> texts;
  for (std::size_t c = 0; c < texts.size(); ++c) texts[c] = FormatText("%d", row[c]);
  return texts;
}

void SpliceFieldChanged(ConfigurationForm& form, int column, std::u16string_view text) {
  SpliceRow& row = form.Splice.at(static_cast<std::size_t>(form.ShownPrintMode));
  row.at(static_cast<std::size_t>(column)) = TextToNumber(text);
}

}  // namespace tavrin
