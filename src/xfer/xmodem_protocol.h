// Xmodem: one file per transfer in numbered blocks of 128 or 1024 bytes, protected by an
// 8-bit checksum or CRC-16, acknowledged block by block, or streamed without replies (the
// G variant). The sender and the receiver are polled state machines; the Ymodem engine
// derives from this one and drives both of them file by file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "xfer/protocol.h"
#include "xfer/trailing_text.h"

namespace xfer {

inline constexpr std::uint8_t kSoh = 0x01;
inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEot = 0x04;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kBs = 0x08;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kCan = 0x18;

// Room for a 1024-byte block after its start character: number, complement, data, CRC.
inline constexpr std::size_t kXmodemBufferSize = 1029;

// What the sender waits for (kAwait...) or does next.
enum class XSend : std::uint8_t {
  kOpenFile,
  kAwaitHandshake,  // 'C', NAK or 'G' from the receiver
  kReadBlock,
  kAwaitRoom,  // room in the transmit buffer for the block
  kSendBlock,
  kAwaitDrain,       // the block out of the transmit buffer
  kAwaitBlockReply,  // ACK, NAK or CAN (while streaming: only a CAN)
  kAwaitLastDrain,   // the last block out of the transmit buffer
  kSendFirstEot,
  kSendEot,
  kAwaitEotReply,  // ACK, NAK or CAN after EOT
  kFinish,
  kFinished,
};

// What the receiver waits for (kAwait...) or does next.
enum class XReceive : std::uint8_t {
  kOpenFile,
  kAwaitSender,      // any byte after the last reply ('C', NAK, 'G' or ACK); the reply again on time-out
  kAwaitBlockStart,  // SOH, STX, EOT or CAN
  kAwaitBlockRest,   // the rest of the block
  kCheckBlock,
  kRefuseFile,
  kFinish,
  kFinished,
};

class XmodemProtocol : public Protocol {
 public:
  XmodemProtocol(TransferPort& port, bool use_1k, bool streaming, std::uint16_t options = 0);
  ~XmodemProtocol() override;

  // The engine, or nullptr when its buffers cannot be had (code 8 reported).
  static std::unique_ptr<XmodemProtocol> Create(TransferPort& port, bool use_1k, bool streaming,
                                                std::uint16_t options = 0);

  void PrepareTransmit() override;
  StepResult TransmitStep() override;
  void PrepareReceive() override;
  StepResult ReceiveStep() override;
  void UpdateBlockCheck(std::uint8_t byte) override;
  void SendBlockCheck() override;
  bool VerifyBlockCheck() override;
  void SendCancel() override;
  std::uint8_t FirstBlockNumber() override;
  char HandshakeChar() override;
  bool ProcessHandshake() override;
  bool ProcessBlockReply() override;
  void TransmitBlock(std::uint8_t* block, std::uint16_t size, std::uint8_t block_type) override;
  void TransmitEot(bool first) override;
  void SendReply(char c) override;
  void ReceiveBlock(std::uint8_t* block, std::uint16_t& size, char& reply) override;

  // --- fields ---
  std::uint8_t StartChar = kSoh;
  bool Use1K = false;
  std::uint8_t BlockWait = 91;
  std::uint8_t MaxBlockErrors = 5;
  std::uint8_t FirstBlockNum = 1;
  bool GMode = false;
  bool FirstBlockPending = false;
  std::uint16_t EotWait = 182;
  char ReplyChar = 0;
  std::uint8_t EotNaks = 0;
  std::uint8_t EotCount = 0;
  std::uint8_t CanCount = 0;
  TickTimer ReplyTimer;
  bool LastBlockRead = false;
  std::unique_ptr<std::uint8_t[]> DataBuffer;
  std::uint16_t BlockOffset = 1;
  std::uint16_t Collected = 0;
  std::uint8_t RxOverhead = 4;
  std::uint16_t BlockBytes = 0;
  XSend TxState = XSend::kOpenFile;
  XReceive RxState = XReceive::kOpenFile;
  // The BBS's next lines, for the terminal: the text that ended the data dropped after a
  // cancel, or that came while a further header was awaited.
  TrailingText TextBehindData;
  // Received bytes since the last start character that were none.
  std::uint32_t JunkBytes = 0;
  // The receiver asked with 'C' or NAK: it answers every block, streamed or not.
  bool ReceiverAcks = false;
  // Streaming to such a receiver: the ACKs its blocks still owe. They come before the
  // answer to the EOT and must not be taken for it.
  std::uint32_t AcksOwed = 0;

