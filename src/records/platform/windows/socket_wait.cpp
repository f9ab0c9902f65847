/*
 * Waits until a socket can be read, or with write also written, in a single WSAPoll bounded by the
 * time left.
 */
#include "records/socket_wait.h"

#include <winsock2.h>

namespace tavrin::records {

SocketWait WaitForSocket(int socket, bool write, std::chrono::steady_clock::time_point deadline) {
  // Rounded up, so that 0.4 ms left waits 1 ms instead of counting as timed out.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return SocketWait::TimedOut;
  WSAPOLLFD watched{static_cast<SOCKET>(socket),
                    static_cast<SHORT>(POLLRDNORM | (write ? POLLWRNORM : 0)), 0};
  const int ready = WSAPoll(&watched, 1, static_cast<INT>(left.count()));
  if (ready > 0) return SocketWait::Ready;
  return ready == 0 ? SocketWait::TimedOut : SocketWait::Failed;
}

}  // namespace tavrin::records
