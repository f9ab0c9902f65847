// The window right after start-up: layout, every default and the caption clock.

#include <QDir>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>

#include "core/configuration_form.h"
#include "core/splice_fields.h"
#include "ui/app/system_start.h"
#include "ui/app/tavrin_app.h"
#include "ui/main_window/dialog_units.h"
#include "ui/shared/dialog_font.h"
#include "window_fixture.h"

namespace tavrin::ui::testing {
namespace {

// GoogleTest builds a new fixture for each test, so a test may move the clock or the focus without
// the next one seeing it. The DialogUnits and Toolkit tests further down do without this fixture:
// they need no window, only the application object that main() has made.
class StartupTest : public WindowTest {
 protected:
  void SetUp() override { StartWindow(); }
};

// Caption, serial and device time derive from the fixture's fixed clock, which makes exact texts
// possible here. The caption and the device time are the same moment in two formats.
TEST_F(StartupTest, ShowsTheDefaultsOfTheFixedClock) {
  EXPECT_EQ(window_->windowTitle(), QString::fromUtf8("2023年05月30日 14:05:09"));
  EXPECT_EQ(Edit(id::Serial)->text(), "E823050001");
  EXPECT_EQ(Edit(id::DeviceTime)->text(), "2023-05-30 14:05:09");
  // Already true before anybody has typed: the start-up state counts the serial as edited.
  EXPECT_TRUE(window_->SerialEdited());

  // The list is filled although it is disabled. Indexes start at 0, so the last of the 498 items
  // is number 497 and reads K498.
  QComboBox* labels = Combo(id::PrivateLabel);
  EXPECT_FALSE(labels->isEnabled());
  EXPECT_EQ(labels->count(), 498);
  EXPECT_EQ(labels->currentText(), "K1");
  EXPECT_EQ(labels->itemText(497), "K498");

  EXPECT_EQ(Combo(id::Model)->count(), 20);
  EXPECT_EQ(Combo(id::Model)->currentText(), "K20");
  EXPECT_EQ(Combo(id::Model)->itemText(8), "K24");
  EXPECT_EQ(Combo(id::DefaultLanguage)->count(), 29);
  EXPECT_EQ(Combo(id::DefaultLanguage)->currentIndex(), 0);
  EXPECT_EQ(Combo(id::DefaultLanguage)->itemText(21), QString::fromUtf8("保加利亚语"));
  EXPECT_EQ(Combo(id::PrintMode)->currentText(), QString::fromUtf8("手持模式"));
  EXPECT_EQ(Combo(id::FileType)->currentIndex(), 0);
  EXPECT_EQ(Combo(id::FileType)->currentText(), QString::fromUtf8("作业"));

  // Joined into one string, the twelve fields are checked for value, count and order at once; two
  // swapped fields would fail even where both texts are valid.
  EXPECT_EQ(SpliceFieldTexts().join(' '), "0 18 18 18 0 282 568 854 854 568 282 0");
  EXPECT_EQ(Edit(id::LocalFolder)->text(), "/tmp");
  EXPECT_EQ(Get<QLabel>(id::Count)->text(), "0");
  EXPECT_EQ(Get<QProgressBar>(id::Progress)->value(), 0);

  // Only row 0 is ticked at the start. The row number in the message tells which box differs.
  for (int row = 0; row < LanguageCount; ++row) {
    EXPECT_EQ(Check(LanguageCheckBox(row))->isChecked(), row == 0) << "language row " << row;
  }
  EXPECT_TRUE(Check(id::AutoIncrement)->isChecked());
  EXPECT_TRUE(Check(id::ClearPrintCount)->isChecked());
  EXPECT_TRUE(Check(id::ClearChargeCount)->isChecked());
  EXPECT_FALSE(Check(id::SpliceAllowed)->isChecked());
}

// StartupForm computes the defaults without a window, and CurrentForm reads them back from the
// controls, so the two must agree. Members are compared one by one to let a failure name the
// member; a new member of ConfigurationForm needs its own line here.
TEST_F(StartupTest, FormMatchesTheStartupValues) {
  const ConfigurationForm expected = StartupForm(StartTime, u"/tmp");
  const ConfigurationForm form = window_->CurrentForm();
  EXPECT_EQ(form.ModelIndex, expected.ModelIndex);
  EXPECT_EQ(form.PrivateLabelIndex, expected.PrivateLabelIndex);
  EXPECT_EQ(form.SerialText, expected.SerialText);
  EXPECT_EQ(form.AutoIncrement, expected.AutoIncrement);
  EXPECT_EQ(form.SerialEdited, expected.SerialEdited);
  EXPECT_EQ(form.DeviceTimeText, expected.DeviceTimeText);
  EXPECT_EQ(form.LanguageMask, expected.LanguageMask);
  EXPECT_EQ(form.DefaultLanguageIndex, expected.DefaultLanguageIndex);
  EXPECT_EQ(form.ClearPrintCount, expected.ClearPrintCount);
  EXPECT_EQ(form.ClearChargeCount, expected.ClearChargeCount);
  EXPECT_EQ(form.SpliceAllowed, expected.SpliceAllowed);
  EXPECT_EQ(form.ShownPrintMode, expected.ShownPrintMode);
  EXPECT_EQ(form.Splice, expected.Splice);
  EXPECT_EQ(form.LocalFolder, expected.LocalFolder);
  EXPECT_EQ(form.FileTypeIndex, expected.FileTypeIndex);
  // Only the length is fixed here, four characters each, not the value.
  EXPECT_EQ(window_->VendorIdText().size(), 4u);
  EXPECT_EQ(window_->ProductIdText().size(), 4u);
}

// QWidget::focusWidget() gives the child that holds the focus within this window, so the check
// does not depend on the window being the active one.
TEST_F(StartupTest, FocusStartsOnTheFirstButton) {
  EXPECT_EQ(window_->focusWidget(), Button(id::Produce));
  EXPECT_TRUE(Button(id::Produce)->isDefault());
}

// The caption changes only when the window next looks at the clock, so the test runs the event
// loop and polls for up to two seconds. The two fields are read after that wait, when an update
// that touched them as well would already have shown.
TEST_F(StartupTest, CaptionFollowsTheClockAndNothingElseDoes) {
  clock_.Set({2024, 1, 2, 3, 4, 5});
  QTRY_COMPARE_WITH_TIMEOUT(window_->windowTitle(), QString::fromUtf8("2024年01月02日 03:04:05"),
                            2000);
  EXPECT_EQ(Edit(id::DeviceTime)->text(), "2023-05-30 14:05:09");
  EXPECT_EQ(Edit(id::Serial)->text(), "E823050001");
}

TEST_F(StartupTest, IsAFixedSizeWindowWithMinimiseAndNoMaximise) {
  const Qt::WindowFlags flags = window_->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(window_->windowType(), Qt::Window);  // a window of its own, with a taskbar entry
  // Equal minimum and maximum sizes are what keeps the window from being resized.
  EXPECT_EQ(window_->minimumSize(), window_->maximumSize());
  EXPECT_FALSE(window_->windowIcon().isNull());
  EXPECT_FALSE(window_->AppIcon().pixmap(32, 32).isNull());
  // The list is compared in order, so the sizes have to come smallest first.
  EXPECT_EQ(window_->AppIcon().availableSizes(),
            (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}}));
  // The artwork itself: an opaque print head in the middle, transparent corners.
  const QImage image = window_->AppIcon().pixmap(48, 48).toImage();
  EXPECT_EQ(image.pixelColor(24, 20).alpha(), 255);
  EXPECT_EQ(image.pixelColor(0, 47).alpha(), 0);
}

