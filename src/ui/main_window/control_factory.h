#pragma once
// Makes the widget for one entry of template 102 and puts it at the entry's place.

#include <QString>
#include <string_view>

#include "ui/main_window/control_table.h"
#include "ui/main_window/dialog_units.h"

class QWidget;

namespace tavrin::ui {

// The window's own texts and list entries in the window's language.
QString WindowText(std::string_view source);
QString WindowText(std::u16string_view source);

// The widget of the entry's kind with its text, at its place; a list gets the height of
// its closed part and shows as many entries open as the template's height holds.
QWidget* MakeControl(const ControlRow& entry, const DialogBaseUnits& units, QWidget* parent);

}  // namespace tavrin::ui
