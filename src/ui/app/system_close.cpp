#include "ui/app/system_close.h"

#include <QGuiApplication>
#include <QSessionManager>

namespace tavrin::ui {

namespace {

constexpr char HoldReason[] =
    QT_TRANSLATE_NOOP("Window", "正在等待进行中的配置结束，结束后程序自动退出");

}  // namespace

SystemCloses::SystemCloses() {
  WatchSystemRequests(*this, [this] { return Busy(); });
#ifndef QT_NO_SESSIONMANAGER
  // Qt asks at the session's end (XSMP on X11; WM_QUERYENDSESSION on Windows). A cancel
  // tells the session manager that the program cannot end yet: nobody is asked, as the
  // run's end is not the operator's to decide.
  connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
    if (SessionEnding()) manager.cancel();
  });
#endif
}

SystemCloses::~SystemCloses() {
  if (holding_ && window_.Widget) ReleaseSessionEnd(window_.Widget);
}

bool SystemCloses::Busy() const { return window_.Widget && window_.Busy(); }

void SystemCloses::Reach(ClosingWindow window) {
  window_ = std::move(window);
  if (!pending_) return;
  pending_ = false;
  QMetaObject::invokeMethod(
      this, [this] { CloseRequested(); }, Qt::QueuedConnection);
}

bool SystemCloses::SessionEnding() {
  const bool busy = Busy();
  if (busy && !holding_) {
    holding_ = true;
    HoldSessionEnd(window_.Widget, QCoreApplication::translate("Window", HoldReason));
  }
  CloseRequested();
  return busy;
}

void SystemCloses::CloseRequested() {
  if (!window_.Close) {
    pending_ = true;
    return;
  }
  if (window_.Widget) window_.Close();
}

}  // namespace tavrin::ui
