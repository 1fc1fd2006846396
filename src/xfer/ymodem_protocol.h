// Ymodem batch transfers, and Ymodem-G (streaming): for each file a header block 0 with
// the name, size and date, then the file's data through the Xmodem state machines with
// 1024-byte blocks; an empty header ends the batch. The receiver cuts a file that arrived
// with its last block padded back to the announced size and gives it the announced date.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "xfer/xmodem_protocol.h"

namespace xfer {

// What a received header block says (the reading is shared with the fuzz target).
struct YmodemHeader {
  std::string Name;        // upper case, '\' separators, cut to 79
  std::int32_t Size = 0;   // 0: none or not a number
  std::uint32_t Date = 0;  // seconds since 1970, 0: none
  bool BadDate = false;    // a date field that is not an octal number
};
// Reads the fields of a header's data bytes; every scan stops at `length`.
YmodemHeader ReadYmodemHeader(const std::uint8_t* data, std::size_t length);
// The name a received file is stored under, always inside `dest_dir`: the directory the
// remote gave is dropped, control characters become '_', and a name that is empty, "."
// or ".." becomes NONAME.
std::string SafeReceiveName(std::string_view dest_dir, std::string_view remote_name);

// What the batch sender waits for (kAwait...) or does next; a file's data go through the
// Xmodem sender.
enum class YSend : std::uint8_t {
  kStartHandshake,
  kAwaitHandshake,  // 'C', NAK or 'G' for the next header
  kNextFile,
  kSendHeader,
  kAwaitHeaderDrain,  // the header out of the transmit buffer
  kAwaitHeaderReply,  // ACK (while streaming: the receiver's start for the data)
  kStartData,
  kSendFile,  // the Xmodem sender's steps
  kSendEnd,   // the closing header, unless the batch was cancelled
  kAwaitEndDrain,
  kAwaitEndReply,
  kFinished,
};

// What the batch receiver waits for (kAwait...) or does next; a file's data go through the
// Xmodem receiver.
enum class YReceive : std::uint8_t {
  kPrepareHeader,
  kAwaitInvitationPause,  // a moment before asking for the header
  kAwaitSender,           // any byte after the invitation; the invitation again on time-out
  kAwaitHeaderStart,      // SOH, STX, EOT or CAN
  kAwaitHeaderRest,       // the rest of the header block
  kCheckHeader,
  kPrepareFile,
  kReceiveFile,  // the Xmodem receiver's steps
  kFinish,
  kFinished,
};

class YmodemProtocol : public XmodemProtocol {
 public:
  YmodemProtocol(TransferPort& port, bool use_1k, bool streaming, std::uint16_t options = 0);
  ~YmodemProtocol() override;
  static std::unique_ptr<YmodemProtocol> Create(TransferPort& port, bool use_1k, bool streaming,
                                                std::uint16_t options = 0);

  void PrepareTransmit() override;
  StepResult TransmitStep() override;
  void PrepareReceive() override;
  StepResult ReceiveStep() override;
  std::uint8_t FirstBlockNumber() override;

  // --- fields ---
  YSend BatchTxState = YSend::kStartHandshake;
  YReceive BatchRxState = YReceive::kPrepareHeader;
  std::string NextName;
  std::int32_t AnnouncedSize = 0;
  bool HeaderSent = false;
  std::unique_ptr<std::uint8_t[]> HeaderBuffer;
  std::uint32_t ReceivedDate = 0;
  // Files that arrived whole in this batch (a batch that times out before the first one
  // is a failure, not an empty success).
  int FilesReceived = 0;
  // The sender has just had its file's EOT acknowledged and waits for the next header's
  // start character: the pause before it is skipped.
  bool SenderWaiting = false;

 private:
  void BuildHeader();
  void ReadHeader();
  void PostProcess();
  void ExhaustedBeforeAnyFile();
  void HeaderNeverAcknowledged();
  // The receiver's retries ran out while it waited for a header.
  void NoFurtherHeader();
  // Counts a failed wait for a header: false when the errors are exceeded (NoFurtherHeader).
  bool HeaderRetryLeft();
  // The batch sender's states, one function each.
  void BatchTxStartHandshake();
  void BatchTxAwaitHandshake();
  void BatchTxNextFile();
  void BatchTxSendHeader();
  void BatchTxAwaitHeaderDrain();
  void BatchTxAwaitHeaderReply();
  void BatchTxStartData();
  StepResult BatchTxSendFile();
  void BatchTxSendEnd();
  void BatchTxAwaitEndDrain();
  void BatchTxAwaitEndReply();
  // The batch receiver's states, one function each.
  void BatchRxPrepareHeader();
  void BatchRxAwaitInvitationPause();
  void BatchRxAwaitSender();
  void BatchRxAwaitHeaderStart();
  void BatchRxAwaitHeaderRest();
  void BatchRxCheckHeader();
  void BatchRxPrepareFile();
  StepResult BatchRxReceiveFile();
  void BatchRxFinish();
};

}  // namespace xfer
