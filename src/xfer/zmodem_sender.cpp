// The Zmodem sender: the invitation exchange, file offers, streamed data with repositioning
// and acknowledged windows, end of file and end of batch.
#include "xfer/zmodem_sender.h"

#include <algorithm>
#include <optional>

#include "comm/upper_case.h"
#include "xfer/zmodem_protocol.h"

namespace xfer {

using namespace zm;

namespace {

// More failed replies than this during a file's data or after its ZEOF abandon it.
constexpr std::uint16_t kReplyFailureLimit = 20;

}  // namespace

// What a wait's row asks for once its header has come. The rows pair a header with one of these
// and a next state, and Act carries it out. Several actions set state_ themselves, which overrides
// the state the row named.
enum class ZmodemSender::OnHeader : std::uint8_t {
  kNothing,
  kTakeInvitation,
  kAnswerChallenge,
  kRefuseHex,
  kRetryInvitation,
  kStartAtPosition,
  kSkipFile,
  kSendFileCrc,
  kRetryOffer,
  kCancelled,
  kRepositionCounted,
  kReposition,
  kRefuse,
  kNoRoom,
  kCountAckFailure,
  kFileSent,
  kRetryEof,
  kOverAndOut,
};

ZmodemSender::ZmodemSender(ZmodemProtocol& engine) : engine_(engine), framing_(engine.Framing) {}

// Starts a send from a clean state. timing_started_ stays false until NextFile starts the transfer
// timer, so that Step does not read elapsed ticks from a timer not yet running for this batch.
void ZmodemSender::Prepare() {
  engine_.BeginTransmit();
  framing_.StartHeader();
  engine_.ResetCounters();
  engine_.ShowFirstStatus();
  StartTimer(engine_.StatusTimer, engine_.StatusInterval);
  engine_.ForceStatus = false;
  timing_started_ = false;
  state_ = ZSend::kStart;
  any_file_sent_ = false;
  code_ = 0;
}

// Takes the receiver's terms from its ZRINIT, which hold for the files that follow: how much it
// can buffer, whether it checks CRC-32, and whether control characters must be escaped.
void ZmodemSender::ProcessZrinit() {
  // The buffer size comes low byte first: bytes 0x00 and 0x04 give 1024. Zero means no window, and
  // ReadNextBlock then streams without stopping for a ZACK.
  rx_buf_len_ = static_cast<std::uint16_t>(framing_.RxHeader[0] | framing_.RxHeader[1] << 8);
  framing_.Crc32Allowed = (framing_.RxHeader[3] & kCanFc32) != 0;
  engine_.CheckType = framing_.Crc32Allowed ? 4 : 3;
  framing_.EscapeControls = (framing_.RxHeader[3] & kEscCtl) != 0;
}

// Goes back (or forward) to the position the receiver asks for in its ZRPOS. It only sets the
// counters and the block length; the rows that lead here go on to kStartData, which sends the new
// ZDATA from FilePos.
void ZmodemSender::Reposition() {
  // A position beyond the end of the file is taken as the end: the receiver has it all.
  std::int64_t pos = std::min<std::int64_t>(ZmodemFraming::HeaderPos(framing_.RxHeader), engine_.FileSize);
  engine_.FilePos = pos;
  engine_.BytesTransferred = static_cast<std::int32_t>(pos);
  engine_.BytesRemaining = engine_.FileSize - engine_.BytesTransferred;
  // Smaller blocks lose less to a noisy line. Repeated repositions take 1024 to 512 and then 256,
  // where the halving stops.
  if (engine_.BlockLen > 256) engine_.BlockLen = static_cast<std::uint16_t>(engine_.BlockLen / 2);
  block_reduced_ = true;
  // The count starts over with each reposition, so the full block length comes back only after a
  // run of blocks with no new trouble.
  good_since_reduced_ = 0;
  // This runs before StartData queues the new ZDATA, so it touches only output that belongs to the
  // old position.
  engine_.Port->FlushOutBuffer();
}

// Applies the row that fits this step's header outcome, changing state_ and calling Act. AwaitRoom
// needs the result, to know whether it may go on to its own work.
bool ZmodemSender::TakeHeader(std::span<const Row> rows) {
  return zm::ApplyHeaderRow(rows, engine_.HeaderOutcome(), state_, [this](OnHeader a) { Act(a); });
}

// Counts a failure and tells whether another try is allowed. The count goes up before it is
// compared, so a limit of 20 lets the 20th failure through and abandons on the 21st. On false,
// code_ and state_ are already set and the caller must send nothing more.
bool ZmodemSender::TryLeft(std::uint16_t limit, std::uint16_t code) {
  ++engine_.BlockErrors;
  ++engine_.TotalErrors;
  if (engine_.BlockErrors <= limit) return true;
  code_ = code;
  state_ = ZSend::kAbandon;
  return false;
}

void ZmodemSender::Act(OnHeader action) {
  switch (action) {
    case OnHeader::kNothing: break;
    case OnHeader::kTakeInvitation: ProcessZrinit(); break;
    // The receiver proves the sender is a real one by having its four header bytes returned
    // unchanged in a ZACK.
    case OnHeader::kAnswerChallenge:
      std::copy(std::begin(framing_.RxHeader), std::end(framing_.RxHeader), framing_.TxHeader);
      framing_.SendHexHeader(ZACK);
      break;
    case OnHeader::kRefuseHex: framing_.SendHexHeader(ZNAK); break;
    case OnHeader::kRetryInvitation:
      // When the tries are used up, TryLeft has put kAbandon over the row's kAwaitInvitation, and
      // no further ZRQINIT goes out.
      if (TryLeft(engine_.HandshakeRetry, comm::kErrZmodemRetries)) {
        framing_.SetTxPos(0);
        framing_.SendHexHeader(ZRQINIT);
        StartTimer(engine_.reply_timer_, engine_.HandshakeWait);
      }
      break;
    case OnHeader::kStartAtPosition: {
      // A position past the end is taken as the end, so BytesRemaining cannot go negative through
      // a receiver that claims more than the file holds.
      const std::int64_t pos = std::min<std::int64_t>(ZmodemFraming::HeaderPos(framing_.RxHeader), engine_.FileSize);
      engine_.FilePos = pos;
      engine_.BytesTransferred = static_cast<std::int32_t>(pos);
      // Only the first ZRPOS of a file sets this; Reposition leaves it alone, so it keeps the
      // point where the transfer began, also for a resumed file.
      engine_.InitialFilePos = engine_.BytesTransferred;
      engine_.BytesRemaining = engine_.FileSize - engine_.BytesTransferred;
      break;
    }
    case OnHeader::kSkipFile:
      engine_.ShowStatusWith(comm::kStatusFileSkipped);
      engine_.CloseReading();
      engine_.LogFileHook(engine_, kLogSendSkipped);
      break;
    // The receiver asks for the file's CRC before it decides on the offer. The answer travels in
    // the header's position field, and the state remains kAwaitPosition because its ZRPOS or ZSKIP
    // is still to come.
    case OnHeader::kSendFileCrc: {
      framing_.UseCrc32 = framing_.Crc32Allowed;  // the check of this side's binary frames
      const FileCheck check = engine_.FileCrc32(engine_.PathName, 0);
      if (check.Code == 0) {
        framing_.SetTxPos(check.Crc);
        framing_.SendHexHeader(ZCRC);
      } else {
        code_ = check.Code;
        state_ = ZSend::kAbandon;
      }
      break;
    }
    // The row leads back to kOfferFile, which sends the whole ZFILE again. BlockErrors is cleared
    // in NextFile and not in OfferFile, so the tries add up over the repeated offers.
    case OnHeader::kRetryOffer: TryLeft(engine_.HandshakeRetry, comm::kErrTimeout); break;
    case OnHeader::kCancelled: code_ = comm::kErrCancelled; break;
    case OnHeader::kRepositionCounted:
      ++engine_.TotalErrors;
      Reposition();
      break;
    case OnHeader::kReposition: Reposition(); break;
    case OnHeader::kRefuse: framing_.SendBinaryHeader(ZNAK); break;
    case OnHeader::kNoRoom: code_ = comm::kErrBufferFull; break;
    case OnHeader::kCountAckFailure:
      // Uses TotalErrors because StartData and ReadNextBlock clear BlockErrors, and a failed wait
      // for a ZACK leads straight to StartData: a count kept there would never reach the limit.
      if (++engine_.TotalErrors > kReplyFailureLimit) {
        code_ = engine_.HeaderFailure();
        state_ = ZSend::kAbandon;
      }
      break;
    case OnHeader::kFileSent:
      engine_.CloseReading();
      engine_.LogFileHook(engine_, kLogSendOk);
      break;
    // SendEof leaves BlockErrors alone, so each unanswered ZEOF counts towards the limit;
    // AwaitRoom cleared it when the last block went out.
    case OnHeader::kRetryEof: TryLeft(kReplyFailureLimit, engine_.HeaderFailure()); break;
    case OnHeader::kOverAndOut:
      engine_.Port->PutChar('O');
      engine_.Port->PutChar('O');
      engine_.Port->DrainTx(18);
      break;
  }
}

void ZmodemSender::Start() {
  framing_.ResetCancelCount();
  // A remote shell starts its receiver on "rz".
  std::fill(std::begin(framing_.AttnString), std::end(framing_.AttnString), 0);
  framing_.AttnString[0] = 'r';
  framing_.AttnString[1] = 'z';
  framing_.AttnString[2] = '\r';
  framing_.SendAttention();
  // Cleared once sent, so that "rz" does not stay behind as the attention string.
  std::fill(std::begin(framing_.AttnString), std::end(framing_.AttnString), 0);
  framing_.SetTxPos(0);
  framing_.SendHexHeader(ZRQINIT);
  StartTimer(engine_.reply_timer_, engine_.HandshakeWait);
  framing_.StartHeader();
  state_ = ZSend::kAwaitInvitation;
}

void ZmodemSender::AwaitInvitation() {
  static constexpr Row kRows[] = {
      {ZRINIT, OnHeader::kTakeInvitation, ZSend::kNextFile},
      {ZCHALLENGE, OnHeader::kAnswerChallenge, ZSend::kAwaitInvitation},
      {ZRQINIT, OnHeader::kNothing, ZSend::kAwaitInvitation},  // our own, echoed
      {kFailedHeader, OnHeader::kRetryInvitation, ZSend::kAwaitInvitation},
      {kAnyHeader, OnHeader::kRefuseHex, ZSend::kAwaitInvitation},
  };
  TakeHeader(kRows);
}

// Opens the next file of the batch and prepares its offer, or moves on to the ZFIN when there is
// none. A file that cannot be opened ends the whole batch, not just its own turn.
void ZmodemSender::NextFile() {
  std::string name;
  if (!engine_.NextFile(name).Found) {
    state_ = ZSend::kSendFin;
    return;
  }
  any_file_sent_ = true;
  // Keeps at most 79 characters of the name; this cut, upper-case form is also the path that is
  // opened.
  engine_.PathName = comm::UpperCase(name).substr(0, 79);
  engine_.LogFileHook(engine_, kLogSendStart);
  if (const std::uint16_t code = engine_.OpenForReading()) {
    engine_.SendCancel();
    code_ = code;
    engine_.LogFileHook(engine_, kLogSendFail);
    // Skips kAbandon, since the cancel and the log entry have been dealt with here and no file is
    // open.
    state_ = ZSend::kFinish;
    return;
  }
  // A timer of zero length is used to measure: Step reads its elapsed ticks and does not wait for
  // it to expire.
  StartTimer(engine_.TransferTimer, 0);
  timing_started_ = true;
  // The position fills all four header bytes, so the management and resume options must be written
  // after it.
  framing_.SetTxPos(0);
  framing_.TxHeader[2] = engine_.FileManagement;
  if (engine_.CrashRecovery) framing_.TxHeader[3] = kZcResume;
  engine_.BuildFileInfo();
  engine_.ForceStatus = true;
  engine_.BlockErrors = 0;
  engine_.BlockLen = 1024;
  block_reduced_ = false;
  state_ = ZSend::kOfferFile;
}

// Sends the ZFILE header and its file information, ended with kCrcW because the sender now stops
// for an answer. The encoding is done anew for each retry.
void ZmodemSender::OfferFile() {
  framing_.SendBinaryHeader(ZFILE);
  framing_.FrameEnd = SubpacketEnd::kCrcW;
  framing_.BuildDataSubpacket(framing_.DataBuffer.get(), framing_.DataCount());
  engine_.SendSubpacket();
  // Nothing counts as transferred until the receiver's ZRPOS says where the data starts.
  engine_.BytesTransferred = 0;
  engine_.BytesRemaining = 0;
  StartTimer(engine_.reply_timer_, engine_.HandshakeWait);
  framing_.StartHeader();
  state_ = ZSend::kAwaitPosition;
}

void ZmodemSender::AwaitPosition() {
  static constexpr Row kRows[] = {
      {ZRPOS, OnHeader::kStartAtPosition, ZSend::kStartData},
      {ZSKIP, OnHeader::kSkipFile, ZSend::kNextFile},
      {ZCRC, OnHeader::kSendFileCrc, ZSend::kAwaitPosition},
      {kFailedHeader, OnHeader::kRetryOffer, ZSend::kOfferFile},
      {kAnyHeader, OnHeader::kNothing, ZSend::kAwaitPosition},
  };
  TakeHeader(kRows);
}

// Opens a data frame at FilePos. It is entered after the first ZRPOS, after a reposition and after
// each full window, so the window count starts again from zero here.
void ZmodemSender::StartData() {
  window_bytes_ = 0;
  engine_.BlockErrors = 0;
  framing_.SetTxPos(static_cast<std::uint32_t>(engine_.FilePos));
  framing_.SendBinaryHeader(ZDATA);
  state_ = ZSend::kReadNextBlock;
}

void ZmodemSender::ReadNextBlock() {
  // The fifth block after a reposition is the first at full length again: the count runs 1, 2, 3,
  // 4 at the reduced length, and 5 passes the test.
  if (block_reduced_ && ++good_since_reduced_ > 4) {
    block_reduced_ = false;
    engine_.BlockLen = std::max<std::uint16_t>(engine_.BlockLen, 1024);
  }
  // A copy, because the count that ReadBlock leaves in it may be short at the end of the file,
  // while BlockLen must stay as it is for the next read.
  std::uint16_t length = engine_.BlockLen;
  const BlockRead read = engine_.ReadBlock(framing_.DataBuffer.get(), length);
  framing_.SetDataCount(length);
  last_block_ = read.Last;
  if (read.Code != 0) {
    engine_.SendCancel();
    code_ = read.Code;
    state_ = ZSend::kAbandon;
    return;
  }
  if (rx_buf_len_ != 0) window_bytes_ += framing_.DataCount();
  // The frame end decides what follows. The last block closes the frame, as the ZEOF comes next,
  // even if the window is full too. A full window asks for a ZACK: with a 4096-byte buffer and
  // blocks of 1024, the fourth block does. Other blocks stream on.
  if (last_block_)
    framing_.FrameEnd = SubpacketEnd::kCrcE;
  else if (rx_buf_len_ != 0 && window_bytes_ >= rx_buf_len_)
    framing_.FrameEnd = SubpacketEnd::kCrcW;
  else
    framing_.FrameEnd = SubpacketEnd::kCrcG;
  framing_.BuildDataSubpacket(framing_.DataBuffer.get(), framing_.DataCount());
  // This timer now limits the wait for room in the transmit buffer, not a wait for a reply.
  StartTimer(engine_.reply_timer_, engine_.TransferWait);
  engine_.BlockErrors = 0;
  state_ = ZSend::kAwaitRoom;
}

void ZmodemSender::AwaitRoom() {
  // The receiver's headers while the data stream: a time-out here means the transmit
  // buffer never drained.
  static constexpr Row kRows[] = {
      {ZACK, OnHeader::kNothing, ZSend::kAwaitRoom},      {ZSKIP, OnHeader::kNothing, ZSend::kAwaitRoom},
      {ZRINIT, OnHeader::kNothing, ZSend::kAwaitRoom},    {ZCAN, OnHeader::kCancelled, ZSend::kAbandon},
      {ZABORT, OnHeader::kCancelled, ZSend::kAbandon},    {ZRPOS, OnHeader::kRepositionCounted, ZSend::kStartData},
      {kBadHeader, OnHeader::kRefuse, ZSend::kAwaitRoom}, {kNoHeader, OnHeader::kNoRoom, ZSend::kAbandon},
      {kAnyHeader, OnHeader::kRefuse, ZSend::kAwaitRoom},
  };
  // A header goes before the block. After a ZRPOS the block already built is dropped, as StartData
  // leads to a fresh read; where the state stays kAwaitRoom, the block waits for the next step.
  if (TakeHeader(kRows)) return;
  // Room is judged by the escaped length, which can exceed the data count, plus 30 bytes to spare:
  // an escaped length of 1100 needs at least 1131 bytes free.
  if (engine_.Port->OutBuffFree() > framing_.EscapedLength + 30) {
    engine_.SendSubpacket();
    engine_.ForceStatus = true;
    if (last_block_) {
      engine_.BlockErrors = 0;
      state_ = ZSend::kSendEof;
    } else if (framing_.FrameEnd == SubpacketEnd::kCrcW) {
      StartTimer(engine_.reply_timer_, engine_.TransferWait);
      state_ = ZSend::kAwaitAck;
    } else {
      state_ = ZSend::kReadNextBlock;
    }
  }
}

void ZmodemSender::SendEof() {
  framing_.SetTxPos(static_cast<std::uint32_t>(engine_.FilePos));
  framing_.SendBinaryHeader(ZEOF);
  StartTimer(engine_.reply_timer_, engine_.TransferWait);
  // A short status interval while the buffer empties; Step keeps the same value for as long as
  // that state lasts.
  StartTimer(engine_.StatusTimer, 18);
  state_ = ZSend::kAwaitDrainBeforeEofReply;
}

// Waits for the ZACK of a full window. A failed wait is counted and then treated like a ZACK: a
// new ZDATA goes out, and its position lets the receiver ask for another with a ZRPOS.
void ZmodemSender::AwaitAck() {
  static constexpr Row kRows[] = {
      {ZACK, OnHeader::kNothing, ZSend::kStartData},
      {ZCAN, OnHeader::kCancelled, ZSend::kAbandon},
      {ZABORT, OnHeader::kCancelled, ZSend::kAbandon},
      {ZRPOS, OnHeader::kRepositionCounted, ZSend::kStartData},
      {kFailedHeader, OnHeader::kCountAckFailure, ZSend::kStartData},
      {kAnyHeader, OnHeader::kRefuse, ZSend::kAwaitAck},
  };
  TakeHeader(kRows);
}

// Lets the ZEOF leave the transmit buffer before the wait for its reply begins, so that a slow
// line does not use up FinWait. No header is read in this state; only the timer set by SendEof can
// end it early.
void ZmodemSender::AwaitDrainBeforeEofReply() {
  if (engine_.Port->OutBuffUsed() <= 1) {
    framing_.StartHeader();
    StartTimer(engine_.reply_timer_, engine_.FinWait);
    state_ = ZSend::kAwaitEofReply;
  } else if (TimerExpired(engine_.reply_timer_)) {
    code_ = comm::kErrTimeout;
    state_ = ZSend::kAbandon;
  }
}

// Both ZSKIP and ZRINIT mean the receiver is done with this file, and it is logged as sent. A
// ZRPOS reopens the data without counting as an error.
void ZmodemSender::AwaitEofReply() {
  static constexpr Row kRows[] = {
      {ZSKIP, OnHeader::kFileSent, ZSend::kNextFile},        {ZRINIT, OnHeader::kFileSent, ZSend::kNextFile},
      {ZACK, OnHeader::kNothing, ZSend::kAwaitEofReply},     {ZCAN, OnHeader::kCancelled, ZSend::kAbandon},
      {ZABORT, OnHeader::kCancelled, ZSend::kAbandon},       {ZRPOS, OnHeader::kReposition, ZSend::kStartData},
      {kFailedHeader, OnHeader::kRetryEof, ZSend::kSendEof}, {kAnyHeader, OnHeader::kRefuse, ZSend::kAwaitEofReply},
  };
  TakeHeader(kRows);
}

// Closes the batch. BlockErrors is reset and a new header started, so that nothing from the last
// file carries over into the wait for the receiver's ZFIN.
void ZmodemSender::SendFin() {
  framing_.SetTxPos(static_cast<std::uint32_t>(engine_.FilePos));
  framing_.SendHexHeader(ZFIN);
  StartTimer(engine_.reply_timer_, engine_.FinWait);
  engine_.BlockErrors = 0;
  framing_.StartHeader();
  state_ = ZSend::kAwaitFin;
}

void ZmodemSender::AwaitFin() {
  // Whatever comes, the batch is over (the files are across: its end is no failure); only
  // the receiver's ZFIN gets the "OO".
  static constexpr Row kRows[] = {
      {ZFIN, OnHeader::kOverAndOut, ZSend::kFinish},
      {kFailedHeader, OnHeader::kNothing, ZSend::kFinish},
      {kAnyHeader, OnHeader::kNothing, ZSend::kFinish},
  };
  TakeHeader(kRows);
}

void ZmodemSender::Abandon() {
  // A file already sent or skipped has been closed and logged, so a failure between files does not
  // log it again as failed.
  if (engine_.FileOpen) {
    engine_.CloseReading();
    engine_.LogFileHook(engine_, kLogSendFail);
  }
  engine_.Port->FlushOutBuffer();
  state_ = ZSend::kFinish;
}

void ZmodemSender::Finish() {
  engine_.Port->GotError(code_);  // where the front-end reads the send's result
  engine_.ShowLastStatus();
  engine_.Port->FlushInBuffer();
  engine_.Port->SetStripErrorClass(false);
  // A batch that found nothing to send (the search's own code came before the ZFIN).
  if (code_ == 0 && !any_file_sent_) CommError = comm::kErrNoFileMatch;
  timing_started_ = false;
  state_ = ZSend::kFinished;
}

// Runs one step: user abort, status, header wait, the state's own function, then the result. The
// order matters, as an abort or a cancel found early changes state_ before the second switch, and
// Abandon then runs in the same step.
StepResult ZmodemSender::Step() {
  // The comparison relies on the order of ZSend: kAbandon and the states that finish the send must
  // stay after all the working ones, or a user abort could restart the ending.
  if (code_ != comm::kErrCancelled && state_ < ZSend::kAbandon) {
    if (const std::uint16_t code = engine_.CheckUserAbort()) {
      code_ = code;
      state_ = ZSend::kAbandon;
    }
  }
  if (engine_.ForceStatus || TimerExpired(engine_.StatusTimer)) {
    if (timing_started_) engine_.TransferTicks = ElapsedTicks(engine_.TransferTimer);
    engine_.ShowStatus(false, false);
    StartTimer(engine_.StatusTimer, state_ == ZSend::kAwaitDrainBeforeEofReply ? 18 : engine_.StatusInterval);
    engine_.ForceStatus = false;
  }
  // Only these states read headers. A state added with a header table must be listed here too, or
  // its TakeHeader would act on an outcome not read for it.
  switch (state_) {
    case ZSend::kAwaitInvitation:
    case ZSend::kAwaitPosition:
    case ZSend::kAwaitRoom:
    case ZSend::kAwaitAck:
    case ZSend::kAwaitEofReply:
    case ZSend::kAwaitFin:
      engine_.AwaitHeader(false);
      if (engine_.header_ == HeaderResult::kCancelled) {
        code_ = comm::kErrCancelled;
        state_ = ZSend::kAbandon;
      }
      break;
    default: break;
  }

  switch (state_) {
    case ZSend::kStart: Start(); break;
    case ZSend::kAwaitInvitation: AwaitInvitation(); break;
    case ZSend::kNextFile: NextFile(); break;
    case ZSend::kOfferFile: OfferFile(); break;
    case ZSend::kAwaitPosition: AwaitPosition(); break;
    case ZSend::kStartData: StartData(); break;
    case ZSend::kReadNextBlock: ReadNextBlock(); break;
    case ZSend::kAwaitRoom: AwaitRoom(); break;
    case ZSend::kSendEof: SendEof(); break;
    case ZSend::kAwaitAck: AwaitAck(); break;
    case ZSend::kAwaitDrainBeforeEofReply: AwaitDrainBeforeEofReply(); break;
    case ZSend::kAwaitEofReply: AwaitEofReply(); break;
    case ZSend::kSendFin: SendFin(); break;
    case ZSend::kAwaitFin: AwaitFin(); break;
    case ZSend::kAbandon: Abandon(); break;
    case ZSend::kFinish: Finish(); break;
    case ZSend::kFinished: break;
  }

  StepResult r = kStepAgain;
  // Judged by the state just entered, not the one that ran. kReadNextBlock counts as waiting
  // although it has work to do, so the caller gets a waiting result between data blocks as well.
  switch (state_) {
    case ZSend::kAwaitInvitation:
    case ZSend::kAwaitPosition:
    case ZSend::kReadNextBlock:
    case ZSend::kAwaitRoom:
    case ZSend::kAwaitAck:
    case ZSend::kAwaitDrainBeforeEofReply:
    case ZSend::kAwaitEofReply:
    case ZSend::kAwaitFin: r = kStepWaiting; break;
    case ZSend::kFinished: r = kStepFinished; break;
    default: break;
  }
  // The header this step took has been dealt with; a partial one goes on next step.
  if (framing_.HeaderComplete()) framing_.StartHeader();
  return r;
}

}  // namespace xfer
