// The console on the host terminal: raw mode with its restore on every way out, input
// decoding into the type-ahead queue, the renderer driven from a poller, hand-over to a
// shell, and the doorway pass-through.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/console_state.h"
#include "platform/console/doorway_filter.h"
#include "platform/console/key_decoder.h"
#include "platform/console/screen_renderer.h"
#include "platform/console/terminal_caps.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"

namespace platform::console {
namespace detail {
namespace {

// The host terminal's descriptors: stdin and stdout, or the pty a test gives to Start.
int g_host_in = 0;
int g_host_out = 1;
// Frames are coalesced: at most one per this many milliseconds from the pollers (a
// waiting ReadKey draws at once).
constexpr std::int64_t kFrameIntervalMs = 12;

// Alternate screen, no autowrap (the last column must not wrap), any-motion mouse
// reporting in SGR form.
constexpr char kEnterSeq[] = "\x1b[?1049h\x1b[?7l\x1b[?25l";
constexpr char kMouseOnSeq[] = "\x1b[?1000h\x1b[?1003h\x1b[?1006h";
// xterm sends Alt-letters as 8-bit meta characters (which UTF-8 turns into accented
// letters) unless asked for an ESC prefix: its setting is saved, set, and restored.
constexpr char kMetaEscOnSeq[] = "\x1b[?1036s\x1b[?1039s\x1b[?1036h\x1b[?1039h";
constexpr char kMetaEscRestoreSeq[] = "\x1b[?1036r\x1b[?1039r";
// Undoes all of it; written from signal handlers too, so it is a fixed string.
constexpr char kLeaveSeq[] = "\x1b[?1006l\x1b[?1003l\x1b[?1000l\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
// After doorway text: a soft reset, then what the doorway lets the far side change
// (attributes, cursor shown or hidden) set back explicitly, for terminals without the
// soft reset. The saved cursor is only reset by the soft reset.
constexpr char kDoorwayResetSeq[] = "\x1b[!p\x1b[0m\x1b[?25l";

struct Host {
  bool Started = false;
  bool Suspended = false;
  bool Mouse = false;
  bool AltScreen = true;
  bool Xterm = false;  // TERM names the xterm family
  termios Saved{};
  bool HaveSaved = false;
  int Poller = 0;
  std::int64_t LastFrameMs = -1000;
  std::int64_t LastReadMs = -1;
  ScreenRenderer Renderer;
  DoorwayFilter Doorway;
  bool AtexitDone = false;
  bool FramesHeld = false;
};

Host& H() {
  static Host h;
  return h;
}

KeyDecoder& Decoder() {
  static KeyDecoder d;
  return d;
}

volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;
// What signal handlers may touch: whether the terminal is ours and how to give it back.
volatile sig_atomic_t g_raw = 0;
volatile sig_atomic_t g_meta_esc = 0;       // the xterm meta setting was changed
volatile sig_atomic_t g_doorway_dirty = 0;  // doorway text reached the terminal since its last reset
termios g_saved_for_signals{};

void Deliver(const std::vector<KeyEvent>& events) {
  for (const auto& e : events) {
    if (e.Kind == KeyEvent::kKey)
      QueueKey(e.Ch, e.Scan);
    else if (State().MousePresent)
      MouseReport(e.Column, e.Row, e.Button, e.Press, e.Motion);
  }
}

void WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(g_host_out, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p{g_host_out, POLLOUT, 0};
      ::poll(&p, 1, 50);
    } else {
      return;  // the terminal went away: nothing more to show
    }
  }
}

void WriteAll(const std::string& s) { WriteAll(s.data(), s.size()); }

void RestoreFromSignal() {
  if (!g_raw) return;
  g_raw = 0;
  ssize_t ignored = 0;
  if (g_doorway_dirty) ignored = ::write(g_host_out, kDoorwayResetSeq, sizeof kDoorwayResetSeq - 1);
  g_doorway_dirty = 0;
  if (g_meta_esc) ignored = ::write(g_host_out, kMetaEscRestoreSeq, sizeof kMetaEscRestoreSeq - 1);
  ignored = ::write(g_host_out, kLeaveSeq, sizeof kLeaveSeq - 1);
  (void)ignored;
  ::tcsetattr(g_host_in, TCSANOW, &g_saved_for_signals);
}

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kFatalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];
struct sigaction g_old_fatal[kFatalCount];
bool g_installed[kFatalCount];
struct sigaction g_old_winch, g_old_cont, g_old_tstp;

