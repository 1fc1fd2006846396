#include "dial/dialer.h"

#include <cstdio>
#include <string>

#include "dial/phone_book.h"
#include "platform/console/console.h"
#include "platform/dos/host_clock.h"
#include "session/program_exit.h"
#include "session/setup_record.h"
#include "term/line.h"
#include "term/online_terminal.h"
#include "ui/screen_utilities.h"
#include "ui/text_window.h"

namespace dial {

namespace con = platform::console;

namespace {

constexpr std::uint8_t kCr = '\r';
constexpr std::size_t kMessageWidth = 19;  // what the status row has room for

// The answers after which the dialler dials again, and what it shows for each.
struct Redial {
  const char* Answer;
  const char* Message;
};
constexpr Redial kRedials[] = {
    {"BUSY", "Ocupado"},
    {"NO DIAL", "Sem sinal de linha"},
    {"NO ANSWER", "Sem resposta"},
    {"NO CARRIER", "Sem portadora"},
};

const Redial* RedialFor(const std::string& modem_line) {
  for (const Redial& r : kRedials)
    if (modem_line.find(r.Answer) != std::string::npos) return &r;
  return nullptr;
}

// The modem line's last line, without line ends and blanks around it.
std::string LastLine(const std::string& modem_line) {
  std::size_t end = modem_line.size();
  while (end > 0 && (modem_line[end - 1] == '\r' || modem_line[end - 1] == '\n' || modem_line[end - 1] == ' ')) --end;
  std::size_t start = end;
  while (start > 0 && modem_line[start - 1] != '\r' && modem_line[start - 1] != '\n') --start;
  while (start < end && modem_line[start] == ' ') ++start;
  return modem_line.substr(start, end - start);
}

bool IsCommandEcho(const std::string& line) {
  return line.size() >= 2 && (line[0] == 'A' || line[0] == 'a') && (line[1] == 'T' || line[1] == 't');
}

class Dialer {
 public:
  explicit Dialer(int entry) : entry_(entry) {}
  void Run();

 private:
  void SendDialCommand();
  void ShowStatus();

  int entry_;
  std::string modem_line_;
  std::string last_message_;
  std::uint8_t last_ = 0;
  bool done_ = false;
};

void Dialer::SendDialCommand() {
  const PhoneEntry& e = Book().Slot(entry_);
  con::ClearWindow();
  ui::WriteHighlighted("\r\n Discando para @" + e.EntryName.str() + "@ no @" + e.EntryNumber.str() + "@\r\n");
  done_ = false;
  platform::SleepMs(1000);
  if (comm::SerialPort* port = term::LinePort()) {
    // What the modem said before this dial belongs to the call before: the NO CARRIER that
    // follows a hang-up must not end this one as it starts.
    std::uint8_t c = 0;
    while (port->CharReady()) port->GetChar(c);
    port->PutString(session::MainSetup().DialPrefix.str() + e.EntryNumber.str() + "\r");
  }
  ui::StartStopwatch();
  modem_line_.clear();
}

void Dialer::ShowStatus() {
  char count[16];
  std::snprintf(count, sizeof count, "%11d", session::MainSetup().DialTime - ui::ElapsedSeconds());
  con::WriteText(" Tempo:");
  con::WriteText(count);
  con::WriteText(" Ultima mensagem:");
  // Padded to a fixed width, so that a shorter message leaves nothing of a longer one, and
  // cut to stay on the row.
  std::string shown = last_message_.substr(0, kMessageWidth);
  shown.resize(kMessageWidth, ' ');
  con::WriteText(shown);
  con::WriteChar('\r');  // the next pass overwrites the same row
}

void Dialer::Run() {
  ui::ClearDesktop();
  ui::OpenTextWindow(10, 73, 10, 16, "Discando");
  SendDialCommand();
  last_message_.clear();
  while (!done_) {
    comm::SerialPort* port = term::LinePort();
    if (port != nullptr && port->CharReady()) {
      port->GetChar(last_);
      if (modem_line_.size() < kModemLineMax) modem_line_.push_back(static_cast<char>(last_));
    }
    ShowStatus();
    if (last_ == kCr) {
      if (modem_line_.find("CONNECT") != std::string::npos) {
        StartSession(entry_);
        done_ = true;
      } else if (const Redial* r = RedialFor(modem_line_)) {
        SendDialCommand();
        last_message_ = r->Message;
      } else if (std::string line = LastLine(modem_line_); !line.empty() && !IsCommandEcho(line)) {
        last_message_ = line;  // any other answer, as the modem gave it
      }
    }
    if (ui::ElapsedSeconds() > session::MainSetup().DialTime && !done_) SendDialCommand();
    if (con::KeyPressed()) {
      last_ = ui::UpperCaseKey(con::ReadKey());
      if (last_ == 'T') {
        ui::StartStopwatch();
      } else if (last_ == ' ') {
        term::HangUpLine();
        SendDialCommand();
      } else {
        done_ = true;
      }
    }
  }
  if (comm::SerialPort* port = term::LinePort()) port->PutString("\r");
  ui::FlushKeyboard();
}

}  // namespace

void DialEntry(int entry) { Dialer(entry).Run(); }

void StartSession(int entry) {
  ui::ShowCursor();
  bool leave = false;
  bool automatic_login = entry == 1 && session::MainSetup().AutoLogin != 0;
  term::OnlineTerminal(session::MainSetup().UserName.view(), Book().Slot(entry).EntryPassword.view(), leave,
                       automatic_login);
  if (leave) session::ExitProgram();
}

}  // namespace dial
