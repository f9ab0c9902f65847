/*
 * Swallows input events bound for one window and its child widgets through an application-wide
 * event filter, which is in place exactly as long as the InputHold object lives. Painting, timers
 * and other event types pass, so the window stays live.
 */
#include "ui/main_window/input_hold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace tavrin::ui {

namespace {

bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::InputMethod:  // an input method's committed text
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

}  // namespace

InputHold::InputHold(QWidget* window) : window_(window) {
  QCoreApplication::instance()->installEventFilter(this);
}

InputHold::~InputHold() { QCoreApplication::instance()->removeEventFilter(this); }

bool InputHold::eventFilter(QObject* watched, QEvent* event) {
  // The widget check also makes the cast below valid.
  if (!IsInput(event->type()) || !watched->isWidgetType()) return false;
  const auto* widget = static_cast<QWidget*>(watched);
  // isAncestorOf stops at window boundaries, so a dialog parented to this window still gets its
  // input.
  return widget == window_ || window_->isAncestorOf(widget);
}

}  // namespace tavrin::ui
