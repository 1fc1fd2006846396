// A TCP listener on a free loopback port, the far side of the built-in modem in tests:
// it accepts one connection (non-blocking) and reads and writes it.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace testsupport {

class Listener {
 public:
  explicit Listener(bool listen_now = true) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (listen_now) ::listen(fd_, 4);
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~Listener() {
    if (conn_ >= 0) ::close(conn_);
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  int fd() const { return fd_; }  // the listening socket (non-blocking)
  int conn() const { return conn_; }
  bool Accept() {
    if (conn_ < 0) {
      conn_ = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    }
    return conn_ >= 0;
  }
  std::string ReadAll() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while (conn_ >= 0 && (n = ::recv(conn_, buf, sizeof buf, MSG_DONTWAIT)) > 0) out.append(buf, n);
    return out;
  }
  void Write(const std::string& s) { ASSERT_EQ(::send(conn_, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size()); }
  bool PeerClosed() {
    char c;
    return conn_ >= 0 && ::recv(conn_, &c, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
  }
  void CloseConnection() {
    ::close(conn_);
    conn_ = -1;
  }

 private:
  int fd_ = -1;
  int conn_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace testsupport
