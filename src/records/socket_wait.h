#pragma once
// The one wait on a database server's socket that the PostgreSQL back end makes, bounded by
// a deadline; the operating system's call lives in platform/<os>/socket_wait.cpp.

#include <chrono>

namespace tavrin::records {

enum class SocketWait { Ready, TimedOut, Failed };

// Until `socket` can be read, or also written with `write`, or `deadline` has passed.
SocketWait WaitForSocket(int socket, bool write, std::chrono::steady_clock::time_point deadline);

}  // namespace tavrin::records