// A termination signal waiting for the next service point, and the one the program ends
// with once its exit handlers have run.
volatile sig_atomic_t g_end_signal = 0;
volatile sig_atomic_t g_exit_signal = 0;

bool IsTerminationSignal(int sig) { return sig == SIGTERM || sig == SIGHUP || sig == SIGINT; }

// Termination and fatal signals: give the terminal back at once. A termination signal
// whose action was the default ends the program at its next service point through
// std::exit, so that the exit handlers run (open serial ports are closed); nothing else
// may be done safely in here. Any other signal does what it did before (the default, or a
// handler installed before ours): it is raised again and arrives once this handler
// returns. Either way the old action is back, so a second signal acts at once.
void OnFatalSignal(int sig) {
  RestoreFromSignal();
  for (std::size_t i = 0; i < kFatalCount; ++i) {
    if (kFatalSignals[i] != sig) continue;
    ::sigaction(sig, &g_old_fatal[i], nullptr);
    if (IsTerminationSignal(sig) && !(g_old_fatal[i].sa_flags & SA_SIGINFO) && g_old_fatal[i].sa_handler == SIG_DFL) {
      g_end_signal = sig;
      return;
    }
  }
  ::raise(sig);
}

// After every other exit handler: the program still ends by the signal, as its parent
// expects of a program that was terminated.
void DieBySignalAtExit() {
  const int sig = g_exit_signal;
  if (sig == 0) return;
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
}
// Installed before main, so that it runs after the exit handlers the program installs.
[[maybe_unused]] const bool g_die_by_signal_installed = (std::atexit(DieBySignalAtExit), true);

// The orderly end of a termination signal, at a service point.
[[noreturn]] void EndOnSignal() {
  const int sig = g_end_signal;
  g_end_signal = 0;
  g_exit_signal = sig;
  // The handler gave the terminal back already: nothing more is drawn on it.
  H().Suspended = true;
  std::exit(128 + sig);
}

void OnResize(int) { g_resized = 1; }
void OnContinue(int) { g_continued = 1; }

void OnTerminalStop(int);
void InstallStopHandler() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnTerminalStop;
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTSTP, &sa, nullptr);
}

// Stopped from outside (kill -TSTP): the shell gets its terminal back while we are
// stopped; SIGCONT takes it again (the poller sees g_continued).
void OnTerminalStop(int) {
  const int saved_errno = errno;
  RestoreFromSignal();
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGTSTP);  // stops here until continued
  InstallStopHandler();
  g_continued = 1;
  errno = saved_errno;
}

void InstallSignals() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnFatalSignal;
  for (std::size_t i = 0; i < kFatalCount; ++i) {
    ::sigaction(kFatalSignals[i], nullptr, &g_old_fatal[i]);
    // An ignored signal (SIGHUP under nohup) stays ignored.
    g_installed[i] = g_old_fatal[i].sa_handler != SIG_IGN;
    if (g_installed[i]) ::sigaction(kFatalSignals[i], &sa, nullptr);
  }
  sa.sa_handler = OnResize;
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &sa, &g_old_winch);
  sa.sa_handler = OnContinue;
  ::sigaction(SIGCONT, &sa, &g_old_cont);
  ::sigaction(SIGTSTP, nullptr, &g_old_tstp);
  if (g_old_tstp.sa_handler != SIG_IGN) InstallStopHandler();
}

void RemoveSignals() {
  for (std::size_t i = 0; i < kFatalCount; ++i)
    if (g_installed[i]) ::sigaction(kFatalSignals[i], &g_old_fatal[i], nullptr);
  ::sigaction(SIGWINCH, &g_old_winch, nullptr);
  ::sigaction(SIGCONT, &g_old_cont, nullptr);
  ::sigaction(SIGTSTP, &g_old_tstp, nullptr);
}

