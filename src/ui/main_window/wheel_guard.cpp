#include "ui/main_window/wheel_guard.h"

#include <QEvent>
#include <QWidget>

namespace tavrin::ui {

void WheelGuard::Install(QWidget* list) {
  // Clicking or tabbing gives the focus; the wheel alone does not.
  list->setFocusPolicy(Qt::StrongFocus);
  list->installEventFilter(new WheelGuard(list));
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto* list = qobject_cast<QWidget*>(watched);
    if (list != nullptr && !list->hasFocus()) {
      event->ignore();  // goes on to the window, which does nothing with it
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tavrin::ui
