// The built-in Hayes-style modem behind a COM port: AT command mode with echo and result
// codes, S-registers, the "+++" escape with guard time, hang-up by DTR, and dialling that
// opens a TCP connection (telnet on telnet ports) to the host a number stands for. It
// never blocks: name look-ups run aside, connects are non-blocking, and all socket work
// happens in Poll at service points.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line/io_settings.h"
#include "platform/line/line_backend.h"
#include "platform/line/ssh_call.h"
#include "platform/line/telnet_client.h"

namespace platform {

using io::DialTarget;

// Looks a number (its digits only) up in the number map; nothing when unknown.
using NumberLookup = std::function<std::optional<DialTarget>(const std::string& digits)>;
// The options added to every ssh call, read when a call is made.
using SshOptions = std::function<std::vector<std::string>()>;

// What a dial string asks for: a number for the map, or a host written out.
struct DialRequest {
  enum class RequestKind { kEmpty, kNumber, kHost, kBadHost } Kind = RequestKind::kEmpty;
  std::string Digits;  // kNumber
  DialTarget Target;   // kHost
};
// Reads a dial string (what follows ATD, spaces already gone): one leading T or P picks
// tone or pulse; a string of digits and dial modifiers is a number; anything else is an
// address as io::ParseCallAddress reads it.
DialRequest ParseDialString(std::string_view dial);

// The numbers the modem knows without a settings file (the home BBS).
std::optional<DialTarget> BuiltInNumber(const std::string& digits);

// The emulation the last dialled number chose (its settings line or the built-in map);
// nothing when it chose none, when a host was dialled by name, or before any call.
std::optional<io::Emulation> CalledNumberEmulation();

// Registers the backend kind "modem" (dialling through the settings file's number map).
// Start-up calls it before the ports are installed; calling it again does nothing.
void RegisterModemBackend();

class HayesModem : public LineBackend {
 public:
  enum class Result {
    kOk = 0,
    kConnect = 1,
    kRing = 2,
    kNoCarrier = 3,
    kError = 4,
    kNoDialtone = 6,
    kBusy = 7,
    kNoAnswer = 8
  };
  enum class Mode { kCommand, kDialling, kOnline, kOnlineCommand };

  // A refused connection is a busy line: a modem reports it once it has heard the busy tone
  // (dialling, the exchange, two cadences of the tone), not at once.
  static constexpr std::int64_t kBusyToneMs = 4000;

  // The product code ATI0 answers: detection reads it as a 28800 modem.
  static constexpr std::string_view kProductCode = "28800";
  static constexpr std::uint32_t kLineSpeed = 28800;

  explicit HayesModem(NumberLookup lookup = {});
  ~HayesModem() override;
  HayesModem(const HayesModem&) = delete;
  HayesModem& operator=(const HayesModem&) = delete;

  void Send(std::uint8_t byte) override;
  std::size_t Read(std::uint8_t* buffer, std::size_t max) override;
  void SetControl(bool dtr, bool rts) override;
  ModemLines Lines() const override;
  bool Poll() override;
  int WakeFd() const override { return fd_; }
  bool CanSend() const override;

  // Without the network every call ends in NO ANSWER and no socket is made (fuzzing).
  void SetNetworkAllowed(bool allowed) { network_ = allowed; }
  void SetSshOptions(SshOptions options) { ssh_options_ = std::move(options); }
  // The ssh client to run ("ssh" on PATH unless a test puts another in its place).
  void SetSshProgram(std::string program) { ssh_program_ = std::move(program); }

  Mode mode() const { return mode_; }
  bool Connected() const { return mode_ == Mode::kOnline || mode_ == Mode::kOnlineCommand; }
  // Whether the telnet layer is in use on the current connection, and its state.
  const TelnetClient* Telnet() const { return telnet_.get(); }
  // Bytes waiting for the terminal side (held back by flow control or not yet read).
  std::size_t PendingToDte() const { return to_dte_.size() - to_dte_pos_; }
  // Bytes waiting to go out to the network.
  std::size_t PendingToNet() const { return to_net_.size(); }

 private:
  static constexpr int kSRegisters = 40;
  struct Profile {
    bool Echo = true, Verbose = true, Quiet = false;
    int XLevel = 4, DcdMode = 1, DtrMode = 2, FlowMode = 3;
    std::array<int, kSRegisters> S{};
  };
  struct Resolve;

