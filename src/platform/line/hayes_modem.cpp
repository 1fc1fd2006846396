#include "platform/line/hayes_modem.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"

namespace platform {
namespace {

// The socket is read only once fewer than kToDteLow bytes wait for the terminal side, and
// then in one large read: topping the buffer up after every FIFO's worth the UART takes
// cost a system call per 16 bytes. What waits is bounded by kToDteLow + kReadChunk (plus
// the modem's own replies).
constexpr std::size_t kToDteLow = 4096;
constexpr std::size_t kReadChunk = 32768;
constexpr std::size_t kToNetHigh = 16384;         // CTS drops above this
constexpr std::size_t kToNetLow = 4096;           // and rises again below this
constexpr std::size_t kToNetHardLimit = 1 << 20;  // a terminal that ignores CTS loses bytes beyond this
// What the terminal sends is gathered and written in one call once the program goes idle,
// this much has piled up, or the first of it has waited kHoldMs: the UART hands bytes over
// one or a few at a time, and with TCP_NODELAY every write is a segment (and a wake-up) for
// the far side. A program busy for longer (taking in a flood) still gets a typed key out
// within kHoldMs.
constexpr std::size_t kSendGather = 4096;
constexpr std::int64_t kHoldMs = 2;
// Telnet answers that pile up while the far side takes nothing we send: honest
// negotiation needs a few hundred bytes, so beyond this the far side is flooding us with
// requests it never reads the answers to, and the call is dropped.
constexpr std::size_t kTelnetRepliesLimit = 65536;
constexpr std::uint8_t kXon = 0x11, kXoff = 0x13;
constexpr int kQuietPolls = 7;

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool IsDialModifier(char c) {
  c = Upper(c);
  return std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#' || c == ',' || c == 'W' || c == '@' ||
         c == '!' || c == '-' || c == '(' || c == ')' || c == '/' || c == ';';
}

// The home BBS of the dialling directory, in its local and long-distance forms. It runs
// today's BBS software, which draws for the ansi-bbs conventions.
struct BuiltIn {
  const char* Digits;
  const char* Host;
  int Port;
};
constexpr BuiltIn kBuiltIns[] = {
    {"2751234", "vert.synchro.net", 23},
    {"0112751234", "vert.synchro.net", 23},
};

}  // namespace

std::optional<DialTarget> BuiltInNumber(const std::string& digits) {
  for (const BuiltIn& b : kBuiltIns)
    if (digits == b.Digits) return DialTarget{b.Host, b.Port, io::Link::kTelnet, {}};
  return std::nullopt;
}

namespace {
// Set at each dial; the number map's lookup and the built-in numbers fill it in.
std::optional<io::Emulation> called_number_emulation;
}  // namespace

std::optional<io::Emulation> CalledNumberEmulation() { return called_number_emulation; }

DialRequest ParseDialString(std::string_view dial) {
  DialRequest req;
  std::string s(dial);
  while (!s.empty() && s.back() == ';') s.pop_back();  // "stay in command mode": nothing to do here
  if (!s.empty() && (Upper(s[0]) == 'T' || Upper(s[0]) == 'P')) s.erase(0, 1);
  if (s.empty()) return req;
  if (std::all_of(s.begin(), s.end(), IsDialModifier)) {
    req.Digits = io::DialDigits(s);
    req.Kind = req.Digits.empty() ? DialRequest::RequestKind::kEmpty : DialRequest::RequestKind::kNumber;
    return req;
  }
  req.Kind = io::ParseCallAddress(s, req.Target) ? DialRequest::RequestKind::kHost : DialRequest::RequestKind::kBadHost;
  return req;
}

// A name look-up running on its own thread so that a slow resolver never stalls the
// program; the modem drops its reference when the call is abandoned.
struct HayesModem::Resolve {
  std::mutex Mutex;  // guards Done and Addresses, which the look-up thread writes
  bool Done = false;
  std::vector<std::vector<std::uint8_t>> Addresses;
};

namespace {
std::vector<std::vector<std::uint8_t>> LookUp(const std::string& host, int port, int flags) {
  std::vector<std::vector<std::uint8_t>> out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0) return out;
  for (addrinfo* a = res; a; a = a->ai_next) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(a->ai_addr);
    out.emplace_back(p, p + a->ai_addrlen);
  }
  ::freeaddrinfo(res);
  return out;
}
}  // namespace

