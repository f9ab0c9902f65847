/*
 * Waits with poll until one socket is ready or the deadline passes; after a signal it waits again
 * for just the time left.
 */
#include "records/socket_wait.h"

#include <poll.h>

#include <cerrno>

namespace tavrin::records {

SocketWait WaitForSocket(int socket, bool write, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Rounded up: 0.4 ms left polls for 1 ms instead of timing out early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return SocketWait::TimedOut;
    pollfd watched{socket, static_cast<short>(POLLIN | (write ? POLLOUT : 0)), 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    if (ready > 0) return SocketWait::Ready;
    if (ready == 0) return SocketWait::TimedOut;
    if (errno != EINTR) return SocketWait::Failed;
  }
}

}  // namespace tavrin::records
