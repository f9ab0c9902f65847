// The session's end comes as WM_QUERYENDSESSION, which Qt turns into commitDataRequest
// (answered in system_close.cpp), and then WM_ENDSESSION, after which the system ends the
// program at once: a filter waits there, within the system's bound, for the runs in
// progress. The window is a program of the window subsystem: it has no console (none is
// made or attached, even when it is started from one), so no console's close can reach it.

#include "ui/app/system_close.h"

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWidget>

namespace tavrin::ui {

namespace {

// The system gives WM_ENDSESSION about 5 s before it ends the program regardless.
constexpr int EndSessionGraceMs = 4500;

class EndSessionFilter final : public QObject, public QAbstractNativeEventFilter {
 public:
  EndSessionFilter(SystemCloses& closes, std::function<bool()> busy)
      : QObject(&closes), closes_(closes), busy_(std::move(busy)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~EndSessionFilter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
  EndSessionFilter(const EndSessionFilter&) = delete;
  EndSessionFilter& operator=(const EndSessionFilter&) = delete;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) override {
    if (type != "windows_generic_MSG" || waiting_) return false;
    const auto* msg = static_cast<const MSG*>(message);
    if (msg->message != WM_ENDSESSION || msg->wParam == FALSE) return false;
    waiting_ = true;
    closes_.CloseRequested();
    // The run's boxes and its end come through the event loop: it is served meanwhile.
    const QDeadlineTimer deadline(EndSessionGraceMs);
    while (busy_() && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    waiting_ = false;
    return false;  // Qt's own handling follows
  }

 private:
  SystemCloses& closes_;
  std::function<bool()> busy_;
  bool waiting_ = false;
};

}  // namespace

void WatchSystemRequests(SystemCloses& closes, const std::function<bool()>& busy) {
  new EndSessionFilter(closes, busy);
}

// Shown by the system beside the program in its list of those that hold the end off.
void HoldSessionEnd(QWidget* window, const QString& reason) {
  if (window == nullptr) return;
  ShutdownBlockReasonCreate(reinterpret_cast<HWND>(window->winId()),
                            reinterpret_cast<LPCWSTR>(reason.utf16()));
}

void ReleaseSessionEnd(QWidget* window) {
  if (window == nullptr) return;
  ShutdownBlockReasonDestroy(reinterpret_cast<HWND>(window->winId()));
}

}  // namespace tavrin::ui