HayesModem::Profile HayesModem::Factory() {
  Profile p;
  // S0 rings to answer, S1 ring count, S2 escape character, S3 line end, S4 line feed,
  // S5 backspace, S6 dial-tone wait, S7 carrier wait (s), S8 comma pause, S9 carrier detect
  // time, S10 carrier loss time, S11 tone duration, S12 escape guard time (1/50 s).
  const int defaults[] = {0, 0, 43, 13, 10, 8, 2, 30, 2, 6, 14, 95, 50};
  std::copy(std::begin(defaults), std::end(defaults), p.S.begin());
  return p;
}

HayesModem::HayesModem(NumberLookup lookup) : lookup_(std::move(lookup)) {
  stored_ = Factory();
  LoadProfile(stored_);
  wait_hook_ = AddWaitHook([this] { SendHeld(); });
}

HayesModem::~HayesModem() {
  RemoveWaitHook(wait_hook_);
  CloseSocket();
}

void HayesModem::LoadProfile(const Profile& p) {
  echo_ = p.Echo;
  verbose_ = p.Verbose;
  quiet_ = p.Quiet;
  x_level_ = p.XLevel;
  dcd_mode_ = p.DcdMode;
  dtr_mode_ = p.DtrMode;
  flow_mode_ = p.FlowMode;
  s_ = p.S;
}

HayesModem::Profile HayesModem::Current() const {
  Profile p;
  p.Echo = echo_;
  p.Verbose = verbose_;
  p.Quiet = quiet_;
  p.XLevel = x_level_;
  p.DcdMode = dcd_mode_;
  p.DtrMode = dtr_mode_;
  p.FlowMode = flow_mode_;
  p.S = s_;
  return p;
}

// --- the terminal side ---

void HayesModem::Send(std::uint8_t byte) {
  const bool software = flow_mode_ == 4 || flow_mode_ == 5 || flow_mode_ == 6;
  if (software && (byte == kXon || byte == kXoff)) {
    xoff_ = byte == kXoff;
    return;
  }
  switch (mode_) {
    case Mode::kCommand:
    case Mode::kOnlineCommand: CommandByte(byte); break;
    case Mode::kDialling:
      // Any character from the terminal abandons the call, as on a real line.
      DialFailed(Result::kNoCarrier);
      break;
    case Mode::kOnline: OnlineByte(byte); break;
  }
}

bool HayesModem::Held() const {
  const bool hardware = flow_mode_ == 3 || flow_mode_ == 6;
  const bool software = flow_mode_ == 4 || flow_mode_ == 5 || flow_mode_ == 6;
  return (hardware && !rts_) || (software && xoff_);
}

bool HayesModem::CanSend() const { return to_net_.size() < kToNetHardLimit; }

std::size_t HayesModem::Read(std::uint8_t* buffer, std::size_t max) {
  if (Held()) return 0;
  const std::size_t n = std::min(max, PendingToDte());
  std::memcpy(buffer, to_dte_.data() + to_dte_pos_, n);
  to_dte_pos_ += n;
  if (to_dte_pos_ == to_dte_.size()) {
    to_dte_.clear();
    to_dte_pos_ = 0;
  }
  return n;
}

void HayesModem::SetControl(bool dtr, bool rts) {
  const bool dropped = dtr_ && !dtr;
  dtr_ = dtr;
  rts_ = rts;
  if (!dropped) return;
  // A program that hangs up right after its last words (a log-off) still has them sent.
  SendHeld();
  const bool call = mode_ != Mode::kCommand;
  switch (dtr_mode_) {
    case 1:
      if (mode_ == Mode::kOnline) {
        mode_ = Mode::kOnlineCommand;
        plus_count_ = 0;
        Reply(Result::kOk);
      }
      break;
    case 2:
    case 3:
      if (call) {
        HangUp();
        Reply(Result::kNoCarrier);
      }
      if (dtr_mode_ == 3) LoadProfile(stored_);
      break;
    default: break;
  }
}

