// A station without any Chinese font: fontconfig is pointed at a setup with the Latin
// fonts only, before the application object exists, so every Chinese text would be boxes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "recording_seam.h"
#include "support/run_program.h"
#include "support/simulator.h"
#include "ui/main_window/control_table.h"
#include "ui/shared/dialog_font.h"
#include "ui/shared/font_check.h"

namespace tavrin::ui::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

QStringList WindowTexts() {
  QStringList texts;
  for (const ControlRow& entry : Template102) texts << QString::fromUtf8(entry.Text.data());
  return texts;
}

TEST(NoChineseFont, OneLineOnStandardErrorAndOneEnglishBoxNamingThePackage) {
  ASSERT_NE(UndrawableCharacters(DialogFont(), WindowTexts()), "");
  RecordingSeam seam;
  const QString warning = WarnWithoutDrawableFont(DialogFont(), WindowTexts(), seam, true);
  EXPECT_THAT(warning.toStdString(), HasSubstr("fonts-wqy-microhei"));
  ASSERT_EQ(seam.Messages.size(), 1u);
  EXPECT_EQ(seam.Messages[0], warning);
  // In English: the one script that can still be drawn.
  EXPECT_FALSE(warning.contains(QRegularExpression(QStringLiteral("[^\\x{20}-\\x{7e}]"))));

  RecordingSeam quiet;
  EXPECT_EQ(WarnWithoutDrawableFont(DialogFont(), WindowTexts(), quiet, false), warning);
  EXPECT_TRUE(quiet.Messages.empty());
}

TEST(NoChineseFont, TheProgramSaysSoAtStartUp) {
  ::tavrin::testing::TempDir folder;
  const ::tavrin::testing::Finished run =
      ::tavrin::testing::RunProgram(TAVRIN_WINDOW_PATH, {"--smoke-test"}, folder.path());
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_THAT(run.Err, HasSubstr("tavrin: No installed font can draw the window's Chinese texts"));
  EXPECT_THAT(run.Err, HasSubstr("sudo apt-get install fonts-wqy-microhei"));

  // The English window needs no Chinese glyphs.
  const ::tavrin::testing::Finished english = ::tavrin::testing::RunProgram(
      TAVRIN_WINDOW_PATH, {"--smoke-test", "--lang", "en"}, folder.path());
  EXPECT_EQ(english.ExitCode, 0) << english.Err;
  EXPECT_THAT(english.Err, ::testing::Not(HasSubstr("No installed font")));
}

}  // namespace
}  // namespace tavrin::ui::testing

int main(int argc, char** argv) {
  // The Latin fonts only (DejaVu, where installed), and a cache of this run's own.
  char pattern[] = "/tmp/tavrin-fonts-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path folder = pattern;
  const std::filesystem::path config = folder / "fonts.conf";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                           "<fontconfig>\n  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                           "  <cachedir>"
                        << (folder / "cache").string() << "</cachedir>\n</fontconfig>\n";
  ::setenv("FONTCONFIG_FILE", config.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int result = 1;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return result;
}
