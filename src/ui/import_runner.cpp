#include "ui/import_runner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

namespace tavrin::ui {

ImportRunner::ImportRunner(ImportTarget target, std::function<void()> ended)
    : bridge_(std::move(target)), ended_(std::move(ended)) {}

ImportRunner::~ImportRunner() {
  WaitUntilEnded();
  if (thread_.joinable()) thread_.join();
}

void ImportRunner::Start(ImportRequest request, LocatorPlatform& platform, DeviceLinkSettings link,
                         ImportRecording recording) {
  running_ = true;
  thread_ = std::thread([this, request = std::move(request), &platform, link = std::move(link),
                         recording = std::move(recording)] {
    RunImport(request, platform, link, bridge_, recording);
    QMetaObject::invokeMethod(
        &endContext_, [this] { Ended(); }, Qt::QueuedConnection);
  });
}

void ImportRunner::Ended() {
  if (thread_.joinable()) thread_.join();
  if (ended_) ended_();
  running_ = false;
}

void ImportRunner::WaitUntilEnded() {
  // Sleeps until an event comes; the transfer's end is one. Not a nested QEventLoop: one
  // started while the application is quitting returns at once.
  while (running_) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

}  // namespace tavrin::ui
