#pragma once
// Calls from a device exchange's worker thread carried over to the GUI thread, where the
// window's widgets live. Calls posted to one context run in the order they were made; a
// call made on the GUI thread itself runs at once.

#include <QObject>
#include <functional>

namespace tavrin::ui {

// Runs `call` on `context`'s thread and returns at once.
void PostToGui(QObject* context, std::function<void()> call);

// Runs `call` on `context`'s thread and returns when it has run, after every call posted
// before it. The GUI thread must be serving its events meanwhile.
void CallOnGui(QObject* context, const std::function<void()>& call);

}  // namespace tavrin::ui
