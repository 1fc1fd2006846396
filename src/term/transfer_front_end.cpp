#include "term/transfer_front_end.h"

#include <cstdio>
#include <cstdlib>
#include <span>

#include "comm/comm_error.h"
#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "session/open_port.h"
#include "term/capture_log.h"
#include "term/download_names.h"
#include "term/xymodem_launchers.h"
#include "ui/menu_box.h"
#include "ui/screen_utilities.h"
#include "ui/text_window.h"
#include "xfer/dos_path.h"
#include "xfer/serial_line.h"
#include "xfer/zmodem_protocol.h"

namespace term {

namespace con = platform::console;
namespace dos = platform::dos;

xfer::Protocol* CurrentProtocol = nullptr;
std::string ProtocolTitle;

namespace {

// The open port and its configuration copy come from the port-opening code, unless a test
// has put its own in place.
struct Context {
  bool Overridden = false;
  comm::SerialPort* Port = nullptr;
  session::SetupRecord Setup;
  std::unique_ptr<xfer::SerialLine> Line;
};

Context& Ctx() {
  static Context c;
  return c;
}

comm::SerialPort* OpenPort() { return Ctx().Overridden ? Ctx().Port : session::ModemPort(); }

int Choose(int n, const std::string_view* items, std::string_view title, std::string_view topic) {
  return ui::MenuChoice(n, 1, std::span<const std::string_view>(items, static_cast<std::size_t>(n)), title, "", topic);
}

// The name field of the transfer prompts. With an empty initial text the editor's End puts
// the cursor on the second cell, so what is typed would start with a blank: leading blanks
// are never part of a name.
std::string NameTyped(std::string_view initial) {
  std::string name = ui::EditLine(initial, 45);
  name.erase(0, name.find_first_not_of(' '));
  return name;
}

void WriteNumber(long value) { con::WriteText(std::to_string(value)); }

constexpr int kOutcomeHoldMs = 2000;

// Whoever started the transfer paints over the screen right after it (the terminal clears
// its window, the menus put their saved screen back), so the outcome line stays a moment
// to be read. A key ends the wait early and is left for whoever reads keys next.
void HoldOutcome() { ui::HoldForReading(kOutcomeHoldMs); }

}  // namespace

void SetTransferPort(comm::SerialPort* port, const session::SetupRecord& setup) {
  Context& c = Ctx();
  c.Overridden = true;
  c.Port = port;
  c.Setup = setup;
}

xfer::TransferPort& TransferLine() {
  Context& c = Ctx();
  comm::SerialPort* port = OpenPort();
  if (!c.Line || &c.Line->Port() != port) c.Line = std::make_unique<xfer::SerialLine>(*port);
  return *c.Line;
}

comm::SerialPort* TransferSerialPort() { return OpenPort(); }

const session::SetupRecord& TransferSetup() { return Ctx().Overridden ? Ctx().Setup : session::PortSetup(); }

ProtocolLaunchers& Launchers() {
  static ProtocolLaunchers l{AsciiUpload, YmodemGUpload, XmodemUpload, XmodemDownload, YmodemGDownload};
  return l;
}

void FatalProtocolError(std::string_view text, std::uint16_t code) {
  con::WriteText(text);
  con::WriteText(": ");
  WriteNumber(code);
  con::WriteLineEnd();
  CloseCaptureLog();
  if (con::Started()) {
    con::Flush();
    con::Stop();
  }
  std::string msg = platform::Cp860ToUtf8(text);
  std::fprintf(stderr, "%s: %u\n", msg.c_str(), static_cast<unsigned>(code));
  // A fatal error is not a success; the exit handlers close the serial port.
  std::exit(1);
}

std::string DownloadDirectory(const session::SetupRecord& setup) {
  if (!setup.DownloadPath.view().empty()) return std::string(setup.DownloadPath.view());
  if (!platform::dos::Exists(kDefaultDownloadDir)) platform::dos::MakeDirectory(kDefaultDownloadDir);
  return kDefaultDownloadDir;
}

void RunLauncher(const Launch& launch, const EngineFactory& make) {
  comm::SerialPort* port = OpenPort();
  const session::SetupRecord& setup = TransferSetup();
  ProtocolTitle = std::string(launch.Title);
  if (port == nullptr) return;  // no open port: nothing to transfer over
  std::unique_ptr<xfer::Protocol> engine = make(TransferLine());
  if (!engine) FatalProtocolError(launch.InitError, CommError);
  CurrentProtocol = engine.get();
  port->SetAbortCheck(EscPressed);
  if (launch.Progress) engine->SetStatusHook(launch.Send ? SendProgress : ReceiveProgress);
  engine->SetLineSpeed(setup.ModemModel);
  if (launch.Send) {
    engine->SetFileMask(launch.Mask);
    engine->Transmit();
  } else {
    engine->SetAcceptFileHook(launch.Accept != nullptr ? launch.Accept : AcceptDownload);
    engine->SetDestDir(DownloadDirectory(setup));
    if (!launch.ReceiveName.empty()) engine->SetReceiveName(launch.ReceiveName);
    engine->Receive();
  }
  if (launch.Report) {
    if (CommError == 0) {
      if (launch.SuccessMessage) con::WriteText("Transferência completada"_cp);
    } else if (launch.Send && CommError == comm::kErrNoFileMatch) {
      con::WriteText("Nenhum arquivo encontrado para mandar"_cp);
    } else {
      con::WriteText("Erro na transferência : "_cp);
      WriteNumber(CommError);
    }
    if (CommError != 0 || launch.SuccessMessage) con::WriteLineEnd();
  }
  const bool shown = launch.Report && (CommError != 0 || launch.SuccessMessage);
  if (launch.Finished) launch.Finished(*engine);
  // What the line read ahead of the engine came after everything the engine took.
  if (Ctx().Line) TextAfterTransfer() += Ctx().Line->TakeReadAhead();
  engine.reset();
  CurrentProtocol = nullptr;
  if (launch.Report) ui::ShowCursor();
  if (shown) HoldOutcome();
}

namespace {

std::unique_ptr<xfer::Protocol> MakeZmodem(xfer::TransferPort& line, bool receiving) {
  auto z = xfer::ZmodemProtocol::Make(line);
  if (!z) return nullptr;
  z->SetCrashRecovery(TransferSetup().CrashRecovery != 0);
  if (receiving) z->SetPartialRecord(xfer::JoinPath(DownloadDirectory(TransferSetup()), kPartialRecordName));
  return z;
}

}  // namespace

std::string& TextAfterTransfer() {
  static std::string text;
  return text;
}

namespace {
void RunZmodemDownload(bool sender_waiting) {
  Launch l;
  l.Title = "Zmodem";
  l.InitError = "Erro na inicializacao do protocol ";
  l.Accept = AcceptZmodemDownload;
  l.Finished = [](xfer::Protocol& engine) {
    TextAfterTransfer() += static_cast<xfer::ZmodemProtocol&>(engine).TextAfterCancel.Text();
  };
  RunLauncher(l, [sender_waiting](xfer::TransferPort& line) {
    auto z = MakeZmodem(line, true);
    if (z) static_cast<xfer::ZmodemProtocol&>(*z).SetSenderWaiting(sender_waiting);
    return z;
  });
}
}  // namespace

void ZmodemDownload() { RunZmodemDownload(false); }
void ZmodemDownloadOnInvitation() { RunZmodemDownload(true); }

void ZmodemUpload(std::string_view mask) {
  Launch l;
  l.Title = "Zmodem";
  l.Send = true;
  l.InitError = "Erro na inicializacao do protocol ";
  l.Mask = std::string(mask);
  RunLauncher(l, [](xfer::TransferPort& line) { return MakeZmodem(line, false); });
}

bool FileExists(std::string_view name) {
  dos::DosFind find;
  return find.First(name, dos::kAttrArchive) == dos::kOk;
}

bool EscPressed() {
  if (!con::KeyPressed()) return false;
  std::uint8_t key = con::ReadKey();
  if (key == 0) {
    con::ReadKey();  // the scan code of an extended key
    return false;
  }
  return key == 27;
}

bool QwkRenameHook(xfer::Protocol& engine) {
  std::string name = engine.GetFileName().substr(0, 12);
  // The old packet is looked for where the new one is going to be written.
  std::string dir = xfer::JustPathName(engine.PathName);
  if (name.compare(0, 8, "VORLI.QW") != 0 || name.size() < 9) return true;
  std::string old_name = xfer::JoinPath(dir, name);
  if (!FileExists(old_name)) return true;
  std::string base = name.substr(0, name.size() - 1);
  for (char d = '0'; d <= '9'; ++d) {
    std::string candidate = xfer::JoinPath(dir, base + d);
    if (!dos::Exists(candidate)) {
      dos::Rename(old_name, candidate);
      return true;
    }
  }
  // Every digit is taken: the old packet stays; the engine's rules decide about the new one.
  return true;
}

void UploadMenu() {
  static constexpr std::string_view kItems[] = {"Upload em ZMODEM", "Upload em ASCII", "Upload em YModem-G",
                                                "Upload em XMODEM", "Cancelar upload"};
  ui::SaveScreen();
  int choice = Choose(5, kItems, "Upload", "UPLOAD");
  ui::ClearDesktop();
  if (choice != 5) {
    ui::OpenTextWindow(10, 70, 7, 12, "Upload");
    con::WriteText("Nome: ");
    ui::PushKey(ui::kKeyEnd);
    const std::string name = NameTyped(TransferSetup().UploadPath.view());
    if (!name.empty()) {
      if (FileExists(name)) {
        const ProtocolLaunchers& l = Launchers();
        switch (choice) {
          case 1: ZmodemUpload(name); break;
          case 2:
            if (l.AsciiUpload) l.AsciiUpload(name);
            break;
          case 3:
            if (l.YmodemGUpload) l.YmodemGUpload(name);
            break;
          case 4:
            if (l.XmodemUpload) l.XmodemUpload(name);
            break;
          default: break;
        }
      } else {
        con::ClearWindow();
        con::WriteText("Arquivo não encontrado"_cp);
        con::WriteLineEnd();
        ui::WaitKeyOrClick();
      }
    }
  }
  ui::RestoreScreen();
}

void DownloadMenu() {
  const std::string_view items[] = {"Download em ZMODEM(automático)"_cp, "Download em YMODEM-G", "Download em XMODEM",
                                    "Cancelar download"};
  ui::SaveScreen();
  // The receive progress window saves what is under it (the cleared desktop) in the one
  // save buffer; the terminal's screen is kept here so that it is the one that comes back.
  const ui::ScreenSaveArea terminal_screen = *ui::ScreenSaveBuffer;
  int choice = Choose(4, items, "Download", "DOWNLOAD");
  ui::ClearDesktop();
  const ProtocolLaunchers& l = Launchers();
  if (choice == 1) {
    ZmodemDownload();
  } else if (choice == 2) {
    if (l.YmodemGDownload) l.YmodemGDownload();
  } else if (choice == 3) {
    ui::OpenTextWindow(10, 70, 7, 12, "Download");
    con::WriteText("Nome: ");
    const std::string name = NameTyped(TransferSetup().UploadPath.view());
    if (!name.empty() && l.XmodemDownload) l.XmodemDownload(name);
  }
  *ui::ScreenSaveBuffer = terminal_screen;
  ui::RestoreScreen();
}

}  // namespace term
