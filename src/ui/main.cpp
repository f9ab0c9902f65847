// tavrin: the window for configuring printers and importing data into them.

#include "ui/tavrin_app.h"

int main(int argc, char** argv) {
  CTavrinApp app(argc, argv);
  return app.InitInstance();
}
