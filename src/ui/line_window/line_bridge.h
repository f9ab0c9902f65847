#pragma once
// The line station's events carried from its threads to the GUI thread, where the window
// shows them in the order the station told them. The station never waits for the window:
// a window that is busy, or stops the station and waits for it, cannot hold a run up.

#include <QObject>
#include <functional>

#include "production/line_station.h"

namespace tavrin::ui {

class LineBridge final : public LineView {
 public:
  // `shown` runs on the thread of `context`, and not at all once `context` is gone.
  LineBridge(QObject* context, std::function<void(const LineEvent&)> shown)
      : context_(context), shown_(std::move(shown)) {}

  void Show(const LineEvent& event) override;

 private:
  QObject* context_;
  std::function<void(const LineEvent&)> shown_;
};

}  // namespace tavrin::ui
