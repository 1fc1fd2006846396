// The Zmodem engine: framing shared by both directions (block checks, escaping, hex and
// binary headers, data subpackets, resumable readers that take one received character at
// a time), the receiver's step machine with its file management, and the sender's step
// machine with adaptive subpacket size, windows and file CRC answers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "xfer/partial_record.h"
#include "xfer/protocol.h"
#include "xfer/trailing_text.h"
#include "xfer/zmodem_framing.h"

namespace xfer {

// What the sender waits for (kAwait...) or does next.
enum class ZSend : std::uint8_t {
  kStart,
  kAwaitInvitation,  // ZRINIT
  kNextFile,
  kOfferFile,
  kAwaitPosition,  // ZRPOS, ZSKIP or ZCRC after the offer
  kStartData,
  kReadNextBlock,
  kAwaitRoom,  // room for the subpacket, while watching for headers
  kSendEof,
  kAwaitAck,                  // ZACK of a window
  kAwaitDrainBeforeEofReply,  // the ZEOF out of the transmit buffer
  kAwaitEofReply,             // ZRINIT or ZSKIP after ZEOF
  kSendFin,
  kAwaitFin,  // the receiver's ZFIN
  kAbandon,
  kFinish,
  kFinished,
};

// What the receiver waits for (kAwait...) or does next.
enum class ZReceive : std::uint8_t {
  kInvite,
  kAwaitInvitationPause,
  kAwaitOffer,      // ZFILE, ZSINIT, ZFIN, ...
  kAwaitFileInfo,   // the ZFILE subpacket
  kAwaitAttention,  // the ZSINIT subpacket
  kTakeAttention,
  kAskPosition,  // ZRPOS
  kOpenFile,
  kAwaitDataHeader,  // ZDATA or ZEOF
  kAwaitData,        // data subpackets
  kAwaitEof,         // ZEOF after a ZCRCE
  kCheckEof,
  kSendFin,
  kAwaitOverAndOut,
  kAbandon,
  kAwaitDrain,  // the cancel on its way, the sender's stream in flight taken off
  kFinish,
  kFinished,
};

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
  void SetSenderWaiting(bool on) { StartsWithSenderWaiting = on; }
  // Where the downloads this engine leaves incomplete are noted; crash recovery continues
  // only those (no record: nothing is ever continued).
  void SetPartialRecord(std::string path) { Partials = PartialRecord(std::move(path)); }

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
  void ProcessZrinit();

  // A received name made safe to create inside the download directory.
  static std::string SafeReceivedName(std::string_view offered);

  // --- fields ---
  ZmodemFraming Framing;
  std::uint8_t FileConversion = 0;
  std::uint8_t FileManagement = zm::kZmNew;
  bool CrashRecovery = false;
  bool StartsWithSenderWaiting = false;
  // The sender has just shown that it waits for the invitation (its ZRQINIT, or the ZEOF
  // of the file before): the pause before ZRINIT is skipped.
  bool SenderWaiting = false;
  PartialRecord Partials;
  // The offered name of the file being received (PathName may be a '$' variant of it).
  std::string OfferedName;
  std::uint16_t FinWait = 364;
  std::uint8_t FinRetries = 3;
  // The wait for the sender's "OO" ended on the BBS's text: what follows it stays on the
  // line for the terminal.
  bool TextFollowsFin = false;
  // After the receiver has sent the cancel sequence, the sender's data already on its way
  // keeps coming until the sender has read it; those bytes are discarded until the line has
  // been quiet this long, but no longer than the second limit, so that the terminal does
  // not show them.
  bool CancelSent = false;
  DiscardTimes CancelDiscard;
  bool EscReleased = false;
  TickTimer CancelQuietTimer;
  TickTimer CancelDiscardTimer;
  // The text that ended the discarded stream (the BBS's next lines), for the terminal.
  TrailingText TextAfterCancel;
  bool BlockReduced = false;
  std::uint16_t GoodSinceReduced = 0;
  ZSend TxState = ZSend::kStart;
  ZReceive RxState = ZReceive::kInvite;
  HeaderResult Header = HeaderResult::kPending;  // of this step's header wait
  bool ReplyTimedOut = false;
  TickTimer ReplyTimer;
  bool LastBlock = false;
  std::uint8_t ReplyType = zm::ZRINIT;
  bool AnyFileSent = false;
  std::uint16_t SavedError = 0;
  std::uint8_t OCount = 0;
  bool FirstRpos = false;
  std::uint16_t DataFailures = 0;  // since data were last stored
  std::uint32_t WindowBytes = 0;
  bool TimingStarted = false;
  std::uint16_t RxBufLen = 0;

