#pragma once
// The control of a running simulator: a Unix stream socket that takes commands, one per
// line, from any number of clients, and writes each command's answer when it is carried
// out. What a command does is the handler's business.

#include <poll.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tavrin::sim {

class ControlSocket {
 public:
  // A command line (without its line end) in, the whole answer (lines ending in '\n') out.
  using Handler = std::function<std::string(const std::string& command)>;

  // Listens on `path`, which must not exist; nullptr and a message in `error` otherwise.
  static std::unique_ptr<ControlSocket> Listen(const std::filesystem::path& path,
                                               std::string& error);
  // Closes every client and removes the socket.
  ~ControlSocket();
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;

  // For the serving loop: the items to wait on, appended to `items`, in Serve's order.
  void Prepare(std::vector<pollfd>& items) const;
  void Serve(std::span<const pollfd> items, const Handler& handler);

 private:
  struct Client {
    int Fd = -1;
    std::string Input;
    std::string Output;
    bool InputEnded = false;  // the client shut its side: it is closed once answered
  };
  ControlSocket(int listener, std::filesystem::path path)
      : listener_(listener), path_(std::move(path)) {}
  void Accept();
  // False when the client is done with or has gone.
  bool Read(Client& client, const Handler& handler);
  bool Write(Client& client);

  int listener_;
  std::filesystem::path path_;
  std::vector<Client> clients_;
};

}  // namespace tavrin::sim
