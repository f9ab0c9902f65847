#include "ui/shared/gui_thread.h"

#include <QMetaObject>
#include <QThread>

namespace tavrin::ui {
namespace {

bool OnThreadOf(const QObject* context) { return QThread::currentThread() == context->thread(); }

}  // namespace

void PostToGui(QObject* context, std::function<void()> call) {
  if (OnThreadOf(context)) return call();
  QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

void CallOnGui(QObject* context, const std::function<void()>& call) {
  // A blocking call from the GUI thread to itself would never return.
  if (OnThreadOf(context)) return call();
  QMetaObject::invokeMethod(context, call, Qt::BlockingQueuedConnection);
}

}  // namespace tavrin::ui
