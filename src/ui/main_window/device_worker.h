#pragma once
// Runs one device exchange at a time (a production run or a data import) on a thread of
// its own, so that the window keeps painting, its bar and count move and its caption clock
// ticks while the exchange waits on the printer; and hands the exchange's end back to the
// GUI thread.
//
// Life cycle, all on the GUI thread: Start; the exchange runs and reaches the window
// through its bridge; once it is over its thread is joined, the owner's end handling runs
// and Running turns false. WaitUntilEnded serves the GUI thread until then.

#include <QObject>
#include <functional>
#include <thread>

namespace tavrin::ui {

class DeviceWorker final {
 public:
  DeviceWorker() = default;
  ~DeviceWorker();  // waits as WaitUntilEnded does
  DeviceWorker(const DeviceWorker&) = delete;
  DeviceWorker& operator=(const DeviceWorker&) = delete;

  // Not while Running. `exchange` runs on the worker thread; `ended` on the GUI thread
  // after it, before Running turns false. What the exchange uses must outlive it.
  void Start(std::function<void()> exchange, std::function<void()> ended);
  // True from Start until the end handling has run.
  bool Running() const { return running_; }
  // Returns once the running exchange, if any, has ended. The exchange's messages block it
  // until the GUI thread has shown them, so a plain join could wait for ever: this serves
  // the GUI thread's events meanwhile. The exchange's waits are bounded.
  void WaitUntilEnded();

 private:
  void Ended();

  std::function<void()> ended_;
  QObject endContext_;  // lives on the GUI thread; the exchange's end is queued to it
  bool running_ = false;
  std::thread thread_;
};

}  // namespace tavrin::ui
