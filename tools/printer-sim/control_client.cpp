/*
 * Sends one command line over a Unix stream socket and prints the answer line by line until a line
 * says "ok" or starts with "error ". A single deadline, fixed at the start, covers connecting,
 * sending and receiving, so a slow step leaves less time for the next. The socket is non-blocking:
 * poll does the waiting, and a send or receive that would block goes back to it. Failures of the
 * connection go to standard error with their own exit code, apart from a refusal by the control
 * itself.
 */
#include "control_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace tavrin::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait for ever". Fractions are cut off,
// so 0.9 ms left counts as 0.
int MsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// Returns the exit code, so that a caller can report and leave in one statement.
int Unreachable(const std::string& message) {
  std::fprintf(stderr, "tavrin-printer-sim: %s\n", message.c_str());
  return ControlUnreachable;
}

// A socket connected to `path`, or -1 with the reason. A listener whose queue is full
// (EAGAIN) is asked again until the deadline; any other refusal is final at once.
int Connect(const std::string& path, Clock::time_point deadline, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs one byte more for its closing zero, hence >=. With the 108 bytes that Linux
  // gives sun_path, 107 is the longest path that fits.
  if (path.size() >= sizeof address.sun_path) {
    error = "the control's path " + path + " is longer than a socket's " +
            std::to_string(sizeof address.sun_path - 1) + " bytes";
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      error = std::string("cannot make a socket: ") + std::strerror(errno);
      return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return fd;
    }
    // Saved before close, which may change errno.
    const int failure = errno;
    ::close(fd);
    if (failure != EAGAIN && failure != EINTR) {
      error = "cannot reach the control " + path + ": " + std::strerror(failure) +
              (failure == ENOENT || failure == ECONNREFUSED
                   ? " (is a simulator running there with --control?)"
                   : "");
      return -1;
    }
    if (MsLeft(deadline) == 0) {
      error = "the control " + path + " took no connection in time";
      return -1;
    }
    // A short pause keeps the retries from spinning; each one starts with a new socket.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Waits for `events` on `fd` until the deadline; false when it did not come.
bool Await(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd item{fd, events, 0};
    // The time left is worked out anew on every round, so signals that interrupt poll do not
    // stretch the deadline.
    const int ready = ::poll(&item, 1, MsLeft(deadline));
    // Also true when poll reports only an error or a hang-up; the send or recv that follows then
    // finds out which.
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

bool Send(int fd, const std::string& text, Clock::time_point deadline) {
  for (std::size_t sent = 0; sent < text.size();) {
    if (!Await(fd, POLLOUT, deadline)) return false;
    // MSG_NOSIGNAL makes a closed peer an ordinary error instead of a SIGPIPE that would end the
    // program. The socket may take only part of the text, so `sent` moves on by what was taken.
    const ssize_t put = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (put < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (put <= 0) return false;
    sent += static_cast<std::size_t>(put);
  }
  return true;
}

// The answer's last line: "ok", or "error MESSAGE".
bool IsLastLine(const std::string& line) { return line == "ok" || line.rfind("error ", 0) == 0; }

}  // namespace

int RunControlRequest(const ControlRequest& request) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(request.TimeoutMs);
  std::string error;
  const int fd = Connect(request.Socket, deadline, error);
  if (fd < 0) return Unreachable(error);
  std::string line;
  // Joined with single blanks: "unplug" and "front" become "unplug front".
  for (const std::string& word : request.Words) line += (line.empty() ? "" : " ") + word;
  // The end of our side tells the control that no other command follows.
  if (!Send(fd, line + "\n", deadline) || ::shutdown(fd, SHUT_WR) != 0) {
    ::close(fd);
    return Unreachable("cannot send the command to " + request.Socket);
  }
  std::string pending;
  for (;;) {
    // One receive can bring several lines or a piece of one. Whole lines are printed and taken out
    // first; the unfinished rest stays in `pending` for the next receive.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string answered = pending.substr(0, end);
      pending.erase(0, end + 1);
      std::printf("%s\n", answered.c_str());
      if (IsLastLine(answered)) {
        ::close(fd);
        std::fflush(stdout);
        return answered == "ok" ? ControlAnsweredOk : ControlRefused;
      }
    }
    if (!Await(fd, POLLIN, deadline)) {
      ::close(fd);
      // Flushed so that the lines already received come out ahead of the message on standard
      // error.
      std::fflush(stdout);
      return Unreachable("no whole answer from " + request.Socket + " within " +
                         std::to_string(request.TimeoutMs) + " ms");
    }
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) {
      ::close(fd);
      std::fflush(stdout);
      return Unreachable("the control " + request.Socket + " closed before its answer was whole");
    }
    pending.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace tavrin::sim