 protected:
  // The two state machines as plain operations: the Ymodem engine calls them directly.
  StepResult XmodemTransmitStep();
  StepResult XmodemReceiveStep();
  void XmodemPrepareReceive();
  // Starts the next wait for the receiver's start character; false once the tries ran out
  // (2923 reported).
  bool NextHandshakeTry();
  enum class Handshake : std::uint8_t { kPending, kTaken, kGaveUp };
  // The receiver's start character, waited for again after noise or a time-out; kGaveUp
  // when it cancelled or the tries ran out.
  Handshake AwaitHandshake();
  // The transmit buffer has emptied, or its wait ran out.
  bool TransmitDrained() { return Port->OutBuffUsed() <= 1 || TimerExpired(ReplyTimer); }
  // Counts an error of the block (or header) being waited for: true when the block's errors
  // are exceeded.
  bool CountBlockError() {
    ++BlockErrors;
    ++TotalErrors;
    return BlockErrors > MaxBlockErrors;
  }
  // Reads received bytes up to a start character: SOH, STX, EOT or CAN, or 0 for none
  // among the next kScanPerStep; JunkBytes counts the others since the last start.
  std::uint8_t ScanForStartChar();
  // A CAN received while a block is awaited: true at the third in a row, when the cancel
  // has been answered.
  bool SenderCancelled();
  // True when the far side has sent nothing but noise for too long (cancelled, 2923).
  bool TooMuchJunk();
  // Stores the waiting bytes of the block being collected into `buffer`; true when
  // the block is complete.
  bool CollectBytes(std::uint8_t* buffer, bool restart_timer);
  // Checks the collected block in `buffer` and sends its answer; the block's code (0: good).
  std::uint16_t CheckAndAnswer(std::uint8_t* buffer, std::uint16_t& size);
  void SetBlockSize(bool use_1k);
  void PeriodicStatus();
  // The engine's end: its code to the port (where the front-end reads it), the last status,
  // and the port's codes reported whole again.
  void EndTransfer() {
    Port->GotError(code_);
    ShowLastStatus();
    Port->SetStripErrorClass(false);
  }
  // Queues one byte for sending: 0, or the port's code when there was no room.
  std::uint16_t PutByte(std::uint8_t c);
  // Sends the block at `block` + BlockOffset - 1 (or cancels once its errors are exceeded);
  // 0, or the code that stops the send.
  std::uint16_t BlockSent(const std::uint8_t* block);
  // Keeps `code` as the transfer's code the way the port stores it while a transfer runs,
  // without its error class.
  void SetCode(std::uint16_t code) { code_ = comm::BaseCode(code); }
  // The transfer's code so far (0: nothing failed yet): what one step leaves for the next,
  // and what the engine hands the port at its end.
  std::uint16_t code_ = 0;
  // The line speed the time-outs divide by: never 0.
  std::uint16_t SafeCharsPerSec() const;

 private:
  bool EotReplyReading();
  // The two bytes of CRC-16 or the checksum byte; the port's code for the last of them.
  std::uint16_t PutBlockCheck();
  // Reads one waiting reply while streaming (a CAN ends the send; see StreamBlockLost).
  void TakeStreamReply();
  // A streamed block the receiver did not take: it is never sent again, so the send ends
  // as one whose block failed too often (cancel sequence, 9920).
  void StreamBlockLost();
  void DeliveredBlock();
  // Counts a receive error: false when the block's errors are exceeded (2923 reported).
  bool RetryLeft();
  // The sender's EOT stands: it is acknowledged and the file is complete.
  void AcceptEot();
  // The sender's states, one function each.
  void TxOpenFile();
  void TxAwaitHandshake();
  void TxReadBlock();
  void TxAwaitRoom();
  void TxSendBlock();
  void TxAwaitDrain();
  void TxAwaitBlockReply();
  void TxAwaitLastDrain();
  void TxSendFirstEot();
  void TxSendEot();
  void TxAwaitEotReply();
  void TxFinish();
  // The receiver's states, one function each.
  void RxOpenFile();
  void RxAwaitSender();
  void RxAwaitBlockStart();
  void RxBlockStartTimedOut();
  void RxAwaitBlockRest();
  void RxCheckBlock();
  void RxRefuseFile();
  void RxFinish();
  // This step leaves the status line to the next one (a bad block was answered).
  bool hold_status_ = false;
};

}  // namespace xfer
