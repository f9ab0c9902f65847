#include "ui/import_bridge.h"

#include <QMetaObject>
#include <QThread>

namespace tavrin::ui {

bool ImportBridge::OnGuiThread() const {
  return QThread::currentThread() == target_.Context->thread();
}

void ImportBridge::SetCountLabel(const std::u16string& text) {
  const QString value = QString::fromStdU16String(text);
  if (OnGuiThread()) return target_.SetCount(value);
  QMetaObject::invokeMethod(
      target_.Context, [fn = target_.SetCount, value] { fn(value); }, Qt::QueuedConnection);
}

void ImportBridge::SetProgress(int percent) {
  if (OnGuiThread()) return target_.SetProgress(percent);
  QMetaObject::invokeMethod(
      target_.Context, [fn = target_.SetProgress, percent] { fn(percent); }, Qt::QueuedConnection);
}

void ImportBridge::ShowMessage(const std::u16string& text) {
  const QString value = QString::fromStdU16String(text);
  // A blocking call from the GUI thread to itself would never return.
  if (OnGuiThread()) return target_.ShowMessage(value);
  // Queued behind the updates sent before it, so the operator sees the final count first.
  QMetaObject::invokeMethod(
      target_.Context, [fn = target_.ShowMessage, value] { fn(value); },
      Qt::BlockingQueuedConnection);
}

}  // namespace tavrin::ui