void EnterRaw() {
  Host& h = H();
  termios raw = h.Saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // No ISIG: Ctrl-C, Ctrl-Z and Ctrl-\ are keys the user types to the BBS.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;  // reads return at once: input is polled
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(g_host_in, TCSANOW, &raw);
  g_raw = 1;
  WriteAll(kEnterSeq, sizeof kEnterSeq - 1);
  if (h.Mouse) WriteAll(kMouseOnSeq, sizeof kMouseOnSeq - 1);
  if (h.Xterm) {
    WriteAll(kMetaEscOnSeq, sizeof kMetaEscOnSeq - 1);
    g_meta_esc = 1;
  }
  h.Renderer.Invalidate();
}

// The far side's doorway text may have changed what the allow-list lets through: it is
// set back before the program draws again or gives the terminal back.
void ResetAfterDoorway() {
  if (!g_doorway_dirty) return;
  WriteAll(kDoorwayResetSeq, sizeof kDoorwayResetSeq - 1);
  g_doorway_dirty = 0;
}

void LeaveRaw() {
  ResetAfterDoorway();
  if (g_meta_esc) WriteAll(kMetaEscRestoreSeq, sizeof kMetaEscRestoreSeq - 1);
  g_meta_esc = 0;
  WriteAll(kLeaveSeq, sizeof kLeaveSeq - 1);
  // Without an alternate screen our picture would stay under the shell's prompt.
  if (!H().AltScreen) WriteAll("\x1b[H\x1b[2J");
  if (H().HaveSaved) ::tcsetattr(g_host_in, TCSANOW, &H().Saved);
  g_raw = 0;
}

void QueryHostSize() {
  winsize ws{};
  if (::ioctl(g_host_out, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
    H().Renderer.SetHostSize(ws.ws_col, ws.ws_row);
  else
    H().Renderer.SetHostSize(kColumns, kRows);
}

// Reads what the terminal sent; true when there was something.
bool ReadHostInput() {
  bool got = false;
  char buf[4096];
  for (;;) {
    pollfd p{g_host_in, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) break;
    const ssize_t n = ::read(g_host_in, buf, sizeof buf);
    if (n <= 0) break;
    std::vector<KeyEvent> events;
    Decoder().Feed(std::string_view(buf, static_cast<std::size_t>(n)), HostClock::MonotonicMs(), events);
    Deliver(events);
    got = true;
    if (n < static_cast<ssize_t>(sizeof buf)) break;
  }
  return got;
}

void DrawFrame() {
  Host& h = H();
  if (!h.Started || h.Suspended) return;
  if (g_resized) {
    g_resized = 0;
    QueryHostSize();
  }
  ConsoleState& s = State();
  std::string out;
  const bool visible = (s.Shape.Start & 0x20) == 0;
  h.Renderer.Frame(s.Mem, {s.Cx, s.Cy, visible}, s.Bells, out);
  s.Bells = 0;
  if (!out.empty()) WriteAll(out);
  h.LastFrameMs = HostClock::MonotonicMs();
}

bool HostPoller() {
  if (g_end_signal) EndOnSignal();
  Host& h = H();
  if (!h.Started || h.Suspended) return false;
  if (g_continued) {  // stopped from outside and continued: the terminal was reset meanwhile
    g_continued = 0;
    EnterRaw();
  }
  // Polling loops pass here several times a millisecond; the terminal is asked at most
  // once a millisecond (a key still arrives within about one), which keeps idle loops cheap.
  const std::int64_t now = HostClock::MonotonicMs();
  bool got = false;
  if (now != h.LastReadMs) {
    h.LastReadMs = now;
    got = ReadHostInput();
  }
  PumpInput();
  if (!h.FramesHeld && now - h.LastFrameMs >= kFrameIntervalMs) DrawFrame();
  return got;
}

void StopAtExit() { Stop(); }

}  // namespace

void PumpInput() {
  if (!Decoder().Waiting()) return;
  std::vector<KeyEvent> events;
  Decoder().Tick(HostClock::MonotonicMs(), events);
  Deliver(events);
}

void ResetInput() { Decoder().Reset(); }

}  // namespace detail