ModemLines HayesModem::Lines() const {
  ModemLines l;
  l.Cts = cts_;
  l.Dsr = true;
  l.Ri = false;
  l.Dcd = dcd_mode_ == 0 || Connected();
  return l;
}

void HayesModem::ToDte(std::string_view bytes) {
  if (to_dte_pos_ > 0 && to_dte_pos_ == to_dte_.size()) {
    to_dte_.clear();
    to_dte_pos_ = 0;
  }
  to_dte_.append(bytes);
}

void HayesModem::Reply(Result r) {
  if (quiet_) return;
  if (x_level_ == 0 && (r == Result::kBusy || r == Result::kNoDialtone || r == Result::kNoAnswer))
    r = Result::kNoCarrier;
  const char cr = static_cast<char>(s_[3]), lf = static_cast<char>(s_[4]);
  if (!verbose_) {
    ToDte(std::to_string(static_cast<int>(r)));
    ToDte(std::string(1, cr));
    return;
  }
  std::string text;
  switch (r) {
    case Result::kOk: text = "OK"; break;
    case Result::kConnect: text = x_level_ == 0 ? "CONNECT" : "CONNECT " + std::to_string(kLineSpeed); break;
    case Result::kRing: text = "RING"; break;
    case Result::kNoCarrier: text = "NO CARRIER"; break;
    case Result::kError: text = "ERROR"; break;
    case Result::kNoDialtone: text = "NO DIALTONE"; break;
    case Result::kBusy: text = "BUSY"; break;
    case Result::kNoAnswer: text = "NO ANSWER"; break;
  }
  ToDte(std::string{cr, lf} + text + std::string{cr, lf});
}

void HayesModem::ReplyText(std::string_view text) {
  const char cr = static_cast<char>(s_[3]), lf = static_cast<char>(s_[4]);
  if (verbose_) ToDte(std::string{cr, lf});
  ToDte(text);
  ToDte(std::string{cr, lf});
}

void HayesModem::CommandByte(std::uint8_t byte) {
  if (echo_) ToDte(std::string(1, static_cast<char>(byte)));
  const char c = static_cast<char>(byte & 0x7F);  // parity bits are not part of a command
  if (c == static_cast<char>(s_[3])) {
    if (line_.size() >= 2) {
      std::string body = line_.substr(2);
      const bool overflow = line_overflow_;
      line_.clear();
      line_overflow_ = false;
      if (overflow) {
        Reply(Result::kError);
      } else {
        last_line_ = body;
        Execute(body);
      }
    }
    line_.clear();
    line_overflow_ = false;
    return;
  }
  if (c == static_cast<char>(s_[5])) {
    if (!line_.empty()) line_.pop_back();
    return;
  }
  if (c == static_cast<char>(s_[4]) || c == '\0') return;
  if (line_.empty()) {
    if (Upper(c) == 'A') line_.assign(1, 'A');
    return;
  }
  if (line_.size() == 1) {
    if (c == '/') {
      line_.clear();
      Execute(last_line_);
    } else if (Upper(c) == 'T') {
      line_.push_back(c);
    } else if (Upper(c) != 'A') {
      line_.clear();
    }
    return;
  }
  if (line_.size() >= 255) {
    line_overflow_ = true;
  } else {
    line_.push_back(c);
  }
}

// The command line after "AT" as the commands read it: spaces and control characters are
// gone, and Pos is where the next command starts.
struct HayesModem::CommandLine {
  std::string Text;
  std::size_t Pos = 0;

  bool AtEnd() const { return Pos >= Text.size(); }
  char Take() { return Text[Pos++]; }
  // A number after a command letter; `fallback` when no digits follow.
  int Number(int fallback) {
    if (AtEnd() || !std::isdigit(static_cast<unsigned char>(Text[Pos]))) return fallback;
    int v = 0;
    while (!AtEnd() && std::isdigit(static_cast<unsigned char>(Text[Pos]))) {
      v = std::min(v * 10 + (Text[Pos] - '0'), 100000);
      ++Pos;
    }
    return v;
  }
};

