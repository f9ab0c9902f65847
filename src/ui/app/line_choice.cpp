/*
 * Turns one file dialog into a batch, a cancel or the reason the profile was refused.
 */
#include "ui/app/line_choice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <filesystem>

#include "ui/line_window/line_states.h"

namespace tavrin::ui {

QString LineProfileStart(const QString& profiles) {
  // isDir is false for a missing path too, not just for a file.
  if (QFileInfo(profiles).isDir()) return profiles;
  return QDir::currentPath();
}

LineChoice ChooseLineBatch(DialogSeam& seam, const QString& profiles) {
  LineChoice choice;
  const std::optional<QString> file = seam.PickFile(
      nullptr, LineText(QT_TRANSLATE_NOOP("Line", "选择产线配置文件")), LineProfileStart(profiles),
      LineText(QT_TRANSLATE_NOOP("Line", "产线配置文件 (*.toml)")));
  if (!file) {
    choice.Cancelled = true;
    return choice;
  }
  // Passing UTF-16 keeps Chinese path names intact whatever the narrow encoding is.
  choice.Batch = ReadLineBatch(std::filesystem::path(file->toStdU16String()), choice.Refused);
  return choice;
}

}  // namespace tavrin::ui
