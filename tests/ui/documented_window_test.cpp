// The window held against what the printer's documentation gives (tests/data/): the table
// the window is built from and the live window's widgets row by row (number, kind, text,
// place and size in dialog units), and the folder picker's texts. A drift of the table in
// src/ from the documented rows fails here, whatever the window's own tests compare.

#include <QSet>
#include <map>
#include <string>

#include "support/documented.h"
#include "ui/main_window/capitals_validator.h"
#include "ui/main_window/dialog_units.h"
#include "window_fixture.h"

namespace tavrin::ui::testing {
namespace {

using tavrin::testing::DocumentedControl;
using tavrin::testing::DocumentedControls;
using tavrin::testing::DocumentedText;

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// The documentation's words for the kinds.
ControlKind KindOf(const std::string& words) {
  static const std::map<std::string, ControlKind> kinds = {
      {"push button, default style", ControlKind::DefaultButton},
      {"push button", ControlKind::Button},
      {"label", ControlKind::Label},
      {"label, centred", ControlKind::CentredLabel},
      {"drop-down list", ControlKind::DropDownList},
      {"drop-down box with typing", ControlKind::DropDownBoxTyping},
      {"text field, capitals", ControlKind::CapitalsField},
      {"text field, read-only", ControlKind::ReadOnlyField},
      {"text field", ControlKind::TextField},
      {"check box", ControlKind::CheckBox},
      {"progress bar, smooth", ControlKind::ProgressBar},
  };
  const auto found = kinds.find(words);
  if (found == kinds.end()) throw std::out_of_range("no kind \"" + words + "\"");
  return found->second;
}

bool IsList(const std::string& kind) { return kind.rfind("drop-down", 0) == 0; }

TEST(DocumentedTemplate, TheTableHoldsTheDocumentedRowsInTheirOrder) {
  const std::vector<DocumentedControl>& rows = DocumentedControls();
  ASSERT_EQ(rows.size(), Template102.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const DocumentedControl& row = rows[i];
    const ControlRow& entry = Template102[i];
    SCOPED_TRACE("row " + std::to_string(row.Row));
    EXPECT_EQ(row.Row, static_cast<int>(i) + 1);
    EXPECT_EQ(entry.Number, row.Number.value_or(NoNumber));
    EXPECT_EQ(entry.Kind, KindOf(row.Kind));
    EXPECT_EQ(entry.Text, row.Text);
    EXPECT_EQ((std::array{entry.X, entry.Y, entry.W, entry.H}),
              (std::array{row.X, row.Y, row.W, row.H}));
  }
}

class DocumentedWindow : public WindowTest {
 protected:
  void SetUp() override { StartWindow(); }

  // The widget of a row: by its number, or for a label without one the label that shows
  // the row's text at the row's place.
  QWidget* WidgetOf(const DocumentedControl& row, const QRect& place) {
    if (row.Number) return window_->Control(*row.Number);
    for (QLabel* label : window_->findChildren<QLabel*>()) {
      if (label->objectName().isEmpty() && label->text() == Q(row.Text) &&
          QRect(label->mapTo(window_.get(), QPoint(0, 0)), label->size()) == place) {
        return label;
      }
    }
    return nullptr;
  }
};

// The window in its own language, Chinese: each documented control is there with its kind,
// its text and its place.
TEST_F(DocumentedWindow, EveryDocumentedControlIsThereAsDocumented) {
  const DialogBaseUnits units = BaseUnitsOf(window_->font());
  QSet<QWidget*> seen;
  for (const DocumentedControl& row : DocumentedControls()) {
    SCOPED_TRACE("row " + std::to_string(row.Row) + ", " + row.Kind + " " + row.Text);
    const QRect place = units.ToPixels(row.X, row.Y, row.W, row.H);
    QWidget* widget = WidgetOf(row, place);
    ASSERT_NE(widget, nullptr);
    EXPECT_FALSE(seen.contains(widget)) << "two rows on one widget";
    seen.insert(widget);
    EXPECT_TRUE(widget->isVisible());

    // A list's documented height is that of the open list; the closed list is one line.
    EXPECT_EQ(widget->mapTo(window_.get(), QPoint(0, 0)), place.topLeft());
    EXPECT_EQ(widget->width(), place.width());
    if (!IsList(row.Kind)) {
      EXPECT_EQ(widget->height(), place.height());
    }

    const QString text = Q(row.Text);
    if (row.Kind.rfind("push button", 0) == 0) {
      auto* button = qobject_cast<QPushButton*>(widget);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->text(), text);
    } else if (row.Kind.rfind("label", 0) == 0) {
      auto* label = qobject_cast<QLabel*>(widget);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text(), text);
      EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask,
                row.Kind == "label, centred" ? Qt::AlignHCenter : Qt::AlignLeft);
    } else if (row.Kind == "check box") {
      auto* box = qobject_cast<QCheckBox*>(widget);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text(), text);
    } else if (IsList(row.Kind)) {
      auto* combo = qobject_cast<QComboBox*>(widget);
      ASSERT_NE(combo, nullptr);
      EXPECT_EQ(combo->isEditable(), row.Kind == "drop-down box with typing");
    } else if (row.Kind.rfind("text field", 0) == 0) {
      auto* edit = qobject_cast<QLineEdit*>(widget);
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->isReadOnly(), row.Kind == "text field, read-only");
      const bool capitals = dynamic_cast<const CapitalsValidator*>(edit->validator()) != nullptr;
      EXPECT_EQ(capitals, row.Kind == "text field, capitals");
    } else {
      ASSERT_EQ(row.Kind, "progress bar, smooth");
      EXPECT_NE(qobject_cast<QProgressBar*>(widget), nullptr);
    }
  }
}

TEST_F(DocumentedWindow, TheFolderPickerHasTheDocumentedTitleAndMessage) {
  QTest::mouseClick(Button(id::Browse), Qt::LeftButton);
  ASSERT_EQ(seam_.PickerTitles.size(), 1u);
  EXPECT_EQ(seam_.PickerTitles[0], Q(DocumentedText("ui::PickFolderTitle")));
  ASSERT_EQ(seam_.Messages.size(), 1u);
  EXPECT_EQ(seam_.Messages[0], Q(DocumentedText("ui::PickFolderCancelled")));
}

}  // namespace
}  // namespace tavrin::ui::testing