void HayesModem::Execute(const std::string& body) {
  CommandLine in;
  for (char c : body)
    if (c != ' ' && static_cast<unsigned char>(c) >= 0x20) in.Text.push_back(c);
  while (!in.AtEnd())
    if (Command(Upper(in.Take()), in) == Then::kLineDone) return;
  Reply(Result::kOk);
}

HayesModem::Then HayesModem::Command(char letter, CommandLine& in) {
  switch (letter) {
    case 'A': return Answer();
    case 'D': return DialCommand(in);
    case 'E':
    case 'V':
    case 'Q': return SetSwitch(letter, in);
    case 'H': return Hook(in);
    case 'O': return GoOnline(in);
    case 'Z': return ResetProfile(in);
    case 'I': return Information(in);
    case 'X': return ResultSet(in);
    case 'B':
    case 'C':
    case 'L':
    case 'M':
    case 'N':
    case 'P':
    case 'T':
    case 'W':
    case 'Y': return NoLineEffect(in);
    case 'S': return Register(in);
    case '&': return Ampersand(in);
    case '\\':
    case '%': return VendorExtension(in);
    default: return Error();
  }
}

HayesModem::Then HayesModem::Error() {
  Reply(Result::kError);
  return Then::kLineDone;
}

// Answer: no call ever comes in.
HayesModem::Then HayesModem::Answer() {
  Reply(Result::kNoCarrier);
  return Then::kLineDone;
}

// Dial: the rest of the line is the dial string.
HayesModem::Then HayesModem::DialCommand(CommandLine& in) {
  Dial(in.Text.substr(in.Pos));
  return Then::kLineDone;
}

// Echo, verbal results and quiet mode: 0 off, 1 on.
HayesModem::Then HayesModem::SetSwitch(char letter, CommandLine& in) {
  const int v = in.Number(0);
  if (v > 1) return Error();
  (letter == 'E' ? echo_ : letter == 'V' ? verbose_ : quiet_) = v == 1;
  return Then::kNextCommand;
}

// On hook (0) ends a call; off hook (1) has nothing to do.
HayesModem::Then HayesModem::Hook(CommandLine& in) {
  const int v = in.Number(0);
  if (v > 1) return Error();
  if (v == 0 && mode_ != Mode::kCommand) HangUp();
  return Then::kNextCommand;
}

// Back to the call from online command mode.
HayesModem::Then HayesModem::GoOnline(CommandLine& in) {
  const int v = in.Number(0);
  if (v > 1) return Error();
  if (!Connected()) {
    Reply(Result::kNoCarrier);
    return Then::kLineDone;
  }
  mode_ = Mode::kOnline;
  plus_count_ = 0;
  last_dte_ms_ = HostClock::MonotonicMs();
  Reply(Result::kConnect);
  return Then::kLineDone;
}

// Hangs up and restores the stored profile; the commands after it still run.
HayesModem::Then HayesModem::ResetProfile(CommandLine& in) {
  in.Number(0);
  if (mode_ != Mode::kCommand) HangUp();
  LoadProfile(stored_);
  return Then::kNextCommand;
}

// I0 is the product code detection reads; I3 names the modem; the rest say nothing.
HayesModem::Then HayesModem::Information(CommandLine& in) {
  const int v = in.Number(0);
  if (v > 9) return Error();
  if (v == 0) ReplyText(kProductCode);
  if (v == 3) ReplyText("Vorlink modem interno 28800");
  return Then::kNextCommand;
}

// The result code set: X0 answers NO CARRIER for every failed call, and CONNECT without the speed.
HayesModem::Then HayesModem::ResultSet(CommandLine& in) {
  const int v = in.Number(0);
  if (v > 4) return Error();
  x_level_ = v;
  return Then::kNextCommand;
}

// Commands with no effect on a network line (protocol choice, speaker, pulse or tone dialling, ...).
HayesModem::Then HayesModem::NoLineEffect(CommandLine& in) {
  if (in.Number(0) > 9) return Error();
  return Then::kNextCommand;
}