 protected:
  explicit ZmodemProtocol(TransferPort& port);

 private:
  // False when the write failed (the cancel has been sent and its code kept).
  bool StoreReceivedData();
  void RestartWait() {
    StartTimer(ReplyTimer, HandshakeWait);
    Framing.HeaderJunk = 0;
  }
  // Counts an unexpected header during a file: true when the limit (20) is passed and the
  // transfer has been cancelled with 9920.
  bool CountUnexpected();
  // An unexpected header during a file, counted: the attention string and a ZRPOS.
  void UnexpectedDuringFile();
  // A failed header during a file: a ZRPOS, until HandshakeRetry is passed (9934).
  void FailedHeaderDuringFile();
  // Counts a failed try before a file: false when HandshakeRetry is used up (19934).
  bool RetryLeft();
  // A subpacket follows the header just taken.
  void ExpectSubpacket(ZReceive next);
  // The ZFILE or ZSINIT subpacket; `then` follows it.
  void AwaitOfferSubpacket(ZReceive then);
  // A header during a file's data that the state itself does not take: a cancel, a new
  // position (counted as an error with count_reposition) or anything else, answered ZNAK.
  void TxOtherDataHeader(bool count_reposition);
  // The sender's states, one function each.
  void TxStart();
  void TxAwaitInvitation();
  void TxNextFile();
  void TxOfferFile();
  void TxAwaitPosition();
  void TxStartData();
  void TxReadNextBlock();
  void TxAwaitRoom();
  void TxSendEof();
  void TxAwaitAck();
  void TxAwaitDrainBeforeEofReply();
  void TxAwaitEofReply();
  void TxSendFin();
  void TxAwaitFin();
  void TxAbandon();
  void TxFinish();
  void TxFinished();
  // The receiver's states, one function each.
  void RxInvite();
  void RxAwaitInvitationPause();
  void RxAwaitOffer();
  void RxAwaitFileInfo();
  void RxAwaitAttention();
  void RxTakeAttention();
  void RxAskPosition();
  void RxOpenFile();
  void RxAwaitDataHeader();
  void RxAwaitData();
  void RxAwaitEof();
  void RxCheckEof();
  void RxSendFin();
  void RxAwaitOverAndOut();
  void RxAbandon();
  void RxAwaitDrain();
  void RxFinish();
  void RxFinished();
  // The header wait of a step: what the search found, or that the reply timer ran out
  // (with bytes_can_time_out, also while bytes keep coming without a header).
  void AwaitHeader(bool bytes_can_time_out);
  // The subpacket reader, with its errors counted.
  SubpacketResult ReadSubpacket();
  // Sends the prepared subpacket and counts its data as sent.
  void SendSubpacket();
  bool HeaderArrived() const { return Header == HeaderResult::kReceived; }
  bool HeaderIs(std::uint8_t type) const { return HeaderArrived() && Framing.RxType == type; }
  bool HeaderStillPending() const { return Header == HeaderResult::kPending && !ReplyTimedOut; }
  bool HeaderFailed() const { return Header == HeaderResult::kBadCheck || ReplyTimedOut; }
  void Reposition();
  void FinishReceivedFile();
  // Takes waiting bytes off the line after a cancel; true while that goes on.
  bool DiscardInFlight();
  // Continues the interrupted download of this offer when the record lists it and its
  // file is as it was left; false (nothing opened) otherwise.
  bool ResumeListedPartial();
  // Notes the file just closed as an interrupted download.
  void RecordPartial();
  bool stopped_ = false;  // receiver: a fatal error already sent the cancel sequence
};

}  // namespace xfer
