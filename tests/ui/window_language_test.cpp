// The window's languages: Qt's own parts in Chinese by default, the English window of
// --lang en with every text, list entry and run message in English, and the default
// Chinese exactly as the runs wrote it.

#include "ui/shared/window_language.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>

#include "core/clock.h"
#include "core/text.h"
#include "import/import_run.h"
#include "in_english.h"
#include "production/production_log.h"
#include "production/production_run.h"
#include "support/documented.h"
#include "ui/shared/dialog_font.h"
#include "ui/shared/font_check.h"
#include "ui/shared/run_texts.h"
#include "window_fixture.h"

namespace tavrin::ui::testing {
namespace {

// The length goes in explicitly, so the view needs no terminating zero.
QString Q(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// What the runs and the serial rules hand the window, one of each kind: every documented
// text the operator sees as it is (with a count where one follows), and those the code
// builds with values.
std::vector<std::u16string> RunTexts() {
  std::vector<std::u16string> texts;
  for (const tavrin::testing::NamedText& named : tavrin::testing::DocumentedTexts()) {
    if (named.Name.find("::") == std::string::npos) continue;  // a file or a format
    std::u16string text = FromUtf8(named.Text);
    // A trailing space is taken as the sign that a number follows. The sample 2 completes the
    // text, so Translated gets the prefix and its value together as one string.
    if (text.ends_with(u' ')) text += u"2";
    texts.push_back(std::move(text));
  }
  texts.push_back(
      WithAccessDeniedHint(production_messages::OpenFailed, u"/dev/usb/lp0", {true, "denied"}));
  texts.push_back(ReusedSerialQuestion(u"E823050012", "2023-05-30 09:15:02", "line-1"));
  texts.push_back(FormatCaption(StartTime));
  // The summary of this record has to stay the last entry: EveryRunTextIsEnglishWithItsValues
  // takes it with back() and looks for run number 2, model K24 and serial E823050002 in its
  // English form. A new sample text belongs above it.
  ProductionRecord record;
  record.SystemTime = u"2023-05-30 14:05:09";
  record.RunNumber = 2;
  record.ProductName = u"K24";
  record.Serial = u"E823050002";
  record.DefaultLanguage = u"Chinese";
  record.SpliceAllowed = true;
  texts.push_back(FormatSummary(record));
  return texts;
}

TEST(QtTexts, MessageBoxesAndTheFolderPickerSpeakChinese) {
  QStringList problems;
  // The result is held in a named local, so whatever it owns lives until both dialogs have been
  // built and read.
  const auto translators = InstallTranslations(WindowLanguage::Chinese, problems);
  ASSERT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
  // The box is never shown: the standard button has its text as soon as the box is constructed.
  QMessageBox box(QMessageBox::NoIcon, "Tavrin", "x", QMessageBox::Ok);
  EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QString::fromUtf8("确定"));
  QFileDialog picker;
  // A native dialog would have no Qt widgets to search. With Qt's own dialog the label can be
  // found by its object name, lookInLabel.
  picker.setOption(QFileDialog::DontUseNativeDialog);
  picker.setFileMode(QFileDialog::Directory);
  const auto* lookIn = picker.findChild<QLabel*>(QStringLiteral("lookInLabel"));
  ASSERT_NE(lookIn, nullptr);
  EXPECT_EQ(lookIn->text(), QString::fromUtf8("查找范围："));
}

// This runs outside the English fixture, so Translated must hand back each text unchanged,
// including the ones built with a path, a serial or a count.
TEST(RunTexts, StayExactlyAsTheRunsWroteThemInChinese) {
  for (const std::u16string& text : RunTexts()) EXPECT_EQ(Translated(text), Q(text));
}

using EnglishWindow = InEnglish<WindowTest>;

// The loop catches a text that has no English at all. The exact comparisons after it check that
// values survive the translation, both at the end of a text (the count 15) and in its middle (the
// path /dev/usb/lp0).
TEST_F(EnglishWindow, EveryRunTextIsEnglishWithItsValues) {
  for (const std::u16string& text : RunTexts()) {
    const QString english = Translated(text);
    EXPECT_FALSE(HasChinese(english)) << english.toStdString();
  }
  EXPECT_EQ(Translated(std::u16string(import_messages::Success) + u"15"),
            "Data import succeeded; files in total: 15");
  EXPECT_EQ(Translated(WithAccessDeniedHint(production_messages::OpenFailed, u"/dev/usb/lp0",
                                            {true, "denied"})),
            "The printer could not be opened\n"
            "No permission to open /dev/usb/lp0: add the operator to the group lp and log in "
            "again, or install the package's udev rule 60-tavrin-printer.rules");
  // The date is rewritten too, not only the words: the Chinese caption has the form 2023年05月30日
  // 14:05:09.
  EXPECT_EQ(Translated(FormatCaption(StartTime)), "2023-05-30 14:05:09");
  const QString summary = Translated(RunTexts().back());
  EXPECT_TRUE(
      summary.startsWith("Configuration 2 succeeded!\n\nModel = K24\n"
                         "Serial number = E823050002\n"))
      << summary.toStdString();
  // The line breaks on both sides of the expected text pin the whole line, so extra words before
  // or after it would fail.
  EXPECT_TRUE(summary.contains("\nSync wheel: vertical splice = 0 18 18 18\n"))
      << summary.toStdString();
}

TEST_F(EnglishWindow, EveryLabelListEntryAndTheCaptionAreEnglish) {
  StartWindow();
  EXPECT_EQ(Button(id::Produce)->text(), "Configure");
  EXPECT_EQ(window_->windowTitle(), "2023-05-30 14:05:09");
  // Counts the labels and buttons that were checked. Without the count, a window that had lost its
  // widgets would pass these loops for want of anything to look at.
  int texts = 0;
  for (const QLabel* label : window_->findChildren<QLabel*>()) {
    EXPECT_FALSE(HasChinese(label->text())) << label->text().toStdString();
    ++texts;
  }
  for (const QAbstractButton* button : window_->findChildren<QAbstractButton*>()) {
    EXPECT_FALSE(HasChinese(button->text())) << button->text().toStdString();
    ++texts;
  }
  for (const QComboBox* combo : window_->findChildren<QComboBox*>()) {
    for (int row = 0; row < combo->count(); ++row) {
      EXPECT_FALSE(HasChinese(combo->itemText(row))) << combo->itemText(row).toStdString();
    }
  }
  // Counts just the template rows whose widgets the two searches above can find: labels, and the
  // buttons and check boxes that are QAbstractButton.
  int templateTexts = 0;
  for (const ControlRow& entry : Template102) {
    if (entry.Kind == ControlKind::Label || entry.Kind == ControlKind::CentredLabel ||
        entry.Kind == ControlKind::Button || entry.Kind == ControlKind::DefaultButton ||
        entry.Kind == ControlKind::CheckBox) {
      ++templateTexts;
    }
  }
  // At least as many, not exactly as many: findChildren searches the whole widget tree and may
  // also meet labels or buttons that Qt's composite widgets create for themselves.
  EXPECT_GE(texts, templateTexts);
  // HasChinese can't tell a wrong English entry from a right one, so one row in each of three
  // lists is compared by position, which also pins the order of the entries.
  EXPECT_EQ(Combo(id::PrintMode)->itemText(0), "Handheld");
  EXPECT_EQ(Combo(id::FileType)->itemText(2), "Databases");
  EXPECT_EQ(Combo(id::DefaultLanguage)->itemText(16), "Chin. trad.");
}

// The run's own message, through the window: the run is unchanged, the box is English.
TEST_F(EnglishWindow, TheRunsMessagesReachTheOperatorInEnglish) {
  StartWindow();
  QTest::mouseClick(Button(id::Produce), Qt::LeftButton);
  ASSERT_EQ(seam_.Messages.size(), 1u);
  EXPECT_EQ(seam_.Messages[0], "The printer is not connected, or its PID/VID is wrong");
  // No folder answer is queued for this click, so the picker's title is followed by the request to
  // choose a folder. The message of the first click is still at the front of Messages, hence
  // back() below.
  QTest::mouseClick(Button(id::Browse), Qt::LeftButton);
  ASSERT_EQ(seam_.PickerTitles.size(), 1u);
  EXPECT_EQ(seam_.PickerTitles[0], "Choose the folder of the files");
  EXPECT_EQ(seam_.Messages.back(), "Choose the folder of the files!");
}

TEST(FontCheck, TheDialogFontDrawsEveryTextOfTheWindow) {
#ifdef _WIN32
  // Qt's offscreen platform has no font database of its own on Windows: the windows
  // platform's run of this test checks the system's fonts.
  if (QGuiApplication::platformName() != QLatin1String("windows")) {
    GTEST_SKIP() << "fonts are those of the windows platform, not of "
                 << QGuiApplication::platformName().toStdString();
  }
#endif
  QStringList texts;
  // Just the pointer is handed over, so fromUtf8 reads up to a terminating zero. Each text in the
  // template has to end in one.
  for (const ControlRow& entry : Template102) texts << QString::fromUtf8(entry.Text.data());
  EXPECT_EQ(UndrawableCharacters(DialogFont(), texts), "");
  RecordingSeam seam;
  // An empty string means that no character lacks a glyph. The warning must agree with the check
  // above and put no message before the operator.
  EXPECT_EQ(WarnWithoutDrawableFont(DialogFont(), texts, seam, true), "");
  EXPECT_TRUE(seam.Messages.empty());
}

}  // namespace
}  // namespace tavrin::ui::testing
