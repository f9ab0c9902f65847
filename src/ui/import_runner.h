#pragma once
// Runs one data import at a time on its own thread, so that the bar, the count and the
// caption clock stay live, and hands its end back to the GUI thread.
//
// Life cycle, all on the GUI thread: Start; the transfer runs and reaches the window through
// the import bridge; once it is over its thread is joined, Running turns false and the
// owner's end handling runs. WaitUntilEnded serves the GUI thread until then.

#include <QObject>
#include <functional>
#include <thread>

#include "device/device_link.h"
#include "import/import_run.h"
#include "ui/import_bridge.h"

namespace tavrin::ui {

class ImportRunner final {
 public:
  // `ended` runs on the GUI thread after each transfer, before Running turns false.
  ImportRunner(ImportTarget target, std::function<void()> ended);
  ~ImportRunner();  // waits as WaitUntilEnded does
  ImportRunner(const ImportRunner&) = delete;
  ImportRunner& operator=(const ImportRunner&) = delete;

  // Not while Running. The platform must outlive the transfer.
  void Start(ImportRequest request, LocatorPlatform& platform, DeviceLinkSettings link,
             ImportRecording recording);
  // True from Start until the end handling has run.
  bool Running() const { return running_; }
  // Returns once the running transfer, if any, has ended. The transfer's messages block it
  // until the GUI thread has shown them, so a plain join could wait for ever: this serves
  // the GUI thread's events meanwhile. The transfer's waits are bounded.
  void WaitUntilEnded();

 private:
  void Ended();

  ImportBridge bridge_;
  std::function<void()> ended_;
  QObject endContext_;  // lives on the GUI thread; the transfer's end is queued to it
  bool running_ = false;
  std::thread thread_;
};

}  // namespace tavrin::ui
