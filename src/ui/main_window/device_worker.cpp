#include "ui/main_window/device_worker.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "ui/shared/gui_thread.h"

namespace tavrin::ui {

DeviceWorker::~DeviceWorker() {
  WaitUntilEnded();
  if (thread_.joinable()) thread_.join();
}

void DeviceWorker::Start(std::function<void()> exchange, std::function<void()> ended) {
  ended_ = std::move(ended);
  running_ = true;
  thread_ = std::thread([this, exchange = std::move(exchange)] {
    exchange();
    PostToGui(&endContext_, [this] { Ended(); });
  });
}

void DeviceWorker::Ended() {
  if (thread_.joinable()) thread_.join();
  if (ended_) ended_();
  running_ = false;
}

void DeviceWorker::WaitUntilEnded() {
  // Sleeps until an event comes; the exchange's end is one. Not a nested QEventLoop: one
  // started while the application is quitting returns at once.
  while (running_) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

}  // namespace tavrin::ui
