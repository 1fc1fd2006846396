// tcp: a null-modem cable over a TCP connection to host:port. While connected the far side
// shows CTS, DSR and carrier; when the peer closes they drop. The connection is made when
// the line is set up and again whenever DTR rises while it is down.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/line/fd_line.h"

namespace platform {
namespace {

class TcpLine : public FdLine {
 public:
  TcpLine(std::string host, std::string port) : host_(std::move(host)), port_(std::move(port)) {}
  ~TcpLine() override {
    if (connecting_ >= 0) ::close(connecting_);
  }

  // Starts a connection; false only when the address cannot be resolved.
  bool Connect(std::string& error) {
    addrinfo hints{};
    hints.ai_family = 0;  // IPv4 or IPv6, whichever the name gives
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host_.c_str(), port_.c_str(), &hints, &list);
    if (rc != 0) {
      error = "cannot resolve " + host_ + ":" + port_ + ": " + ::gai_strerror(rc);
      return false;
    }
    const int fd = ::socket(list->ai_family, list->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, list->ai_protocol);
    if (fd >= 0) {
      if (::connect(fd, list->ai_addr, list->ai_addrlen) == 0 || errno == EINPROGRESS) {
        connecting_ = fd;
      } else {
        ::close(fd);  // refused at once: a cable with nobody at the other end
      }
    }
    ::freeaddrinfo(list);
    return true;
  }

  bool Poll() override {
    bool did = false;
    if (connecting_ >= 0) {
      pollfd p{connecting_, POLLOUT, 0};
      if (::poll(&p, 1, 0) > 0) {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(connecting_, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err == 0) {
          const int one = 1;
          ::setsockopt(connecting_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          Adopt(connecting_);
        } else {
          ::close(connecting_);
        }
        connecting_ = -1;
        did = true;
      }
    }
    return FdLine::Poll() || did;
  }

 protected:
  void Relink() override {
    std::string ignored;
    if (connecting_ < 0) Connect(ignored);
  }
  ssize_t WriteFd(const std::uint8_t* data, std::size_t size) override { return ::send(fd_, data, size, MSG_NOSIGNAL); }

 private:
  std::string host_, port_;
  int connecting_ = -1;
};

}  // namespace

// args: host:port ([v6 address]:port also accepted).
std::unique_ptr<LineBackend> MakeTcpLine(const std::string& args, std::string& error) {
  std::string where = args;
  while (!where.empty() && (where.back() == ' ' || where.back() == '\t')) where.pop_back();
  const std::size_t colon = where.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == where.size() ||
      where.find_first_not_of("0123456789", colon + 1) != std::string::npos) {
    error = "tcp needs host:port, not \"" + args + "\"";
    return nullptr;
  }
  std::string host = where.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  auto line = std::make_unique<TcpLine>(host, where.substr(colon + 1));
  if (!line->Connect(error)) return nullptr;
  return line;
}

}  // namespace platform
