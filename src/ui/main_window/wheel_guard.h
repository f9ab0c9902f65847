#pragma once
// Keeps a list from changing under a mouse wheel that merely passes over it. Qt's lists take
// the wheel without focus; a model list scrolled by accident would restart the serial counter
// and the next printer would get a serial already given to another.

#include <QObject>

namespace tavrin::ui {

class WheelGuard final : public QObject {
 public:
  using QObject::QObject;

  // Installs one guard on `list`; the list then takes the wheel only while it has the focus.
  static void Install(QWidget* list);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace tavrin::ui
