// tavrin --line without FILE: the file dialog starts in the stations' profile folder when
// there is one, else in the working folder; the profile chosen is read as --line FILE reads
// it, and a cancel is told apart from a profile that cannot be used.

#include "ui/app/line_choice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "recording_seam.h"

namespace tavrin::ui::testing {
namespace {

using ::testing::HasSubstr;

void Write(const QString& path, const char* text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

TEST(LineChoice, TheDialogStartsInTheProfileFolderWhenThereIsOne) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  EXPECT_EQ(LineProfileStart(folder.path()), folder.path());
  EXPECT_EQ(LineProfileStart(folder.filePath("absent")), QDir::currentPath());
  // A file of that name is no folder to start in.
  Write(folder.filePath("plain"), "");
  EXPECT_EQ(LineProfileStart(folder.filePath("plain")), QDir::currentPath());
}

TEST(LineChoice, AGoodProfileChosenIsTheBatch) {
  QTemporaryDir folder;
  const QString profile = folder.filePath("line.toml");
  Write(profile, "serial = \"E823050001\"\n[slots]\n1 = \"1-1\"\n2 = \"1-2\"\n");
  RecordingSeam seam;
  seam.FileAnswers.push_back(profile);
  const LineChoice choice = ChooseLineBatch(seam, folder.path());
  ASSERT_TRUE(choice.Batch) << choice.Refused;
  EXPECT_FALSE(choice.Cancelled);
  EXPECT_EQ(choice.Batch->Form.SerialText, u"E823050001");
  EXPECT_EQ(choice.Batch->Slots.size(), 2u);
  ASSERT_EQ(seam.FilePickers.size(), 1u);
  EXPECT_EQ(seam.FilePickers[0].Folder, folder.path());
  EXPECT_THAT(seam.FilePickers[0].Filter.toStdString(), HasSubstr("(*.toml)"));
  EXPECT_FALSE(seam.FilePickers[0].Title.isEmpty());
}

TEST(LineChoice, ABadProfileChosenIsRefusedWithItsLine) {
  QTemporaryDir folder;
  const QString profile = folder.filePath("bad.toml");
  Write(profile, "model = \"K20\"\nserial = 1\n");
  RecordingSeam seam;
  seam.FileAnswers.push_back(profile);
  const LineChoice choice = ChooseLineBatch(seam, folder.path());
  EXPECT_FALSE(choice.Batch);
  EXPECT_FALSE(choice.Cancelled);
  EXPECT_THAT(choice.Refused, HasSubstr("bad.toml:2: key \"serial\": expected a text"));
}

TEST(LineChoice, ACancelIsNoBatchAndNoRefusal) {
  RecordingSeam seam;
  seam.FileAnswers.push_back(std::nullopt);
  const LineChoice choice = ChooseLineBatch(seam, QString::fromUtf8(LineProfilesFolder));
  EXPECT_TRUE(choice.Cancelled);
  EXPECT_FALSE(choice.Batch);
  EXPECT_EQ(choice.Refused, "");
}

// The real dialog: it opens in the folder asked for, shows the filter's files, and returns
// the file chosen, or nothing when cancelled.
TEST(NativeDialogSeam, PicksAFileInTheFolderGivenOrNoneWhenCancelled) {
  QTemporaryDir folder;
  const QString profile = folder.filePath("line.toml");
  Write(profile, "");
  for (const bool accept : {true, false}) {
    QString shownFolder;
    QStringList filters;
    QObject scope;  // the timers go with the round
    QTimer::singleShot(0, &scope, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      shownFolder = dialog->directory().absolutePath();
      filters = dialog->nameFilters();
      if (accept) {
        dialog->selectFile(profile);
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own, which is protected
      } else {
        dialog->reject();
      }
    });
    // Should the first look miss the dialog, it still goes away, so the test cannot hang.
    QTimer::singleShot(5000, &scope, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    NativeDialogSeam seam;
    const std::optional<QString> chosen = seam.PickFile(
        nullptr, QStringLiteral("Choose"), folder.path(), QStringLiteral("Line profiles (*.toml)"));
    EXPECT_EQ(shownFolder, QDir(folder.path()).absolutePath());
    EXPECT_EQ(filters, QStringList{QStringLiteral("Line profiles (*.toml)")});
    if (accept) {
      ASSERT_TRUE(chosen);
      EXPECT_EQ(QDir::fromNativeSeparators(*chosen), profile);
    } else {
      EXPECT_FALSE(chosen);
    }
  }
}

}  // namespace
}  // namespace tavrin::ui::testing
