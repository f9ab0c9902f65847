// The real seam shows a modal box with the text and one OK button, and returns when the
// operator dismisses it; its question box has Yes and No.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "ui/shared/dialog_seam.h"

namespace tavrin::ui::testing {
namespace {

TEST(NativeDialogSeam, ShowsOneOkBoxWithTheText) {
  QString shownText;
  int buttons = -1;
  QObject scope;  // the timers go with the test
  QTimer::singleShot(0, &scope, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    shownText = box->text();
    buttons = static_cast<int>(box->buttons().size());
    box->button(QMessageBox::Ok)->click();
  });
  // Should the first look miss the box, it still goes away, so the test cannot hang.
  QTimer::singleShot(5000, &scope, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  NativeDialogSeam seam;
  seam.ShowMessage(nullptr, QString::fromUtf8("设备打开失败"));
  EXPECT_EQ(shownText, QString::fromUtf8("设备打开失败"));
  EXPECT_EQ(buttons, 1);
}

// The question box: Yes and No, No the default, and the answer is the button clicked.
TEST(NativeDialogSeam, AsksYesOrNoWithNoAsTheDefault) {
  for (const auto button : {QMessageBox::Yes, QMessageBox::No}) {
    QString shownText;
    int buttons = -1;
    bool noIsDefault = false;
    QObject scope;  // the timers go with the round
    QTimer::singleShot(0, &scope, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      shownText = box->text();
      buttons = static_cast<int>(box->buttons().size());
      noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
      box->button(button)->click();
    });
    QTimer::singleShot(5000, &scope, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    NativeDialogSeam seam;
    const QString question =
        QString::fromUtf8("生产记录不可用，无法检查序列号是否重复，仍要配置吗？");
    EXPECT_EQ(seam.AskYesNo(nullptr, question), button == QMessageBox::Yes);
    EXPECT_EQ(shownText, question);
    EXPECT_EQ(buttons, 2);
    EXPECT_TRUE(noIsDefault);
  }
}

}  // namespace
}  // namespace tavrin::ui::testing
