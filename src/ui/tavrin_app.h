#pragma once
// The application object: prepares the toolkit, runs the main window modally and ends the
// program when it closes.

#include <QApplication>
#include <string>

class CTavrinApp final : public QApplication {
 public:
  CTavrinApp(int& argc, char** argv);

  // Start-up: parses the options, runs the main window until it closes and returns the
  // program's exit code. Nothing is saved.
  int InitInstance();
};
