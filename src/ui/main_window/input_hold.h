#pragma once
// Holds the operator's input off a window while a production run talks to the printer, as
// the run's one thread once did, without changing how the window looks: the controls stay
// as they are behind the summary instead of greying for every run. A box shown meanwhile
// is a window of its own and takes its input as usual.

#include <QObject>

class QWidget;

namespace tavrin::ui {

class InputHold final : public QObject {
 public:
  // From now until destruction no mouse, key or wheel input reaches `window` or its controls.
  explicit InputHold(QWidget* window);
  ~InputHold() override;
  InputHold(const InputHold&) = delete;
  InputHold& operator=(const InputHold&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
};

}  // namespace tavrin::ui