#ifdef _WIN32
// Windows draws a label's characters from the system's dialog font or the fonts it links to
// it: every character must come out as a glyph of one of them.
TEST_F(StartupTest, DialogFontDrawsTheChineseTexts) {
  if (QGuiApplication::platformName() != QLatin1String("windows")) {
    GTEST_SKIP() << "fonts are those of the windows platform, not of "
                 << QGuiApplication::platformName().toStdString();
  }
  for (const ControlRow& entry : Template102) {
    const QString text =
        QString::fromUtf8(entry.Text.data(), static_cast<qsizetype>(entry.Text.size()));
    // Glyph runs exist only for lines that have been laid out, hence the one line created between
    // beginLayout and endLayout.
    QTextLayout layout(text, window_->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    qsizetype glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
      for (const quint32 index : run.glyphIndexes()) {
        // Glyph index 0 is the font's "missing character" box, so a text can be drawn and still be
        // unreadable.
        EXPECT_NE(index, 0u) << text.toStdString() << " in "
                             << run.rawFont().familyName().toStdString();
        ++glyphs;
      }
    }
    // Without this count a layout that produced no glyph runs would pass, as the loop above would
    // have nothing to check. Empty texts rightly have none.
    if (!text.isEmpty()) {
      EXPECT_GT(glyphs, 0) << text.toStdString();
    }
  }
}
#else
TEST_F(StartupTest, DialogFontHasTheChineseGlyphs) {
  // QFontInfo reports the font really in use, while QFont keeps the family that was asked for. A
  // silent substitute on a machine without the font is therefore caught here.
  const QFontInfo info(window_->font());
  EXPECT_EQ(info.family(), "WenQuanYi Micro Hei");
  EXPECT_EQ(window_->font().pointSize(), 9);
  const QFontMetrics metrics(window_->font());
  for (const ControlRow& entry : Template102) {
    const QString text =
        QString::fromUtf8(entry.Text.data(), static_cast<qsizetype>(entry.Text.size()));
    for (const QChar c : text) EXPECT_TRUE(metrics.inFont(c)) << text.toStdString();
  }
}
#endif

