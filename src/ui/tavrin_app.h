#pragma once
// The application object: prepares the toolkit, runs the main window modally and ends the
// program when it closes.

#include <QApplication>
#include <optional>
#include <string>

#include "ui/window_language.h"

namespace tavrin::ui {
// The toolkit's side of start-up, before the window: restart registration (Windows), the
// dialog font for message boxes too, and the name of the toolkit's per-user settings.
void PrepareToolkit(QApplication& app);
inline constexpr char SettingsName[] = "应用程序向导生成的本地应用程序";

// What the command line asks for.
struct StartOptions {
  std::string DeviceRoot = "/";
  bool SmokeTest = false;
  WindowLanguage Language = WindowLanguage::Chinese;
  std::string Records = "none";  // the chosen records location (records::ChooseLocation)
  std::string Station;           // UTF-8; the host name when empty
};

// Reads the command line before anything needs a display. Returns the exit code when the
// program is to end here: 0 after --help or --version, 2 with the usage text on standard
// error for an unknown option, a missing or bad value, or an argument too many.
std::optional<int> ParseStartOptions(int& argc, char** argv, StartOptions& options);
}  // namespace tavrin::ui

// CTavrinApp and InitInstance: named after the dialog program the window reproduces.
class CTavrinApp final : public QApplication {
 public:
  CTavrinApp(int& argc, char** argv);

  // Start-up: runs the main window until it closes and returns the program's exit code.
  // Nothing is saved.
  int InitInstance(const tavrin::ui::StartOptions& options);
};
