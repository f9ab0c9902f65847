#pragma once
// The system's requests that the program end, taken as a close of its window, so that a run
// in progress finishes and is logged and recorded before the program goes: on Linux
// SIGTERM, SIGINT and SIGHUP; everywhere the end of the desktop session. What each system
// adds lives in platform/<os>/.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace tavrin::ui {

// The window the program shows, as a close the system asks for reaches it; nothing reaches
// it once it is gone.
struct ClosingWindow {
  QPointer<QWidget> Widget;
  std::function<void()> Close;  // ends the window, after the runs in progress
  std::function<bool()> Busy;   // true while runs are in progress
};

class SystemCloses final : public QObject {
 public:
  // From now until destruction the system's requests are taken; made before the window, so
  // that one arriving while the window is made is not the system's default (the end).
  SystemCloses();
  ~SystemCloses() override;
  SystemCloses(const SystemCloses&) = delete;
  SystemCloses& operator=(const SystemCloses&) = delete;

  // From now on the requests reach `window`; one taken before reaches it from the next turn
  // of the event loop (the window's own, for a window run modally).
  void Reach(ClosingWindow window);

  // The desktop session is ending: the window closes. True when runs in progress hold the
  // session's end off until they have ended.
  bool SessionEnding();
  // A signal or a console's close: the window closes.
  void CloseRequested();

 private:
  bool Busy() const;

  ClosingWindow window_;
  bool pending_ = false;  // a request came before the window
  bool holding_ = false;
};

// What each system provides (platform/<os>/system_close.cpp).

// From now until `owner` goes, `closes` hears the system's requests other than Qt's
// session signal, on the GUI thread (Linux: SIGTERM, SIGINT, SIGHUP; Windows: the
// session's last message, after which the system ends the program).
// `busy` says whether runs are in progress.
void WatchSystemRequests(SystemCloses& closes, const std::function<bool()>& busy);
// While runs hold the session's end off: the reason the system shows beside the program,
// where it shows one.
void HoldSessionEnd(QWidget* window, const QString& reason);
void ReleaseSessionEnd(QWidget* window);

}  // namespace tavrin::ui
