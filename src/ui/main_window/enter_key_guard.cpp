#include "ui/main_window/enter_key_guard.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace tavrin::ui {

EnterKeyGuard::EnterKeyGuard(QWidget* window, QWidget* folderField)
    : QObject(window), window_(window), folderField_(folderField) {}

void EnterKeyGuard::Install(QWidget* window, QWidget* folderField) {
  // On the application, not on each control: a focused button takes Enter itself, before
  // any filter of the window would see it.
  QCoreApplication::instance()->installEventFilter(new EnterKeyGuard(window, folderField));
}

bool EnterKeyGuard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || widget->window() != window_) return false;
  if (!key->isAutoRepeat() && widget != folderField_) return false;
  event->accept();
  return true;
}

}  // namespace tavrin::ui