// Expected places are computed from the window's own font, so the test holds for whatever size
// that font has. The base units are checked first, since zero units would make every expected
// rectangle empty.
TEST_F(StartupTest, EveryControlSitsAtItsTemplatePlace) {
  const DialogBaseUnits units = BaseUnitsOf(window_->font());
  ASSERT_GT(units.AverageCharWidth, 0);
  ASSERT_GT(units.CharHeight, 0);
  EXPECT_EQ(window_->size(), units.ToPixels(DialogWidthDu, DialogHeightDu));

  QSet<QString> names;
  for (const ControlRow& entry : Template102) {
    if (entry.Number == NoNumber) continue;
    const QString name = QString::number(entry.Number);
    EXPECT_FALSE(names.contains(name)) << "number used twice: " << entry.Number;
    names.insert(name);
    // A control's object name is its template number in decimal. The lookup by name and Control()
    // must lead to the same widget.
    QWidget* control = window_->findChild<QWidget*>(name);
    ASSERT_NE(control, nullptr) << entry.Number;
    EXPECT_EQ(control, window_->Control(entry.Number));
    const QRect place = units.ToPixels(entry.X, entry.Y, entry.W, entry.H);
    // Mapped to the window's coordinates, so the check also holds for a control placed inside
    // another widget.
    const QPoint topLeft = control->mapTo(window_.get(), QPoint(0, 0));
    EXPECT_EQ(topLeft, place.topLeft()) << entry.Number;
    // Height is not compared with the template; the control only has to lie wholly inside the
    // window.
    EXPECT_EQ(control->width(), place.width()) << entry.Number;
    EXPECT_TRUE(window_->rect().contains(QRect(topLeft, control->size()))) << entry.Number;
  }
  EXPECT_EQ(names.size(), 59);  // 80 controls, 21 of them labels without a number
}

TEST_F(StartupTest, ControlsAreOfTheirTemplateKind) {
  for (const ControlRow& entry : Template102) {
    if (entry.Number == NoNumber) continue;
    QWidget* control = window_->Control(entry.Number);
    const QString text =
        QString::fromUtf8(entry.Text.data(), static_cast<qsizetype>(entry.Text.size()));
    // The switch has no default, so a compiler that warns about unhandled enumerators points here
    // when a kind is added. In each case the cast gives null for a widget of another class, and
    // ASSERT_NE ends the test before that pointer is used.
    switch (entry.Kind) {
      case ControlKind::DefaultButton:
      case ControlKind::Button:
        ASSERT_NE(qobject_cast<QPushButton*>(control), nullptr) << entry.Number;
        EXPECT_EQ(qobject_cast<QPushButton*>(control)->text(), text);
        break;
      case ControlKind::CheckBox:
        ASSERT_NE(qobject_cast<QCheckBox*>(control), nullptr) << entry.Number;
        EXPECT_EQ(qobject_cast<QCheckBox*>(control)->text(), text);
        break;
      case ControlKind::DropDownList:
        ASSERT_NE(qobject_cast<QComboBox*>(control), nullptr) << entry.Number;
        EXPECT_FALSE(qobject_cast<QComboBox*>(control)->isEditable()) << entry.Number;
        break;
      // Differs from DropDownList only in being editable.
      case ControlKind::DropDownBoxTyping:
        ASSERT_NE(qobject_cast<QComboBox*>(control), nullptr) << entry.Number;
        EXPECT_TRUE(qobject_cast<QComboBox*>(control)->isEditable());
        break;
      case ControlKind::CapitalsField:
      case ControlKind::TextField:
        ASSERT_NE(qobject_cast<QLineEdit*>(control), nullptr) << entry.Number;
        EXPECT_FALSE(qobject_cast<QLineEdit*>(control)->isReadOnly());
        break;
      case ControlKind::ReadOnlyField:
        ASSERT_NE(qobject_cast<QLineEdit*>(control), nullptr) << entry.Number;
        EXPECT_TRUE(qobject_cast<QLineEdit*>(control)->isReadOnly());
        break;
      case ControlKind::Label:
      case ControlKind::CentredLabel:
        ASSERT_NE(qobject_cast<QLabel*>(control), nullptr) << entry.Number;
        EXPECT_EQ(qobject_cast<QLabel*>(control)->text(), text);
        break;
      case ControlKind::ProgressBar:
        ASSERT_NE(qobject_cast<QProgressBar*>(control), nullptr) << entry.Number;
        EXPECT_EQ(qobject_cast<QProgressBar*>(control)->minimum(), 0);
        EXPECT_EQ(qobject_cast<QProgressBar*>(control)->maximum(), 100);
        break;
    }
  }
}

