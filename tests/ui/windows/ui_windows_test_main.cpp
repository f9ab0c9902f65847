// One application object for the window tests on Qt's windows platform: real Win32
// windows, fonts and input.

#include <gtest/gtest.h>

#include <QApplication>
#include <vector>

#include "device_records.h"

int main(int argc, char** argv) {
  std::vector<char*> arguments(argv, argv + argc);
  // Wine's GDI font engine leaves every single-line field empty on the screen; Qt's own
  // FreeType engine draws them. A real Windows PC keeps the platform's default engine.
  static char platformOption[] = "-platform";
  static char platformValue[] = "windows:fontengine=freetype";
  if (tavrin::wintest::UnderWine()) {
    arguments.insert(arguments.begin() + 1, {platformOption, platformValue});
  }
  int qtArgc = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  QApplication app(qtArgc, arguments.data());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