// Sn? shows an S-register, Sn=v sets it.
HayesModem::Then HayesModem::Register(CommandLine& in) {
  const int reg = in.Number(-1);
  if (reg < 0 || reg >= kSRegisters || in.AtEnd()) return Error();
  const char op = in.Take();
  if (op == '?') {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03d", s_[static_cast<std::size_t>(reg)]);
    ReplyText(buf);
  } else if (op == '=') {
    const int v = in.Number(-1);
    if (v < 0 || v > 255) return Error();
    s_[static_cast<std::size_t>(reg)] = v;
  } else {
    return Error();
  }
  return Then::kNextCommand;
}

// &C carrier detect, &D what a DTR drop does, &K flow control, &F factory profile, &W store.
HayesModem::Then HayesModem::Ampersand(CommandLine& in) {
  if (in.AtEnd()) return Error();
  const char k = Upper(in.Take());
  const int v = in.Number(0);
  switch (k) {
    case 'C':
      if (v > 1) return Error();
      dcd_mode_ = v;
      break;
    case 'D':
      if (v > 3) return Error();
      dtr_mode_ = v;
      break;
    case 'K':
      if (v > 6) return Error();
      flow_mode_ = v;
      if (flow_mode_ < 4) xoff_ = false;
      break;
    case 'F': LoadProfile(Factory()); break;
    case 'W': stored_ = Current(); break;
    default:
      if (!std::isalpha(static_cast<unsigned char>(k)) || v > 9) return Error();
      break;  // speaker, guard tones, profiles...: nothing to do on a network line
  }
  return Then::kNextCommand;
}

// Vendor extensions found in common init strings (error control, compression): a letter
// and a number, taken and left alone.
HayesModem::Then HayesModem::VendorExtension(CommandLine& in) {
  if (in.AtEnd() || !std::isalpha(static_cast<unsigned char>(in.Text[in.Pos]))) return Error();
  in.Take();
  in.Number(0);
  return Then::kNextCommand;
}

// --- the call ---

void HayesModem::Dial(const std::string& dial) {
  if (Connected()) return Reply(Result::kError);
  DialRequest req = ParseDialString(dial);
  called_number_emulation.reset();
  if (req.Kind == DialRequest::RequestKind::kEmpty) return Reply(Result::kError);
  // From here on it is a call: even one that cannot go anywhere rings out first.
  mode_ = Mode::kDialling;
  dial_start_ms_ = HostClock::MonotonicMs();
  dial_deadline_ms_ = dial_start_ms_ + static_cast<std::int64_t>(std::max(s_[7], 1)) * 1000;
  switch (req.Kind) {
    case DialRequest::RequestKind::kEmpty:
    case DialRequest::RequestKind::kBadHost: return CallFailed(Result::kNoAnswer);
    case DialRequest::RequestKind::kNumber: {
      std::optional<DialTarget> t = lookup_ ? lookup_(req.Digits) : std::nullopt;
      if (!t) {
        t = BuiltInNumber(req.Digits);
        if (t) called_number_emulation = io::Emulation::kAnsiBbs;
      }
      if (!t) return CallFailed(Result::kNoAnswer);
      target_ = *t;
      break;
    }
    case DialRequest::RequestKind::kHost: target_ = req.Target; break;
  }
  StartConnect();
}

void HayesModem::StartConnect() {
  if (!network_) return CallFailed(Result::kNoAnswer);
  if (target_.Link == io::Link::kSsh) return StartSsh();
  last_connect_errno_ = 0;
  addresses_ = LookUp(target_.Host, target_.Port, AI_NUMERICHOST);
  next_address_ = 0;
  if (!addresses_.empty()) return TryNextAddress();
  auto r = std::make_shared<Resolve>();
  resolve_ = r;
  std::thread([r, host = target_.Host, port = target_.Port] {
    auto found = LookUp(host, port, 0);
    std::lock_guard<std::mutex> lock(r->Mutex);
    r->Addresses = std::move(found);
    r->Done = true;
  }).detach();
}

