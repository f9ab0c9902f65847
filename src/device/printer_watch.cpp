#include "device/printer_watch.h"

#include <condition_variable>
#include <mutex>

namespace tavrin {

namespace {

// No hints at all: each wait runs to its bound unless woken.
class RescanOnlyWatch final : public PrinterWatch {
 public:
  bool WaitForChange(std::chrono::milliseconds timeout) override {
    std::unique_lock guard(lock_);
    woken_.wait_for(guard, timeout, [this] { return wake_; });
    wake_ = false;
    return false;
  }
  void Wake() override {
    {
      std::lock_guard guard(lock_);
      wake_ = true;
    }
    woken_.notify_all();
  }
  std::string Source() const override { return "rescan only"; }

 private:
  std::mutex lock_;
  std::condition_variable woken_;
  bool wake_ = false;
};

}  // namespace

std::unique_ptr<PrinterWatch> MakeRescanOnlyWatch() { return std::make_unique<RescanOnlyWatch>(); }

}  // namespace tavrin
