/*
 * Speaks telnet as a state machine fed one byte at a time; its state survives between calls, so a
 * command may be split anywhere across network reads. Receive separates terminal data from
 * protocol, hands option verbs and finished subnegotiations to their handlers, and appends replies
 * to a string that the caller must send. Two tables, one for our options and one for the server's,
 * hold the negotiation state, and their binary entries decide how carriage returns are treated in
 * each direction. Start belongs before the first Receive, so that the server's answers meet
 * pending requests.
 */
#include "platform/line/telnet_client.h"

namespace platform {

TelnetClient::TelnetClient(std::string terminal_type, int columns, int rows)
    : terminal_type_(std::move(terminal_type)), columns_(columns), rows_(rows) {}

bool TelnetClient::WeAccept(std::uint8_t option) const {
  return option == kOptBinary || option == kOptSga || option == kOptTtype || option == kOptNaws;
}

bool TelnetClient::HeMayAccept(std::uint8_t option) const {
  return option == kOptBinary || option == kOptSga || option == kOptEcho;
}

void TelnetClient::Put(std::string& out, std::uint8_t verb, std::uint8_t option) {
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

void TelnetClient::AskUs(std::uint8_t option, std::string& to_net) {
  // Only a settled kNo may start a request; asking while one is pending or agreed would send it
  // twice.
  if (us_[option] != Q::kNo) return;
  us_[option] = Q::kWantYes;
  Put(to_net, kWill, option);
}

void TelnetClient::AskHim(std::uint8_t option, std::string& to_net) {
  if (him_[option] != Q::kNo) return;
  him_[option] = Q::kWantYes;
  Put(to_net, kDo, option);
}

void TelnetClient::Start(std::string& to_net) {
  AskUs(kOptBinary, to_net);
  AskHim(kOptBinary, to_net);
  AskHim(kOptSga, to_net);
  AskUs(kOptSga, to_net);
  AskHim(kOptEcho, to_net);
  AskUs(kOptTtype, to_net);
  AskUs(kOptNaws, to_net);
}

void TelnetClient::SendNaws(std::string& to_net) const {
  // The four size bytes are data inside the subnegotiation: a 255 among them is doubled.
  to_net.push_back(static_cast<char>(kIac));
  to_net.push_back(static_cast<char>(kSb));
  to_net.push_back(static_cast<char>(kOptNaws));
  // Each size goes high byte first: a width of 80 gives 0, 80, and a width of 255 gives 0, 255,
  // 255.
  for (int v : {columns_ >> 8, columns_ & 0xFF, rows_ >> 8, rows_ & 0xFF}) {
    to_net.push_back(static_cast<char>(v));
    if (v == kIac) to_net.push_back(static_cast<char>(kIac));
  }
  to_net.push_back(static_cast<char>(kIac));
  to_net.push_back(static_cast<char>(kSe));
}

// One side of an option (RFC 1143 without the queue bit): `yes` is WILL or DO from the
// server; we answer only when the state changes, so no request can loop.
void TelnetClient::Negotiate(Q& q, bool yes, bool accept, std::uint8_t agree, std::uint8_t refuse, std::uint8_t option,
                             std::string& to_net) {
  switch (q) {
    case Q::kNo:
      // A refused option stays at kNo, so a repeated request is refused again, while WONT or DONT
      // here gets no reply.
      if (yes) {
        if (accept) q = Q::kYes;
        Put(to_net, accept ? agree : refuse, option);
      }
      break;
    case Q::kYes:
      if (!yes) {
        q = Q::kNo;
        Put(to_net, refuse, option);
      }
      break;
    // This verb answers our own request, so it settles the state silently: DO BINARY after our
    // WILL BINARY just moves to kYes.
    case Q::kWantYes: q = yes ? Q::kYes : Q::kNo; break;
    case Q::kWantNo: q = Q::kNo; break;
  }
}

void TelnetClient::OnVerb(std::uint8_t verb, std::uint8_t option, std::string& to_net) {
  // WILL and WONT concern the server's options, DO and DONT ours, so each pair has its own table
  // and is answered with the other pair.
  if (verb == kWill || verb == kWont) {
    Negotiate(him_[option], verb == kWill, HeMayAccept(option), kDo, kDont, option, to_net);
    return;
  }
  const bool was_yes = us_[option] == Q::kYes;
  Negotiate(us_[option], verb == kDo, WeAccept(option), kWill, kWont, option, to_net);
  // The size goes out only on the step into kYes; a repeated DO for this option does not send it
  // again.
  if (option == kOptNaws && !was_yes && us_[option] == Q::kYes) SendNaws(to_net);
}

void TelnetClient::OnSubnegotiation(std::string& to_net) {
  // TTYPE SEND (1) asks for our terminal type; we answer IS (0) with the same name every time.
  if (sb_.size() >= 2 && static_cast<std::uint8_t>(sb_[0]) == kOptTtype && sb_[1] == 1 && us_[kOptTtype] == Q::kYes) {
    to_net.push_back(static_cast<char>(kIac));
    to_net.push_back(static_cast<char>(kSb));
    to_net.push_back(static_cast<char>(kOptTtype));
    to_net.push_back(0);
    to_net += terminal_type_;
    to_net.push_back(static_cast<char>(kIac));
    to_net.push_back(static_cast<char>(kSe));
    ++ttype_answers_;
  }
  sb_.clear();
}

void TelnetClient::Receive(const std::uint8_t* bytes, std::size_t n, std::string& data, std::string& to_net) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    switch (state_) {
      case State::kCr:
        // Outside binary mode a bare CR travels as CR NUL: the NUL is not data.
        state_ = State::kData;
        // Any other byte after the CR falls through and is handled normally, IAC included.
        if (b == 0) break;
        [[fallthrough]];
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          data.push_back(static_cast<char>(b));
          // The CR is already delivered here, so one at the end of a read is not held back; only a
          // NUL after it is dropped.
          if (b == '\r' && !BinaryIn()) state_ = State::kCr;
        }
        break;
      case State::kIac:
        if (b == kIac) {
          data.push_back(static_cast<char>(kIac));
          state_ = State::kData;
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          verb_ = b;
          state_ = State::kVerb;
        } else if (b == kSb) {
          sb_.clear();
          state_ = State::kSb;
        } else {
          state_ = State::kData;  // NOP, GA, DM, AYT, ...: no data
        }
        break;
      case State::kVerb:
        OnVerb(verb_, b, to_net);
        state_ = State::kData;
        break;
      case State::kSb:
        if (b == kIac) {
          state_ = State::kSbIac;
        } else if (sb_.size() < 512) {
          // Bytes beyond 512 are dropped while the search for IAC SE goes on, which bounds the
          // memory one subnegotiation can take.
          sb_.push_back(static_cast<char>(b));
        }
        break;
      case State::kSbIac:
        if (b == kSe) {
          OnSubnegotiation(to_net);
          state_ = State::kData;
        } else {
          // A doubled IAC is one data byte of 255; any other byte after IAC is dropped and the
          // subnegotiation continues.
          if (b == kIac && sb_.size() < 512) sb_.push_back(static_cast<char>(kIac));
          state_ = State::kSb;
        }
        break;
    }
  }
}

void TelnetClient::Encode(std::uint8_t byte, std::string& to_net) const {
  to_net.push_back(static_cast<char>(byte));
  if (byte == kIac) {
    to_net.push_back(static_cast<char>(kIac));
  } else if (byte == '\r' && !BinaryOut()) {
    to_net.push_back('\0');
  }
}

}  // namespace platform