void HayesModem::TryNextAddress() {
  bool no_socket = false;
  while (next_address_ < addresses_.size()) {
    const auto& a = addresses_[next_address_++];
    const auto* sa = reinterpret_cast<const sockaddr*>(a.data());
    const int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      no_socket = true;
      continue;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Urgent data stays in the stream: a telnet server's Synch (IAC DM, sent when a program on
    // its side flushes) is then read and dropped by the telnet layer instead of leaving a bare
    // DM as a character, and on a plain call no byte of the peer's is lost.
    ::setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &one, sizeof one);
    if (::connect(fd, sa, static_cast<socklen_t>(a.size())) == 0 || errno == EINPROGRESS) {
      fd_ = fd;
      connecting_ = true;
      AddWakeFd(fd_);
      return;
    }
    last_connect_errno_ = errno;
    ::close(fd);
  }
  if (last_connect_errno_ == ECONNREFUSED) return CallFailed(Result::kBusy);
  if (last_connect_errno_ == 0 && no_socket) return DialFailed(Result::kNoDialtone);
  CallFailed(Result::kNoAnswer);
}

void HayesModem::StartSsh() {
  auto call = std::make_unique<SshCall>();
  std::string error;
  if (!call->Start(ssh_program_, target_, ssh_options_ ? ssh_options_() : std::vector<std::string>{}, error)) {
    // A name that could pass for an option never reaches ssh; no ssh at all is no line.
    if (error.rfind("not a host", 0) == 0) return CallFailed(Result::kNoAnswer);
    return DialFailed(Result::kNoDialtone);
  }
  ssh_ = std::move(call);
  fd_ = ssh_->fd();
  AddWakeFd(fd_);
  // Carrier as soon as ssh runs: what it says while it connects (host key questions, the
  // password prompt, its errors) is for the user in the terminal.
  Connect();
}

void HayesModem::DialFailed(Result r) {
  CloseSocket();
  mode_ = Mode::kCommand;
  Reply(r);
}

// BUSY and NO ANSWER come when a modem on a telephone line would know them: the busy tone
// takes a few seconds to hear, and a modem gives up on an unanswered call only when its
// carrier wait (S7) is over. Until then the call stays in dialling, and any key ends it.
void HayesModem::CallFailed(Result r) {
  CloseSocket();
  const std::int64_t due = r == Result::kBusy ? dial_start_ms_ + kBusyToneMs : dial_deadline_ms_;
  if (HostClock::MonotonicMs() >= due) return DialFailed(r);
  mode_ = Mode::kDialling;
  failed_ = r;
  failed_at_ms_ = due;
}

void HayesModem::Connect() {
  connecting_ = false;
  addresses_.clear();
  quiet_polls_ = 0;
  mode_ = Mode::kOnline;
  xoff_ = false;
  plus_count_ = 0;
  last_dte_ms_ = HostClock::MonotonicMs();
  cts_ = true;
  if (target_.Link == io::Link::kTelnet) {
    telnet_ = std::make_unique<TelnetClient>();
    telnet_->Start(to_net_);
  }
  detecting_ = target_.Link == io::Link::kDetect;
  first_bytes_.clear();
  Reply(Result::kConnect);
}

void HayesModem::CloseSocket() {
  if (fd_ >= 0) {
    RemoveWakeFd(fd_);
    if (!ssh_) ::close(fd_);
    fd_ = -1;
  }
  if (ssh_) {
    const std::int64_t now = HostClock::MonotonicMs();
    ssh_->HangUp(now);
    if (!ssh_->Gone(now)) ending_.push_back(std::move(ssh_));
    ssh_.reset();
  }
  detecting_ = false;
  first_bytes_.clear();
  connecting_ = false;
  resolve_.reset();
  addresses_.clear();
  failed_.reset();
  telnet_.reset();
  to_net_.clear();
  holding_ = false;
  replies_waiting_ = 0;
  cts_ = true;
  plus_count_ = 0;
}

void HayesModem::HangUp() {
  CloseSocket();
  mode_ = Mode::kCommand;
}

void HayesModem::LostCarrier() {
  HangUp();
  Reply(Result::kNoCarrier);
}

