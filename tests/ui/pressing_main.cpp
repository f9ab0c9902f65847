// tavrin as its main() starts it, with one press of button 1 once the main window shows: the
// real program's start, close requests and exit code, with a run in progress to close on.
// The offscreen platform takes no input from outside, so the press is made here.

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "ui/app/tavrin_app.h"
#include "ui/main_window/control_table.h"
#include "ui/main_window/tavrin_dlg.h"

int main(int argc, char** argv) {
  tavrin::ui::StartOptions options;
  if (const std::optional<int> done = tavrin::ui::ParseStartOptions(argc, argv, options)) {
    return *done;
  }
  CTavrinApp app(argc, argv);
  QTimer presser;
  QObject::connect(&presser, &QTimer::timeout, &app, [&presser] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* window = qobject_cast<CTavrinDlg*>(widget);
      if (window == nullptr || !window->isVisible()) continue;
      presser.stop();
      std::fprintf(stderr, "pressing button 1\n");
      // Returns once the run has ended, as a press does.
      window->ControlAs<QPushButton>(tavrin::ui::id::Produce)->click();
      return;
    }
  });
  presser.start(20);
  return app.InitInstance(options);
}
