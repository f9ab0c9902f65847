#pragma once
// A main window started at a fixed clock, shown on the offscreen platform.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "core/clock.h"
#include "recording_seam.h"
#include "ui/main_window/control_table.h"
#include "ui/main_window/tavrin_dlg.h"

namespace tavrin::ui::testing {

// 30 May 2023, 14:05:09.
inline constexpr LocalTime StartTime{2023, 5, 30, 14, 5, 9};

class WindowTest : public ::testing::Test {
 protected:
  // Link settings that find no printer unless a test passes its own.
  static WindowSettings NoDeviceSettings() {
    WindowSettings settings;
    settings.Link.DeviceRoot = "/nonexistent-tavrin-device-root";
    settings.LogPath = "/nonexistent-tavrin-log-dir/TavrinLog.txt";
    settings.StartFolder = u"/tmp";
    return settings;
  }

  void StartWindow(WindowSettings settings = NoDeviceSettings()) {
    window_ = std::make_unique<CTavrinDlg>(clock_, seam_, std::move(settings));
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  QLineEdit* Edit(int number) const { return Get<QLineEdit>(number); }
  QComboBox* Combo(int number) const { return Get<QComboBox>(number); }
  QCheckBox* Check(int number) const { return Get<QCheckBox>(number); }
  QPushButton* Button(int number) const { return Get<QPushButton>(number); }

  template <class T>
  T* Get(int number) const {
    T* control = window_->ControlAs<T>(number);
    EXPECT_NE(control, nullptr) << "control " << number;
    return control;
  }

  // Replaces a field's text the way the operator does: select all, then type.
  void TypeInto(int number, const QString& text) {
    QLineEdit* edit = Edit(number);
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(edit, Qt::Key_Delete);
    } else {
      QTest::keyClicks(edit, text);
    }
  }

  // Chooses a list entry the way the operator does: open the list and click the entry, also
  // when it is the entry already chosen.
  void ChooseEntry(int number, int row) {
    QComboBox* combo = Combo(number);
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    const QModelIndex entry = view->model()->index(row, combo->modelColumn());
    view->scrollTo(entry);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(entry).center());
    ASSERT_FALSE(view->isVisible()) << "list " << number << " still open";
    ASSERT_EQ(combo->currentIndex(), row) << "list " << number;
  }

  QStringList SpliceFieldTexts() const {
    QStringList texts;
    for (int c = 0; c < SpliceColumns; ++c) texts << Edit(FirstSpliceField + c)->text();
    return texts;
  }

  FixedClock clock_{StartTime};
  RecordingSeam seam_;
  std::unique_ptr<CTavrinDlg> window_;
};

}  // namespace tavrin::ui::testing
