// The Zmodem engine: the transfer state and the framing that both directions share, and
// the receiver and the sender that work on them (one of them per transfer).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "xfer/protocol.h"
#include "xfer/trailing_text.h"
#include "xfer/zmodem_framing.h"
#include "xfer/zmodem_receiver.h"
#include "xfer/zmodem_sender.h"

namespace xfer {

class ZmodemProtocol : public Protocol {
 public:
  static constexpr std::uint16_t kMinTxBuffer = 2048 + 30;
  static constexpr std::size_t kDataBufferSize = ZmodemFraming::kDataBufferSize;

  // nullptr with CommError set (19936: transmit buffer too small; 8: no memory).
  static std::unique_ptr<ZmodemProtocol> Make(TransferPort& port);
  ~ZmodemProtocol() override;

  void SetCrashRecovery(bool on) { CrashRecovery = on; }
  // The receive starts on the sender's ZRQINIT (the terminal saw it): the first invitation
  // goes out at once.
  void SetSenderWaiting(bool on) { receiver_.SetSenderWaiting(on); }
  // Where the downloads this engine leaves incomplete are noted; crash recovery continues
  // only those (no record: nothing is ever continued).
  void SetPartialRecord(std::string path) { receiver_.SetPartialRecord(std::move(path)); }

  // --- virtual operations ---
  void PrepareTransmit() override;
  StepResult TransmitStep() override;
  void PrepareReceive() override;
  StepResult ReceiveStep() override;
  void UpdateBlockCheck(std::uint8_t byte) override;
  void SendBlockCheck() override;
  bool VerifyBlockCheck() override;
  void SendCancel() override;
  std::uint16_t OpenForWriting() override;
  std::uint16_t CloseWriting() override;
  void Cancel() override;
  virtual void BuildFileInfo();

  // Takes the ZFILE subpacket in DataBuffer (name, size, date).
  void ParseFileInfo();

  // A received name made safe to create inside the download directory.
  static std::string SafeReceivedName(std::string_view offered);

  // --- fields ---
  ZmodemFraming Framing;
  std::uint8_t FileManagement = zm::kZmNew;
  bool CrashRecovery = false;
  std::uint16_t FinWait = 364;
  // The cancel sequence has gone out (the receiver then discards the data in flight).
  bool CancelSent = false;
  // The text that ended the discarded stream (the BBS's next lines), for the terminal.
  TrailingText TextAfterCancel;

 protected:
  explicit ZmodemProtocol(TransferPort& port);

 private:
  friend class ZmodemReceiver;
  friend class ZmodemSender;
  void RestartWait() {
    StartTimer(reply_timer_, HandshakeWait);
    Framing.ResetJunkCount();
  }
  // The header wait of a step: what the search found, or that the reply timer ran out
  // (with bytes_can_time_out, also while bytes keep coming without a header).
  void AwaitHeader(bool bytes_can_time_out);
  // The subpacket reader, with its errors counted.
  SubpacketResult ReadSubpacket();
  // Sends the prepared subpacket and counts its data as sent.
  void SendSubpacket();
  // What this step's header wait brought: the header's type, zm::kBadHeader or
  // zm::kNoHeader (timed out or flooded); nothing while it goes on.
  std::optional<std::uint16_t> HeaderOutcome() const;
  bool HeaderArrived() const { return header_ == HeaderResult::kReceived; }
  bool HeaderIs(std::uint8_t type) const { return HeaderArrived() && Framing.RxType == type; }
  bool HeaderStillPending() const { return header_ == HeaderResult::kPending && !reply_timed_out_; }
  bool HeaderFailed() const { return header_ == HeaderResult::kBadCheck || reply_timed_out_; }
  // The code of a failed header wait, for a side that gives up on it.
  std::uint16_t HeaderFailure() const {
    return reply_timed_out_ ? comm::kErrTimeout : comm::Warning(comm::kErrBadCheck);
  }
  // What both sides share beyond the transfer state: the header wait of this step and the
  // reply timer.
  HeaderResult header_ = HeaderResult::kPending;
  bool reply_timed_out_ = false;
  TickTimer reply_timer_;
  ZmodemReceiver receiver_;
  ZmodemSender sender_;
};

}  // namespace xfer
