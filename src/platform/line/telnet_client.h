// The client side of the telnet protocol (RFC 854) for the built-in modem: option
// negotiation (RFC 1143 style, so that no request ever loops), BINARY both ways (RFC 856),
// SGA, the server's ECHO, terminal type (RFC 1091) and window size (RFC 1073), and the
// encoding of data (IAC doubled, CR NUL outside binary mode). It holds no socket: bytes
// from the network go in, data for the terminal and replies for the network come out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/line/far_side_window.h"

namespace platform {

class TelnetClient {
 public:
  static constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
  static constexpr std::uint8_t kOptBinary = 0, kOptEcho = 1, kOptSga = 3, kOptTtype = 24, kOptNaws = 31;

  explicit TelnetClient(std::string terminal_type = "ANSI", int columns = kFarSideColumns, int rows = kFarSideRows);

  // Our opening offers, sent once when the connection is made.
  void Start(std::string& to_net);
  // Bytes from the network: data for the terminal goes to `data`, protocol answers to `to_net`.
  void Receive(const std::uint8_t* bytes, std::size_t n, std::string& data, std::string& to_net);
  // One data byte for the network, encoded.
  void Encode(std::uint8_t byte, std::string& to_net) const;

  bool BinaryIn() const { return him_[kOptBinary] == Q::kYes; }
  bool BinaryOut() const { return us_[kOptBinary] == Q::kYes; }
  bool RemoteEcho() const { return him_[kOptEcho] == Q::kYes; }
  bool SuppressGoAhead() const { return him_[kOptSga] == Q::kYes; }
  int TerminalTypeAnswers() const { return ttype_answers_; }

 private:
  enum class Q : std::uint8_t { kNo, kYes, kWantYes, kWantNo };
  enum class State : std::uint8_t { kData, kIac, kVerb, kSb, kSbIac, kCr };

  bool WeAccept(std::uint8_t option) const;
  bool HeMayAccept(std::uint8_t option) const;
  void AskUs(std::uint8_t option, std::string& to_net);   // offer WILL
  void AskHim(std::uint8_t option, std::string& to_net);  // request DO
  void OnVerb(std::uint8_t verb, std::uint8_t option, std::string& to_net);
  static void Negotiate(Q& q, bool yes, bool accept, std::uint8_t agree, std::uint8_t refuse, std::uint8_t option,
                        std::string& to_net);
  void OnSubnegotiation(std::string& to_net);
  void SendNaws(std::string& to_net) const;
  static void Put(std::string& out, std::uint8_t verb, std::uint8_t option);

  std::string terminal_type_;
  int columns_, rows_;
  std::array<Q, 256> us_{};
  std::array<Q, 256> him_{};
  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  std::string sb_;
  int ttype_answers_ = 0;
};

}  // namespace platform
