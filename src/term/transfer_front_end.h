// The transfer front-end: the upload (PgUp) and download (PgDn) menus, the automatic
// Zmodem download, the launchers that build one engine, run it and report the outcome,
// the progress windows, the message-packet renaming and the Esc test.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "comm/serial_port.h"
#include "session/setup_record.h"
#include "xfer/protocol.h"

namespace term {

// Transfers run over the port the port-opening code opened, with its copy of the
// configuration (so the download directory is the one in force when the port was opened).
// Tests put their own port and configuration in place with this.
void SetTransferPort(comm::SerialPort* port, const session::SetupRecord& setup);
// The engines' view of the open port (valid after SetTransferPort).
xfer::TransferPort& TransferLine();
// The open serial port itself (nullptr before SetTransferPort).
comm::SerialPort* TransferSerialPort();
const session::SetupRecord& TransferSetup();

// Received files go to the configured download directory; with none configured, to
// downloads/ in the working directory (made when needed), never among the program's files.
inline constexpr const char* kDefaultDownloadDir = "downloads";
std::string DownloadDirectory(const session::SetupRecord& setup);

// The engine of the running transfer, or nullptr.
extern xfer::Protocol* CurrentProtocol;
// The engine's name in the progress window's title.
extern std::string ProtocolTitle;

// What a launcher does around its engine (the common launcher steps).
struct Launch {
  std::string_view Title;  // "Zmodem", "ASCII", "YModem-G", "XModem"
  bool Send = false;
  bool Progress = true;                                // the progress window (not for the quiet chat send)
  bool Report = true;                                  // the outcome line (not for the quiet chat send)
  bool SuccessMessage = true;                          // "Transferência completada" when CommError is 0
  std::string_view InitError;                          // written with the code when no engine can be built
  std::string Mask;                                    // sending: the file mask
  std::string ReceiveName;                             // receiving a single named file (Xmodem)
  void (*Finished)(xfer::Protocol& engine) = nullptr;  // after the outcome, before the engine goes
  // Receiving: asked for every file before it is created (the names a download never writes).
  xfer::Protocol::AcceptFileHookFn Accept = nullptr;
};
using EngineFactory = std::function<std::unique_ptr<xfer::Protocol>(xfer::TransferPort& line)>;
// Builds the engine with `make`, sets it up as `launch` says, runs it, reports, destroys it.
void RunLauncher(const Launch& launch, const EngineFactory& make);

void ZmodemDownload();
// The download the terminal starts on the sender's invitation: the sender is known to be
// waiting, so the receiver answers without its opening pause.
void ZmodemDownloadOnInvitation();
// What the far side wrote right after the data of a download that was cancelled (its
// transfer program ended and the BBS went on); the terminal shows it as received text.
std::string& TextAfterTransfer();
void ZmodemUpload(std::string_view mask);

// The other protocols' launchers: the menus call them when they are installed.
struct ProtocolLaunchers {
  void (*AsciiUpload)(std::string_view mask) = nullptr;
  void (*YmodemGUpload)(std::string_view mask) = nullptr;
  void (*XmodemUpload)(std::string_view mask) = nullptr;
  void (*XmodemDownload)(std::string_view name) = nullptr;
  void (*YmodemGDownload)() = nullptr;
};
ProtocolLaunchers& Launchers();

void UploadMenu();
void DownloadMenu();

// A DOS search for the name (wildcards allowed): true when something matches.
bool FileExists(std::string_view name);
void SendProgress(xfer::Protocol& engine, bool starting, bool ending);
void ReceiveProgress(xfer::Protocol& engine, bool starting, bool ending);
// Renames an old VORLI.QW? packet in the directory the new one is written to; accepts.
bool QwkRenameHook(xfer::Protocol& engine);
// The serial port's abort check: Esc aborts, every other key is swallowed.
bool EscPressed();
// Writes the text with the code and ends the program (non-zero exit code).
[[noreturn]] void FatalProtocolError(std::string_view text, std::uint16_t code);

// Pieces of the progress window, apart for their tests.
std::string EstimateText(std::int32_t seconds);
int BarLength(std::int32_t bytes, std::int32_t size);
double CharsPerSecond(xfer::Protocol& engine);

}  // namespace term
