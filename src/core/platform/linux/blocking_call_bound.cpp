#include "core/platform/linux/blocking_call_bound.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>

// glibc names the member of SIGEV_THREAD_ID only in the kernel's headers.
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace tavrin {

namespace {

// Once the bound has passed, how often the signal comes again until the write returns.
constexpr std::chrono::milliseconds Repeat{50};

int BoundSignal() { return SIGRTMIN + 4; }

void Interrupt(int) {}  // only there so that the blocked call returns

// Installed once for the process, without SA_RESTART. A signal that already has a handler
// or is ignored belongs to someone else: it is left alone and no write is bounded by it.
bool HandlerInstalled() {
  static const bool installed = [] {
    struct sigaction current {};
    if (::sigaction(BoundSignal(), nullptr, &current) != 0) return false;
    if (current.sa_handler != SIG_DFL) return false;
    struct sigaction action {};
    action.sa_handler = Interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    return ::sigaction(BoundSignal(), &action, nullptr) == 0;
  }();
  return installed;
}

// The calling thread's timer, made on its first bounded write and deleted when the thread
// ends, so that it never outlives the thread it signals. Making and deleting one for every
// write cost about 3 % of the throughput on usblp; it is armed only while a write is under
// way all the same.
class ThreadTimer {
 public:
  ThreadTimer() = default;
  ~ThreadTimer() { Delete(); }
  ThreadTimer(const ThreadTimer&) = delete;
  ThreadTimer& operator=(const ThreadTimer&) = delete;

  bool Arm(const itimerspec& when) {
    if (!made_) {
      sigevent event{};
      event.sigev_notify = SIGEV_THREAD_ID;
      event.sigev_signo = BoundSignal();
      event.sigev_notify_thread_id = ::gettid();
      made_ = ::timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
      if (!made_) return false;
    }
    return ::timer_settime(timer_, 0, &when, nullptr) == 0;
  }

  // A timer that cannot be stopped would go on signalling the thread after the write:
  // it is deleted instead.
  void Disarm() {
    const itimerspec stopped{};
    if (made_ && ::timer_settime(timer_, 0, &stopped, nullptr) != 0) Delete();
  }

 private:
  void Delete() {
    if (made_) ::timer_delete(timer_);
    made_ = false;
  }

  timer_t timer_{};
  bool made_ = false;
};

ThreadTimer& ThisThreadsTimer() {
  static thread_local ThreadTimer timer;
  return timer;
}

timespec ToTimespec(std::chrono::nanoseconds span) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  timespec result{};
  result.tv_sec = static_cast<time_t>(seconds.count());
  result.tv_nsec = static_cast<long>((span - seconds).count());
  return result;
}

}  // namespace

BlockingCallBound::BlockingCallBound(std::chrono::milliseconds bound) {
  if (!HandlerInstalled()) return;
  const int signal = BoundSignal();
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal);
  if (::pthread_sigmask(SIG_UNBLOCK, &own, &savedMask_) != 0) return;
  maskChanged_ = sigismember(&savedMask_, signal) == 1;

  itimerspec when{};
  // A zero first expiry would leave the timer stopped.
  when.it_value =
      ToTimespec(std::max<std::chrono::nanoseconds>(bound, std::chrono::nanoseconds(1)));
  when.it_interval = ToTimespec(Repeat);
  armed_ = ThisThreadsTimer().Arm(when);
}

BlockingCallBound::~BlockingCallBound() {
  // The signal is still let through here, so one already sent is delivered on the way
  // out of this call and none is left pending behind a restored block.
  if (armed_) ThisThreadsTimer().Disarm();
  if (maskChanged_) ::pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
}

}  // namespace tavrin
