#pragma once
// The application object: prepares the toolkit, runs the main window modally and ends the
// program when it closes.

#include <QApplication>

#include "ui/app/start_options.h"

namespace tavrin::ui {
// The toolkit's side of start-up, before the window: restart registration where the system has it,
// the dialog font for message boxes too, and the name of the toolkit's per-user settings.
void PrepareToolkit(QApplication& app);
inline constexpr char SettingsName[] = "应用程序向导生成的本地应用程序";
}  // namespace tavrin::ui

// CTavrinApp and InitInstance: named after the dialog program the window reproduces.
class CTavrinApp final : public QApplication {
 public:
  CTavrinApp(int& argc, char** argv);

  // Start-up: runs the main window, or with --line the line station window (asking for its
  // profile when --line came without FILE), until it closes and returns the program's exit
  // code.
  // Nothing is saved.
  int InitInstance(tavrin::ui::StartOptions options);
};
