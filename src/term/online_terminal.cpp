#include "term/online_terminal.h"

#include <algorithm>

#include "cdaudio/cd_audio.h"
#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "platform/line/hayes_modem.h"
#include "platform/pc/com_ports.h"
#include "term/ansi_bbs_emulator.h"
#include "term/ansi_emulator.h"
#include "term/capture_log.h"
#include "term/line.h"
#include "term/scrollback.h"
#include "term/scrollback_view.h"
#include "term/terminal_actions.h"
#include "term/terminal_extras.h"
#include "term/transfer_front_end.h"
#include "ui/screen_utilities.h"
#include "ui/text_window.h"
#include "viewer/text_viewer.h"

namespace term {

namespace con = platform::console;
using platform::io::Emulation;

namespace {

constexpr std::uint8_t kFormFeed = 0x0C;
constexpr std::size_t kLogNameMax = 40;

// Scan codes of the hot keys.
enum : std::uint8_t {
  kAltS = 31,
  kAltD = 32,
  kAltH = 35,
  kAltL = 38,
  kAltX = 45,
  kAltB = 48,
  kF1 = 59,
  kF2 = 60,
  kF3 = 61,
  kF4 = 62,
  kF5 = 63,
  kF6 = 64,
  kF10 = 68,
  kPgUp = 73,
  kPgDn = 81,
  kCtrlF1 = 94,
  kAltF1 = 104,
  kAltF9 = 112,
  kAltF10 = 113,
  kAltEquals = 131,
};

const std::string kMatchReset(kMatchWindowSize, '1');

// A set slot replaces the program's own action.
void RunAction(const std::function<void()>& slot, void (*own)()) {
  if (slot)
    slot();
  else
    own();
}

void ChatFile(std::string_view name) {
  if (Actions().SendChatFile)
    Actions().SendChatFile(name);
  else
    term::SendChatFile(name);
}

void View(std::string_view name) {
  if (Actions().ViewFile)
    Actions().ViewFile(name);
  else
    viewer::ViewFile(name);
}

class Terminal {
 public:
  Terminal(std::string_view name, std::string_view password, bool automatic_login)
      : name_(name), password_(password), automatic_login_(automatic_login) {}

  bool Run();

 private:
  void Send(std::string_view bytes) {
    if (comm::SerialPort* p = LinePort()) p->PutString(bytes);
  }
  void SendChar(std::uint8_t c) {
    if (comm::SerialPort* p = LinePort()) p->PutChar(c);
  }
  void Keyboard();
  void HotKey(std::uint8_t scan);
  bool ServeLine();
  void Received(std::uint8_t c);
  void Display(std::uint8_t c);
  void ZmodemDownload();
  void ScrollbackKey();
  void KeepTerminalWindow();
  void CaptureLogKey();
  void DoorwayOn();
  void DoorwayOff();
  void ReadTextFile();

