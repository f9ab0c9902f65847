/*
 * Serves many clients of a Unix stream socket from one poll loop without blocking. The owner calls
 * Prepare to collect the poll items, waits, and passes the same items to Serve, which reads
 * commands, runs the handler, sends answers and last accepts new clients. Input and output are
 * buffered for each client, so partial lines and slow readers are carried over to the next round.
 * A client that ends its input is closed once its answers are sent.
 */
#include "control_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace tavrin::sim {

namespace {

// A command is a short line; more than this without a line end is no command.
constexpr std::size_t MaxCommand = 4096;
// Answers that a client leaves unread beyond this are not kept for it.
constexpr std::size_t MaxPendingAnswer = std::size_t{1} << 20;
// A test harness or a line station holds a few connections, never hundreds.
constexpr std::size_t MaxClients = 64;

}  // namespace

std::unique_ptr<ControlSocket> ControlSocket::Listen(const std::filesystem::path& path,
                                                     std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  // Leaves room for the closing zero copied along with the name.
  if (name.size() >= sizeof address.sun_path) {
    error = "the control's path " + name + " is longer than a socket's " +
            std::to_string(sizeof address.sun_path - 1) + " bytes: give a shorter --device-root";
    return nullptr;
  }
  std::error_code ignored;
  // symlink_status does not follow a link, so a link to nowhere also counts as existing.
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) {
    error = name + " already exists (another simulator on this device root?)";
    return nullptr;
  }
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0) {
    // The message is built before close, which could change errno.
    error = "cannot listen on " + name + ": " + std::strerror(errno);
    if (listener >= 0) ::close(listener);
    return nullptr;
  }
  return std::unique_ptr<ControlSocket>(new ControlSocket(listener, path));
}

ControlSocket::~ControlSocket() {
  for (const Client& client : clients_) ::close(client.Fd);
  ::close(listener_);
  std::error_code ignored;
  // Closing a Unix socket leaves its file behind, and Listen refuses a path that exists.
  std::filesystem::remove(path_, ignored);
}

void ControlSocket::Prepare(std::vector<pollfd>& items) const {
  // The listener takes the first place and client i the place i + 1; Serve depends on this order.
  items.push_back({listener_, POLLIN, 0});
  for (const Client& client : clients_) {
    // After the end of input POLLIN would report ready again and again, so it is no longer asked
    // for. poll still reports errors and hang-ups with no events requested.
    short events = client.InputEnded ? 0 : POLLIN;
    if (!client.Output.empty()) events |= POLLOUT;
    items.push_back({client.Fd, events, 0});
  }
}

void ControlSocket::Serve(std::span<const pollfd> items, const Handler& handler) {
  // Clients are served in Prepare's order; those accepted now are polled next time.
  std::vector<Client> kept;
  for (std::size_t i = 0; i < clients_.size(); ++i) {
    Client& client = clients_[i];
    // A client without an item is treated as having no events.
    const short events = i + 1 < items.size() ? items[i + 1].revents : 0;
    bool open = true;
    // A hang-up or error leads to a read as well, so that commands already received are still
    // taken and the end is noticed.
    if ((events & (POLLIN | POLLHUP | POLLERR)) != 0 && !client.InputEnded) {
      open = Read(client, handler);
    }
    // Tried without waiting for POLLOUT, so an answer made just now can leave in the same round.
    // The socket does not block; what it does not take stays in Output.
    if (open) open = Write(client);
    if (open) {
      kept.push_back(std::move(client));
    } else {
      ::close(client.Fd);
    }
  }
  clients_ = std::move(kept);
  // Accepting comes after the loop, because a client added earlier would have no matching item.
  if (!items.empty() && (items[0].revents & POLLIN) != 0) Accept();
}

void ControlSocket::Accept() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;  // none left (EAGAIN), or the client is gone already
    // Taken and closed at once; left in the queue, it would keep the listener ready and wake the
    // loop without end.
    if (clients_.size() >= MaxClients) {
      ::close(fd);
      continue;
    }
    clients_.push_back(Client{fd, {}, {}, false});
  }
}

bool ControlSocket::Read(Client& client, const Handler& handler) {
  char buffer[4096];
  const ssize_t got = ::recv(client.Fd, buffer, sizeof buffer, 0);
  if (got < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
  if (got == 0) {
    // A last command without its line end still counts.
    client.InputEnded = true;
    // "list" followed by the end of input thus becomes "list\n" and is carried out by the loop
    // below.
    if (!client.Input.empty()) client.Input.push_back('\n');
  } else {
    client.Input.append(buffer, static_cast<std::size_t>(got));
  }
  for (std::size_t end; (end = client.Input.find('\n')) != std::string::npos;) {
    std::string command = client.Input.substr(0, end);
    client.Input.erase(0, end + 1);
    if (!command.empty() && command.back() == '\r') command.pop_back();
    if (command.find_first_not_of(" \t") == std::string::npos) continue;
    client.Output += handler(command);
  }
  // Only an unfinished line is left here: 4096 bytes may still wait for their end, 4097 may not.
  // The error is queued and the input ended, so Write closes the client after sending it.
  if (client.Input.size() > MaxCommand) {
    client.Output +=
        "error a command is one line of at most " + std::to_string(MaxCommand) + " bytes\n";
    client.Input.clear();
    client.InputEnded = true;
  }
  return client.Output.size() <= MaxPendingAnswer;
}

bool ControlSocket::Write(Client& client) {
  while (!client.Output.empty()) {
    const ssize_t put = ::send(client.Fd, client.Output.data(), client.Output.size(), MSG_NOSIGNAL);
    if (put > 0) {
      client.Output.erase(0, static_cast<std::size_t>(put));
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      return put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  // Everything is sent: the client stays only if more commands can come.
  return !client.InputEnded;
}

}  // namespace tavrin::sim