void HayesModem::OnlineByte(std::uint8_t c) {
  const std::int64_t now = HostClock::MonotonicMs();
  const std::int64_t guard = GuardMs();
  if (s_[2] <= 127 && c == s_[2] &&
      ((plus_count_ == 0 && now - last_dte_ms_ >= guard) ||
       (plus_count_ > 0 && plus_count_ < 3 && now - plus_ms_ <= guard))) {
    ++plus_count_;
    plus_ms_ = now;
  } else {
    plus_count_ = 0;
  }
  last_dte_ms_ = now;
  if (!holding_) {
    holding_ = true;
    held_since_ms_ = now;
  }
  if (telnet_) {
    telnet_->Encode(c, to_net_);
  } else {
    to_net_.push_back(static_cast<char>(c));
  }
  if (to_net_.size() > kToNetHigh) cts_ = false;
}

ssize_t HayesModem::WriteCall(const char* data, std::size_t size) {
  if (ssh_) return ::write(fd_, data, size);
  return ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Bytes from the far side. On a call that may turn out to be telnet, the first bytes decide:
// IAC with a negotiation verb makes it a telnet call from there on, anything else a raw one.
// False when the far side has been cut off.
bool HayesModem::FromCall(const std::uint8_t* bytes, std::size_t n) {
  std::string held;
  if (detecting_) {
    first_bytes_.append(reinterpret_cast<const char*>(bytes), n);
    const auto b0 = static_cast<std::uint8_t>(first_bytes_[0]);
    if (b0 == TelnetClient::kIac && first_bytes_.size() < 2) return true;
    detecting_ = false;
    const auto b1 = first_bytes_.size() > 1 ? static_cast<std::uint8_t>(first_bytes_[1]) : 0;
    if (b0 == TelnetClient::kIac &&
        (b1 == TelnetClient::kSb || (b1 >= TelnetClient::kWill && b1 <= TelnetClient::kDont))) {
      telnet_ = std::make_unique<TelnetClient>();
      telnet_->Start(to_net_);
    }
    held.swap(first_bytes_);
    bytes = reinterpret_cast<const std::uint8_t*>(held.data());
    n = held.size();
  }
  if (telnet_) {
    std::string data;
    const std::size_t before = to_net_.size();
    telnet_->Receive(bytes, n, data, to_net_);
    replies_waiting_ += to_net_.size() - before;
    if (replies_waiting_ > kTelnetRepliesLimit) {
      LostCarrier();
      return false;
    }
    ToDte(data);
  } else {
    ToDte(std::string_view(reinterpret_cast<const char*>(bytes), n));
  }
  return true;
}

// False when the call was lost.
bool HayesModem::WriteOut() {
  holding_ = false;
  while (!to_net_.empty()) {
    const ssize_t n = WriteCall(to_net_.data(), to_net_.size());
    if (n > 0) {
      to_net_.erase(0, static_cast<std::size_t>(n));
      if (to_net_.empty()) replies_waiting_ = 0;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      WakeWhenWritable(fd_);  // the next idle wait ends when the call takes bytes again
      break;
    }
    LostCarrier();
    return false;
  }
  if (!cts_ && to_net_.size() < kToNetLow) cts_ = true;
  return true;
}

void HayesModem::SendHeld() {
  if (holding_ && Connected() && fd_ >= 0) WriteOut();
}

bool HayesModem::PumpSocket() {
  bool did = false;
  const bool hold = holding_ && to_net_.size() < kSendGather && HostClock::MonotonicMs() - held_since_ms_ < kHoldMs;
  if (!hold && !to_net_.empty()) {
    const std::size_t before = to_net_.size();
    if (!WriteOut()) return true;
    did = to_net_.size() != before;
  }
  // A quiet line is looked at on one service point in eight: the program passes through
  // thousands of them a second, and every look is a system call.
  if (quiet_polls_ > 0) {
    --quiet_polls_;
    return did;
  }
  if (mode_ == Mode::kOnline && PendingToDte() >= kToDteLow) {
    // While the program's side holds enough (flow control, a paced line) the data waits in
    // the socket, which leaves the wake set meanwhile, or every idle wait would end at once.
    // The next service point looks again.
    RemoveWakeFd(fd_);
    return did;
  }
  quiet_polls_ = kQuietPolls;
  if (mode_ == Mode::kOnlineCommand) {
    // Received data waits in the socket while the terminal talks to the modem; only a
    // hang-up by the remote is looked at.
    RemoveWakeFd(fd_);  // a readable socket that nobody reads would end every idle wait
    pollfd p{fd_, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
      LostCarrier();
      return true;
    }
    return did;
  }
  // What the terminal side has taken is dropped first, so the buffer never grows with the
  // amount received.
  to_dte_.erase(0, to_dte_pos_);
  to_dte_pos_ = 0;
  std::uint8_t buf[kReadChunk];
  // read(), not recv(): the call is a socket or, for ssh, a pty.
  const ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n > 0) {
    did = true;
    quiet_polls_ = 0;
    if (!FromCall(buf, static_cast<std::size_t>(n))) return true;
  } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    LostCarrier();  // orderly close (0) or a reset
    return true;
  }
  if (PendingToDte() >= kToDteLow)
    RemoveWakeFd(fd_);
  else
    AddWakeFd(fd_);
  return did;
}

