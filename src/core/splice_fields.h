#pragma once
// The working copy of the splice offsets: the window shows one mode's row at a time in
// twelve fields and writes every change of a field straight back.

#include <array>
#include <string>

#include "core/configuration_form.h"

namespace tavrin {

// The twelve decimal texts ("%d") of row `mode`, for fields 1007..1018 in column order.
std::array<std::u16string, SpliceColumns> SpliceRowTexts(const SpliceTable& table, PrintMode mode);

// Field 1007 + column changed to `text`: stores the converted number at the form's
// ShownPrintMode row. Writes nothing back.
void SpliceFieldChanged(ConfigurationForm& form, int column, std::u16string_view text);

}  // namespace tavrin
