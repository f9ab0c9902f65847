/*
 * Escapes before decoding, because fromStdString would replace invalid bytes.
 */
#include "ui/shared/shown_text.h"

#include "core/text.h"

namespace tavrin::ui {

QString ShownText(const std::string& utf8) { return QString::fromStdString(EscapedControls(utf8)); }

}  // namespace tavrin::ui