  static Profile Factory();
  void LoadProfile(const Profile& p);
  Profile Current() const;

  void CommandByte(std::uint8_t c);
  void OnlineByte(std::uint8_t c);
  // The AT command line: one member per command, each reading its own number.
  struct CommandLine;
  // After a command, the line goes on with the next one, or it is done (the command answered).
  enum class Then { kNextCommand, kLineDone };
  void Execute(const std::string& line);
  Then Command(char letter, CommandLine& in);
  Then Answer();                                 // A
  Then DialCommand(CommandLine& in);             // D
  Then SetSwitch(char letter, CommandLine& in);  // E, V, Q
  Then Hook(CommandLine& in);                    // H
  Then GoOnline(CommandLine& in);                // O
  Then ResetProfile(CommandLine& in);            // Z
  Then Information(CommandLine& in);             // I
  Then ResultSet(CommandLine& in);               // X
  Then NoLineEffect(CommandLine& in);            // B C L M N P T W Y
  Then Register(CommandLine& in);                // S
  Then Ampersand(CommandLine& in);               // &
  Then VendorExtension(CommandLine& in);         // \ %
  Then Error();
  void Reply(Result r);
  void ReplyText(std::string_view text);
  void ToDte(std::string_view bytes);

  void Dial(const std::string& dial);
  void StartConnect();
  void StartSsh();
  void TryNextAddress();
  void DialFailed(Result r);
  void CallFailed(Result r);
  void Connect();
  void HangUp();
  void CloseSocket();
  void LostCarrier();
  bool PumpSocket();
  bool WriteOut();
  void SendHeld();
  ssize_t WriteCall(const char* data, std::size_t size);
  bool FromCall(const std::uint8_t* bytes, std::size_t n);
  bool Held() const;
  std::int64_t GuardMs() const { return static_cast<std::int64_t>(s_[12]) * 20; }

  NumberLookup lookup_;
  bool network_ = true;
  Mode mode_ = Mode::kCommand;
  bool echo_ = true, verbose_ = true, quiet_ = false;
  int x_level_ = 4, dcd_mode_ = 1, dtr_mode_ = 2, flow_mode_ = 3;
  std::array<int, kSRegisters> s_{};
  Profile stored_;

  bool dtr_ = false, rts_ = false;
  bool xoff_ = false;  // the terminal sent XOFF (software flow)

  std::string line_;
  bool line_overflow_ = false;
  std::string last_line_;

  // Escape sequence: time of the last byte from the terminal and the run of escape characters.
  std::int64_t last_dte_ms_ = 0;
  std::int64_t plus_ms_ = 0;
  int plus_count_ = 0;

  // The call.
  DialTarget target_;
  std::shared_ptr<Resolve> resolve_;
  std::vector<std::vector<std::uint8_t>> addresses_;  // sockaddr bytes
  std::size_t next_address_ = 0;
  int last_connect_errno_ = 0;
  std::int64_t dial_start_ms_ = 0;
  std::int64_t dial_deadline_ms_ = 0;
  std::optional<Result> failed_;  // the answer to a failed call, held until failed_at_ms_
  std::int64_t failed_at_ms_ = 0;
  int fd_ = -1;
  bool connecting_ = false;
  std::unique_ptr<TelnetClient> telnet_;
  bool detecting_ = false;  // the far side's first bytes decide between telnet and raw
  std::string first_bytes_;
  std::unique_ptr<SshCall> ssh_;                  // fd_ is its pty while it lasts
  std::vector<std::unique_ptr<SshCall>> ending_;  // hung up, not yet collected
  SshOptions ssh_options_;
  std::string ssh_program_ = "ssh";
  std::string to_net_;
  bool holding_ = false;  // what the terminal sent waits in to_net_ to go out in one write
  std::int64_t held_since_ms_ = 0;
  int wait_hook_ = 0;
  std::size_t replies_waiting_ = 0;  // telnet answers added since to_net_ was last empty
  std::string to_dte_;
  std::size_t to_dte_pos_ = 0;
  bool cts_ = true;
  int quiet_polls_ = 0;  // service points to let pass before the socket is read again
};

}  // namespace platform
