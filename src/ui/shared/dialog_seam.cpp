/*
 * Qt's modal boxes and pickers behind the seam; each call blocks in a nested event loop until the
 * operator answers, and a cancelled picker's empty string becomes nullopt.
 */
#include "ui/shared/dialog_seam.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace tavrin::ui {

void NativeDialogSeam::ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                  parent);
  box.exec();
}

bool NativeDialogSeam::AskYesNo(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  // Esc and the close box return No as well, so only a deliberate Yes makes the comparison below
  // true.
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::optional<QString> NativeDialogSeam::PickFolder(QWidget* parent, const QString& title) {
  // No start folder: the field's current text plays no part in the choice.
  const QString folder = QFileDialog::getExistingDirectory(parent, title, QString());
  if (folder.isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(folder);
}

std::optional<QString> NativeDialogSeam::PickFile(QWidget* parent, const QString& title,
                                                  const QString& folder, const QString& filter) {
  const QString file = QFileDialog::getOpenFileName(parent, title, folder, filter);
  if (file.isEmpty()) return std::nullopt;
  // Qt returns paths with forward slashes; on Windows C:/data/a.txt becomes C:\data\a.txt, on
  // Linux the path stays as it is.
  return QDir::toNativeSeparators(file);
}

}  // namespace tavrin::ui
