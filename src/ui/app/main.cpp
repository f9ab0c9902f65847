// tavrin: the window for configuring printers and importing data into them.

#include "ui/app/tavrin_app.h"

int main(int argc, char** argv) {
  tavrin::ui::StartOptions options;
  // Before the application object, which needs a display.
  if (const std::optional<int> done = tavrin::ui::ParseStartOptions(argc, argv, options)) {
    return *done;
  }
  CTavrinApp app(argc, argv);
  return app.InitInstance(options);
}
