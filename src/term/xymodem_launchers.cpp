#include "term/xymodem_launchers.h"

#include "comm/port_record.h"
#include "comm/serial_port.h"
#include "platform/console/cp860.h"
#include "term/transfer_front_end.h"
#include "xfer/ascii_protocol.h"
#include "xfer/ymodem_protocol.h"

namespace term {
namespace {

constexpr std::string_view kSendInitError = "Erro na inicializacao do protocolo ";
constexpr std::string_view kReceiveInitError = "Erro na inicializacao do protocol ";

// Xmodem and Ymodem carry every byte value, 11h and 13h included: while one of them runs
// the port takes received XON and XOFF as data (and sends none); the setting comes back
// afterwards.
class XonXoffAsData {
 public:
  explicit XonXoffAsData(comm::SerialPort* port) {
    if (port == nullptr || port->Port == nullptr || port->Port->SwFlowOptions == 0) return;
    port_ = port;
    options_ = port->Port->SwFlowOptions;
    high_ = port->Port->SwHighMark;
    low_ = port->Port->SwLowMark;
    // The far side must not stay stopped by an XOFF sent before the transfer.
    bool xoff_sent = port->Port->XoffSent;
    std::uint8_t xon = port->Port->XonChar;
    port->SetSoftwareFlow(true, high_, low_, 0);
    if (xoff_sent) port->PutChar(xon);
  }
  ~XonXoffAsData() {
    if (port_ != nullptr) port_->SetSoftwareFlow(true, high_, low_, options_);
  }
  XonXoffAsData(const XonXoffAsData&) = delete;
  XonXoffAsData& operator=(const XonXoffAsData&) = delete;

 private:
  comm::SerialPort* port_ = nullptr;
  std::uint8_t options_ = 0;
  std::uint16_t high_ = 0;
  std::uint16_t low_ = 0;
};

Launch Sending(std::string_view title, std::string_view mask) {
  Launch l;
  l.Title = title;
  l.Send = true;
  l.SuccessMessage = false;
  l.InitError = kSendInitError;
  l.Mask = std::string(mask);
  return l;
}

Launch Receiving(std::string_view title) {
  Launch l;
  l.Title = title;
  l.InitError = kReceiveInitError;
  // The BBS's text that came in behind a cancelled download's data goes to the terminal.
  l.Finished = [](xfer::Protocol& engine) {
    TextAfterTransfer() += static_cast<xfer::XmodemProtocol&>(engine).TextBehindData.Text();
  };
  return l;
}

std::unique_ptr<xfer::Protocol> MakeXmodem(xfer::TransferPort& line) {
  return xfer::XmodemProtocol::Create(line, false, false);
}

std::unique_ptr<xfer::Protocol> MakeYmodemG(xfer::TransferPort& line) {
  return xfer::YmodemProtocol::Create(line, true, true);
}

std::unique_ptr<xfer::Protocol> MakeAscii(xfer::TransferPort& line) { return xfer::AsciiProtocol::Create(line); }

}  // namespace

void AsciiUpload(std::string_view mask) { RunLauncher(Sending("ASCII", mask), MakeAscii); }

void YmodemGUpload(std::string_view mask) {
  XonXoffAsData data(TransferSerialPort());
  RunLauncher(Sending("YModem-G", mask), MakeYmodemG);
}

void XmodemUpload(std::string_view mask) {
  XonXoffAsData data(TransferSerialPort());
  RunLauncher(Sending("XModem", mask), MakeXmodem);
}

void XmodemDownload(std::string_view name) {
  XonXoffAsData data(TransferSerialPort());
  Launch l = Receiving("XModem");
  l.ReceiveName = std::string(name);
  RunLauncher(l, MakeXmodem);
}

void YmodemGDownload() {
  XonXoffAsData data(TransferSerialPort());
  RunLauncher(Receiving("YModem-G"), MakeYmodemG);
}

void AsciiSendQuiet(std::string_view name) {
  Launch l = Sending("ASCII", name);
  l.Progress = false;
  l.Report = false;
  RunLauncher(l, MakeAscii);
}

}  // namespace term
