#pragma once
// Keeps Enter from giving a button's command where it must not, since each press of the
// first button configures a printer and uses up a serial: in the folder field, where Enter
// only ends typing a path, and in the repeats of a held key (a stuck key, a scanner that
// holds it), so that one press is one run. A box on screen is a window of its own: a press
// there goes to the box and only closes it.

#include <QObject>

class QWidget;

namespace tavrin::ui {

class EnterKeyGuard final : public QObject {
 public:
  // Installs one guard for `window`, which sees every key press before the control of the
  // window that it goes to; it goes with the window.
  static void Install(QWidget* window, QWidget* folderField);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  EnterKeyGuard(QWidget* window, QWidget* folderField);

  QWidget* window_;
  QWidget* folderField_;
};

}  // namespace tavrin::ui
