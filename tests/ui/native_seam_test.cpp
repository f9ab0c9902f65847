// The real seam shows a modal box with the text and one OK button, and returns when the
// operator dismisses it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "ui/dialog_seam.h"

namespace tavrin::ui::testing {
namespace {

TEST(NativeDialogSeam, ShowsOneOkBoxWithTheText) {
  QString shownText;
  int buttons = -1;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    shownText = box->text();
    buttons = static_cast<int>(box->buttons().size());
    box->button(QMessageBox::Ok)->click();
  });
  // Should the first look miss the box, it still goes away, so the test cannot hang.
  QTimer::singleShot(5000, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  NativeDialogSeam seam;
  seam.ShowMessage(nullptr, QString::fromUtf8("设备打开失败"));
  EXPECT_EQ(shownText, QString::fromUtf8("设备打开失败"));
  EXPECT_EQ(buttons, 1);
}

}  // namespace
}  // namespace tavrin::ui::testing
