#pragma once
// The texts that the production and import runs (and the caption clock) hand the window,
// in the window's language. Those layers have no toolkit and speak Chinese only; here each
// line is looked up as it is (their fixed texts, marked where they define them) or matched
// against the shapes of the texts they build with values, and the matched shape's
// translation takes the line's values in. A line of no known text or shape, and every
// line while no English translation is installed, stays exactly as it came.

#include <QString>
#include <string_view>

namespace tavrin::ui {

// The translator's context of these texts.
inline constexpr char RunTextContext[] = "Messages";

QString Translated(const QString& text);
QString Translated(std::u16string_view text);

}  // namespace tavrin::ui
