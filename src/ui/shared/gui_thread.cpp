#include "ui/shared/gui_thread.h"

#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace tavrin::ui {
namespace {

bool OnThreadOf(const QObject* context) { return QThread::currentThread() == context->thread(); }

// Qt hands a posted call to the other thread under its own lock, a futex inside the Qt
// library, which is not built with ThreadSanitizer: these tell it the order Qt guarantees
// (what was done before the post happens before the call), and nothing more, so that a
// real race around a call is still reported.
// One token for every posted call, read before anything the call carries.
#if defined(__SANITIZE_THREAD__)
char postedCalls = 0;
void HandOver() { __tsan_release(&postedCalls); }
void TakeOver() { __tsan_acquire(&postedCalls); }
#else
void HandOver() {}
void TakeOver() {}
#endif

}  // namespace

void PostToGui(QObject* context, std::function<void()> call) {
  if (OnThreadOf(context)) return call();
  HandOver();
  QMetaObject::invokeMethod(
      context,
      [call = std::move(call)] {
        TakeOver();
        call();
      },
      Qt::QueuedConnection);
}

void CallOnGui(QObject* context, const std::function<void()>& call) {
  // A blocking call from the GUI thread to itself would never return.
  if (OnThreadOf(context)) return call();
  // Not Qt's blocking connection: Qt reads this thread's stack after the call has run and
  // ends the wait under its own lock, neither of which ThreadSanitizer can see. The GUI
  // thread ends the wait itself once the call has run; should Qt drop the call unrun (its
  // context gone), the last copy's end does. Qt may free its copy on either thread, so the
  // wait's state is shared, never on this stack.
  struct Handback {
    std::mutex Lock;
    std::condition_variable Ended;
    bool Done = false;
    void Finish() {
      const std::lock_guard guard(Lock);
      Done = true;
      Ended.notify_one();
    }
  };
  const auto back = std::make_shared<Handback>();
  std::shared_ptr<void> unrun(nullptr, [back](void*) { back->Finish(); });
  PostToGui(context, [unrun, back, &call] {
    call();
    back->Finish();
  });
  unrun.reset();
  std::unique_lock guard(back->Lock);
  back->Ended.wait(guard, [&back] { return back->Done; });
}

}  // namespace tavrin::ui