using detail::H;

void FeedHostInput(std::string_view bytes) {
  std::vector<KeyEvent> events;
  detail::Decoder().Feed(bytes, HostClock::MonotonicMs(), events);
  detail::Deliver(events);
}

bool Start() { return StartOn(0, 1); }

bool StartOn(int in_fd, int out_fd) {
  auto& h = H();
  if (h.Started) return true;
  detail::g_host_in = in_fd;
  detail::g_host_out = out_fd;
  if (!::isatty(detail::g_host_in) || !::isatty(detail::g_host_out)) return false;
  if (::tcgetattr(detail::g_host_in, &h.Saved) != 0) return false;
  h.HaveSaved = true;
  detail::g_saved_for_signals = h.Saved;

  ScreenRenderer::Options opt;
  const char* ct = std::getenv("COLORTERM");
  opt.Truecolor = ct && (std::strcmp(ct, "truecolor") == 0 || std::strcmp(ct, "24bit") == 0);
  const TerminalCaps caps = ReadTerminalCaps(detail::g_host_out);
  opt.Bright = caps.Bright;
  h.Mouse = caps.Mouse;
  h.AltScreen = caps.AltScreen;
  const char* term = std::getenv("TERM");
  h.Xterm = term && std::strncmp(term, "xterm", 5) == 0;
  for (const auto& [bytes, key] : caps.Keys) detail::Decoder().AddSequence(bytes, key.Ch, key.Scan);
  h.Renderer.SetOptions(opt);
  detail::State().MousePresent = h.Mouse;

  detail::InstallSignals();
  if (!h.AtexitDone) {
    std::atexit(detail::StopAtExit);
    h.AtexitDone = true;
  }
  detail::QueryHostSize();
  detail::EnterRaw();
  h.Started = true;
  h.Suspended = false;
  AddWakeFd(detail::g_host_in);
  h.Poller = AddPoller(detail::HostPoller);
  detail::DrawFrame();
  return true;
}

void Stop() {
  auto& h = H();
  if (!h.Started) return;
  if (!h.Suspended) {
    detail::DrawFrame();
    detail::LeaveRaw();
  }
  RemovePoller(h.Poller);
  RemoveWakeFd(detail::g_host_in);
  detail::RemoveSignals();
  h.Started = false;
  h.Suspended = false;
}

bool Started() { return H().Started; }

// The terminal draws its own pointer: nothing to move, show or hide.
void ShowMouse() {}
void HideMouse() {}

void Flush() { detail::DrawFrame(); }

void HoldFrames(bool hold) { H().FramesHeld = hold; }

void Suspend() {
  auto& h = H();
  if (!h.Started || h.Suspended) return;
  detail::DrawFrame();
  detail::LeaveRaw();
  h.Suspended = true;
}

void Resume() {
  auto& h = H();
  if (!h.Started || !h.Suspended) return;
  h.Suspended = false;
  detail::QueryHostSize();
  detail::EnterRaw();  // the other program may have left anything on the terminal
  detail::DrawFrame();
}

void Repaint() {
  auto& h = H();
  if (!h.Started || h.Suspended) return;
  h.Renderer.Invalidate();
  detail::DrawFrame();
}

void DoorwayWrite(std::string_view bytes) {
  auto& h = H();
  const std::string out = h.Doorway.Filter(bytes);
  if (!h.Started || h.Suspended || out.empty()) return;
  detail::DrawFrame();  // what the program drew before goes out first
  detail::g_doorway_dirty = 1;
  detail::WriteAll(out);
  h.Renderer.HostDisturbed();
}

void DoorwayEnd() {
  auto& h = H();
  h.Doorway.Reset();
  if (!h.Started || h.Suspended) return;
  detail::ResetAfterDoorway();
  // The soft reset may also have changed the program's own settings.
  detail::WriteAll("\x1b[?7l");
  if (h.Mouse) detail::WriteAll(detail::kMouseOnSeq, sizeof detail::kMouseOnSeq - 1);
  Repaint();
}

}  // namespace platform::console