  std::string name_;
  std::string password_;
  bool automatic_login_;
  bool doorway_ = false;
  bool auto_login_sent_ = false;
  std::string log_file_name_;
  std::string match_ = kMatchReset;
  bool done_ = false;
  bool leave_ = false;
  Emulation profile_ = Emulation::kVorlink;
  // While the scrollback is shown a download waits for it to close.
  bool viewing_ = false;
  bool download_waiting_ = false;
};

void Terminal::Keyboard() {
  if (!con::KeyPressed()) return;
  std::uint8_t c = con::ReadKey();
  if (c != 0) {
    SendChar(c);
    return;
  }
  std::uint8_t scan = con::ReadKey();
  if (doorway_) {
    if (scan == kAltEquals) {
      DoorwayOff();
    } else {
      const char bytes[2] = {0, static_cast<char>(scan)};
      Send(std::string_view(bytes, 2));
    }
    return;
  }
  HotKey(scan);
  KeepTerminalWindow();
}

// Under ansi-bbs the BBS was told 24 rows: the hint row stays out of the window after a
// hot key's window, instead of scrolling away with the text.
void Terminal::KeepTerminalWindow() {
  if (profile_ != Emulation::kAnsiBbs) return;
  const con::Rect w = con::Window();
  if (w.X1 == 1 && w.Y1 == 1 && w.X2 == con::kColumns && w.Y2 == con::kRows - 1) return;
  const int x = con::WhereX(), y = con::WhereY();
  con::SetWindow(1, 1, con::kColumns, con::kRows - 1);
  con::GotoXY(x, std::min(y, con::kRows - 1));
}

void Terminal::HotKey(std::uint8_t scan) {
  TerminalActions& a = Actions();
  switch (scan) {
    case kAltS: RunAction(a.DosShell, term::DosShell); break;
    case kAltD: done_ = true; break;
    case kAltH:
      HangUpLine();
      done_ = true;
      break;
    case kAltL: CaptureLogKey(); break;
    case kAltB: ScrollbackKey(); break;
    case kAltX:
      if (a.ConfirmExit ? a.ConfirmExit() : term::ConfirmExit()) {
        leave_ = true;
        done_ = true;
      }
      break;
    case kF1: RunAction(a.TerminalHelp, term::TerminalHelp); break;
    case kF2: Send(name_ + "\r"); break;
    case kF3: Send(password_ + "\r"); break;
    case kF4: RunAction(a.SetClockFromBbs, [] { term::SetClockFromBbs(); }); break;
    case kF5:
      // Results are not looked at: without a CD nothing happens.
      cdaudio::CdStop();
      platform::SleepMs(800);
      cdaudio::CdPlay(1, cdaudio::CdVolumeSize() - 1);
      break;
    case kF6: cdaudio::CdStop(); break;
    case kF10: ReadTextFile(); break;
    case kPgUp: RunAction(a.UploadMenu, term::UploadMenu); break;
    case kPgDn: RunAction(a.DownloadMenu, term::DownloadMenu); break;
    case kCtrlF1:
      ui::SaveScreen();
      View("vorli.doc");
      ui::RestoreScreen();
      ui::ShowCursor();
      break;
    case kAltF10: ChatFile("CHAT.10"); break;
    case kAltEquals: DoorwayOn(); break;
    default:
      if (scan >= kAltF1 && scan <= kAltF9) {
        std::string file = "CHAT.";
        file.push_back(static_cast<char>('0' + (scan - kAltF1 + 1)));
        ChatFile(file);
      } else {
        Send(ExtendedKeyBytes(scan, profile_));
      }
      break;
  }
}

void Terminal::CaptureLogKey() {
  CloseCaptureLog();
  ui::SaveScreen();
  ui::ClearDesktop();
  ui::OpenTextWindow(10, 70, 5, 10, "Arquivo de log");
  con::WriteText("Arquivo:");
  log_file_name_ = ui::EditLine(log_file_name_, 41);
  if (log_file_name_.size() > kLogNameMax) log_file_name_.resize(kLogNameMax);
  if (!log_file_name_.empty()) OpenCaptureLog(log_file_name_, true);
  ui::RestoreScreen();
}

void Terminal::ReadTextFile() {
  ui::SaveScreen();
  ui::OpenTextWindow(10, 70, 5, 9, "Ler arquivo texto");
  con::WriteLineEnd();
  con::WriteText("Nome: ");
  std::string file = ui::EditLine("", 40);
  View(file);
  ui::RestoreScreen();
  ui::ShowCursor();
}

void Terminal::DoorwayOn() {
  ui::SaveScreen();
  ui::ClearDesktop();
  ui::OpenTextWindow(10, 70, 5, 10, "Doorway mode");
  con::WriteText("Doorway mode ativado");
  platform::SleepMs(900);
  ui::RestoreScreen();
  doorway_ = true;
}

void Terminal::DoorwayOff() {
  doorway_ = false;
  ui::ShowCursor();
  // The remote wrote to the host terminal itself meanwhile: the program's screen comes back.
  con::DoorwayEnd();
}

void Terminal::ScrollbackKey() {
  viewing_ = true;
  ViewScrollback(
      [] {
        comm::SerialPort* port = LinePort();
        return !TextAfterTransfer().empty() || (port != nullptr && port->CharReady());
      },
      [this] {
        // As much as has arrived, but not for ever: the view's keys must stay quick.
        for (int i = 0; i < 4096 && !download_waiting_ && !done_ && ServeLine(); ++i) {
        }
        return !download_waiting_ && !done_;
      });
  viewing_ = false;
  if (download_waiting_) {
    download_waiting_ = false;
    ZmodemDownload();
  }
}

// The download a received invitation starts.
void Terminal::ZmodemDownload() {
  RunAction(Actions().ZmodemDownload, term::ZmodemDownloadOnInvitation);
  con::ClearWindow();
}

void Terminal::Received(std::uint8_t c) {
  match_.erase(0, 1);
  match_.push_back(static_cast<char>(c));
  if (match_.find(kZmodemTrigger) != std::string::npos) {
    match_ = kMatchReset;
    // The trigger's last byte is the sender's, not text: it is not shown.
    if (viewing_)
      download_waiting_ = true;
    else
      ZmodemDownload();
    return;
  } else if (automatic_login_ && match_.find("nome") != std::string::npos) {
    match_ = kMatchReset;
    if (!auto_login_sent_) {
      Send(name_ + "\r" + password_ + "\r");
      auto_login_sent_ = true;
    }
  }
  Display(c);
}

void Terminal::Display(std::uint8_t c) {
  if (c == kFormFeed) {
    con::ClearWindow();
  } else if (doorway_) {
    const char byte = static_cast<char>(c);
    con::DoorwayWrite(std::string_view(&byte, 1));
  } else {
    AnsiWrite(c);
  }
}

// The line's side of one pass: the emulator's answers, then at most one received
// character. True when a character was handled.
bool Terminal::ServeLine() {
  if (CursorReportPending) {
    CursorReportPending = false;
    Send(kCursorReport);
  }
  std::string& answers = AnsiBbsAnswers();
  if (!answers.empty()) {
    Send(answers);
    answers.clear();
  }
  // Text that came in behind a cancelled download's data was taken off the line with it;
  // it is shown first, as if it were still arriving.
  std::string& after_transfer = TextAfterTransfer();
  comm::SerialPort* port = LinePort();
  if (!after_transfer.empty()) {
    const auto c = static_cast<std::uint8_t>(after_transfer.front());
    after_transfer.erase(0, 1);
    Received(c);
    return true;
  }
  if (port != nullptr && port->CharReady()) {
    std::uint8_t c = 0;
    port->GetChar(c);
    Received(c);
    platform::NoteBusy();
    return true;
  }
  return false;
}

bool Terminal::Run() {
  profile_ = EmulationInForce();
  SetAnsiProfile(profile_);
  ui::ShowCursor();
  OpenCaptureLog("", false);
  ui::ClearDesktop();
  ui::ClearWindowBlack();
  con::GotoXY(1, 25);
  con::WriteText("Pressione F1 para HELP");
  con::SetWindow(1, 1, 80, 24);
  // What the terminal's text scrolls away is kept for Alt-B, whichever emulation draws it.
  con::SetScrollOffHook(KeepScrolledRow);

  while (!done_) {
    Keyboard();
    ServeLine();
    ReportCaptureLogFailure();
  }
  con::SetScrollOffHook(nullptr);
  if (profile_ == Emulation::kAnsiBbs) ui::ShowCursor();  // the BBS may have hidden it
  CloseCaptureLog();
  return leave_;
}

}  // namespace

std::string ExtendedKeyBytes(std::uint8_t scan, Emulation profile) {
  if (profile == Emulation::kAnsiBbs) {
    switch (scan) {
      case 72: return "\x1b[A";  // Up
      case 80: return "\x1b[B";  // Down
      case 77: return "\x1b[C";  // Right
      case 75: return "\x1b[D";  // Left
      case 71: return "\x1b[H";  // Home
      case 79: return "\x1b[K";  // End
      case 82: return "\x1b[@";  // Ins
      case 83: return "\x7f";    // Del
      default: break;
    }
  }
  switch (scan) {
    case 72: return std::string("\x00\x48", 2);  // Up
    case 80: return std::string("\x00\x50", 2);  // Down
    case 75: return std::string("\x00\x4b", 2);  // Left
    case 77: return std::string("\x00\x4d", 2);  // Right
    case 71: return "\x17";                      // Home
    case 79: return "\x10";                      // End
    case 82: return "\x16";                      // Ins
    case 83: return "\x07";                      // Del
    case 115: return "\x01";                     // Ctrl-Left
    case 116: return "\x06";                     // Ctrl-Right
    case 117: return "\x0b";                     // Ctrl-End
    default: return std::string(1, static_cast<char>(scan));
  }
}

Emulation EmulationInForce() {
  return platform::CalledNumberEmulation().value_or(platform::io::CurrentSettings().Emulation);
}

void OnlineTerminal(std::string_view name, std::string_view password, bool& leave_program, bool automatic_login) {
  Terminal terminal(name, password, automatic_login);
  leave_program = terminal.Run();
}

}  // namespace term