TEST_F(StartupTest, LabelsWithoutNumberCarryNoNumberName) {
  int unnamed = 0;
  // findChildren searches the whole tree below the window, so labels inside other widgets count
  // too. A label with a name other than 1060 fails.
  for (QLabel* label : window_->findChildren<QLabel*>()) {
    if (label->objectName().isEmpty()) {
      ++unnamed;
    } else {
      EXPECT_EQ(label->objectName(), "1060");
    }
  }
  EXPECT_EQ(unnamed, 21);
}

TEST_F(StartupTest, TabOrderFollowsTheTemplate) {
  std::vector<QWidget*> expected;
  // The expected order is the order of the template rows. Disabled controls are left out because
  // Tab passes over them; at the start that includes the private label list.
  for (const ControlRow& entry : Template102) {
    if (!TakesInput(entry.Kind)) continue;
    QWidget* control = window_->Control(entry.Number);
    if (control->isEnabled()) expected.push_back(control);
  }
  std::vector<QWidget*> visited;
  QWidget* current = Button(id::Produce);
  current->setFocus();
  // The focus is noted before each Tab, so the first entry is the start button itself. With three
  // controls the notes are first, second, third, and the last Tab only moves on.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    visited.push_back(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  ASSERT_EQ(visited.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(visited[i], expected[i])
        << "position " << i << ": " << visited[i]->objectName().toStdString();
  }
}

TEST(DialogUnits, ConvertLikeTheTemplate) {
  const DialogBaseUnits units{6, 12};  // the classic 9-point dialog font
  // A horizontal unit is a quarter of the character width and a vertical one an eighth of the
  // height, both 1.5 pixels here. So 139 gives 208.5 and becomes 209, 337 gives 505.5 and becomes
  // 506, 51 gives 76.5 and becomes 77, and 14 gives exactly 21.
  EXPECT_EQ(units.ToPixels(139, 337, 51, 14), QRect(209, 506, 77, 21));
  EXPECT_EQ(units.ToPixels(512, 366), QSize(768, 549));
  EXPECT_EQ(units.ToPixelsX(1), 2);  // 1.5 rounds away from zero
  EXPECT_EQ(units.ToPixelsY(0), 0);
}

TEST(DialogUnits, BaseUnitsComeFromTheLatinLetters) {
  const DialogBaseUnits units = BaseUnitsOf(DialogFont());
  const QFontMetrics metrics(DialogFont());
  EXPECT_EQ(units.CharHeight, metrics.height());
  const int letters =
      metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The average is taken over the 52 letters, and the tolerance leaves room for rounding to a
  // whole pixel: a total of 338 averages 6.5, and both 6 and 7 pass.
  EXPECT_NEAR(units.AverageCharWidth, letters / 52.0, 0.5);
}

}  // namespace
}  // namespace tavrin::ui::testing

namespace tavrin::ui::testing {
namespace {

// The settings go onto the one application object that the tests share, so they stay in force for
// the tests run after this one.
TEST(Toolkit, TakesTheSettingsNameAndTheDialogFont) {
  PrepareToolkit(*qApp);
  EXPECT_EQ(QCoreApplication::organizationName(),
            QString::fromUtf8("应用程序向导生成的本地应用程序"));
#ifndef _WIN32
  EXPECT_EQ(QFontInfo(QApplication::font()).family(), "WenQuanYi Micro Hei");
#endif
}

#ifdef _WIN32
TEST(Toolkit, LocalFolderStartsAtDriveD) { EXPECT_EQ(DefaultStartFolder(), u"D:\\"); }
#else
TEST(Toolkit, LocalFolderStartsAtHomeWhereNoDriveDExists) {
  EXPECT_EQ(DefaultStartFolder(), QDir::homePath().toStdU16String());
}
#endif

}  // namespace
}  // namespace tavrin::ui::testing