bool HayesModem::Poll() {
  bool did = false;
  // The clock is read only while something is being timed: an online call passes here on
  // every service point, thousands of times a second.
  const bool timed = !ending_.empty() || mode_ == Mode::kDialling || (mode_ == Mode::kOnline && plus_count_ == 3);
  const std::int64_t now = timed ? HostClock::MonotonicMs() : 0;
  if (!ending_.empty()) std::erase_if(ending_, [now](const std::unique_ptr<SshCall>& c) { return c->Gone(now); });
  if (mode_ == Mode::kDialling && failed_) {
    if (now < failed_at_ms_) return false;
    DialFailed(*failed_);
    return true;
  }
  if (mode_ == Mode::kDialling) {
    if (now >= dial_deadline_ms_) {
      DialFailed(Result::kNoAnswer);
      return true;
    }
    bool resolved = false;
    if (resolve_) {
      std::lock_guard<std::mutex> lock(resolve_->Mutex);
      if (resolve_->Done) {
        resolved = true;
        addresses_ = std::move(resolve_->Addresses);
        next_address_ = 0;
      }
    }
    if (resolved) {
      resolve_.reset();
      if (addresses_.empty()) {
        CallFailed(Result::kNoAnswer);
        return true;
      }
      TryNextAddress();
      did = true;
    }
    if (connecting_ && fd_ >= 0) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 0) > 0) {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
        did = true;
        if (err == 0) {
          Connect();
        } else {
          last_connect_errno_ = err;
          RemoveWakeFd(fd_);
          ::close(fd_);
          fd_ = -1;
          connecting_ = false;
          TryNextAddress();
        }
      }
    }
  }
  if (Connected() && fd_ >= 0) did |= PumpSocket();
  if (mode_ == Mode::kOnline && plus_count_ == 3 && now - plus_ms_ >= GuardMs()) {
    plus_count_ = 0;
    mode_ = Mode::kOnlineCommand;
    Reply(Result::kOk);
    did = true;
  }
  return did;
}

void RegisterModemBackend() {
  if (HasBackendKind("modem")) return;
  RegisterBackendFactory("modem", [](const std::string&, std::string&) -> std::unique_ptr<LineBackend> {
    // The map is read at dial time, so the settings last installed are the ones used.
    auto modem = std::make_unique<HayesModem>([](const std::string& digits) -> std::optional<DialTarget> {
      const auto& settings = io::CurrentSettings();
      auto it = settings.Numbers.find(digits);
      if (it == settings.Numbers.end()) return std::nullopt;
      auto e = settings.NumberEmulations.find(digits);
      if (e != settings.NumberEmulations.end()) called_number_emulation = e->second;
      return it->second;
    });
    modem->SetSshOptions([] { return io::CurrentSettings().SshOptions; });
    return modem;
  });
}

}  // namespace platform
