// The Zmodem receiver: invitation, file offers and their management options, data,
// end of file and end of batch.
#include "xfer/zmodem_receiver.h"

#include <algorithm>
#include <optional>
#include <span>

#include "xfer/dos_path.h"
#include "xfer/zmodem_protocol.h"

namespace xfer {

using namespace zm;
namespace dos = platform::dos;

enum class ZmodemReceiver::OnHeader : std::uint8_t {
  kNothing,
  kRetry,  // a failed try before a file
  kNoteSenderWaiting,
  kTakeFileOptions,
  kExpectSubpacket,
  kReportFreeSpace,
  kRefuse,
  kEndBatch,
  kFailedDuringFile,
  kDataHeader,
  kNakDuringFile,
  kEofHeader,
  kEndOfFile,
  kUnexpected,
};

namespace {

// More wrong-position ZDATA, ZNAK or unexpected headers than this during a file cancel it.
constexpr std::uint16_t kUnexpectedLimit = 20;
// Failed data since the last data stored: a damaged or overlong subpacket counts one, a
// minute of silence during data two; at this many the file ends (9929 or 9934). Only data
// that arrive clear the count: when every good ZDATA header did, a sender answering each
// ZRPOS with a ZDATA header and then junk or silence kept the download looping.
constexpr std::uint16_t kDataFailureLimit = 20;
// A frame whose end was lost on the line (a damaged ZDLE before its frame end, a header's
// lost lead-in) leaves the sender waiting for the answer to it: for the ZACK of its ZCRCW
// after a ZRPOS, or for the ZRINIT after its ZEOF. A sender that gives up after a minute
// would otherwise race the minute's silence below and cancel; 10 s (182 ticks) of silence
// in the middle of a frame is no pause a sender makes.
constexpr std::uint16_t kCutFrameWait = 182;

}  // namespace

ZmodemReceiver::ZmodemReceiver(ZmodemProtocol& engine) : engine_(engine), framing_(engine.Framing) {}

bool ZmodemReceiver::ResumeListedPartial() {
  std::optional<PartialEntry> p = partials_.Find(offered_name_, engine_.FileSize, engine_.FileDate);
  if (!p) return false;
  const std::string local = JoinPath(JustPathName(engine_.PathName), p->Local);
  std::int64_t size = 0;
  dos::PackedDateTime when;
  if (dos::PlainFileInfo(local, &size, &when) != dos::kOk || size != p->Size || engine_.FileSize <= size) return false;
  if (engine_.WorkFile.OpenReceived(local) != dos::kOk) return false;
  if (engine_.WorkFile.Seek(size) != dos::kOk) {
    engine_.WorkFile.Close();
    return false;
  }
  engine_.PathName = local;
  engine_.InitialFilePos = static_cast<std::int32_t>(size);
  engine_.FilePos = engine_.BufferStart = engine_.LastPos = size;
  return true;
}

void ZmodemReceiver::RecordPartial() {
  std::int64_t size = 0;
  dos::PackedDateTime when;
  if (!partials_.Kept() || dos::PlainFileInfo(engine_.PathName, &size, &when) != dos::kOk) return;
  partials_.Put({offered_name_, JustFileName(engine_.PathName), size, engine_.FileSize, engine_.FileDate});
}

std::uint16_t ZmodemReceiver::OpenForWriting() {
  const bool skip_if_absent = (engine_.FileManagement & kZmSkipIfAbsent) != 0;
  const std::uint8_t option = engine_.FileManagement & 7;
  if (engine_.CrashRecovery) file_conversion_ |= kZcResume;
  offered_name_ = JustFileName(engine_.PathName);

  // An existing file is never changed: what the sender asks for (replace, append, newer,
  // resume) lands under a free '$' name. Only a download this program itself left
  // incomplete is continued. A link under the name counts as an existing file.
  if ((file_conversion_ & 3) == kZcResume && ResumeListedPartial()) {
    engine_.BufferEnd = engine_.FilePos + static_cast<std::int64_t>(kFileBufferSize);
    engine_.FileOpen = true;
    return 0;
  }
  engine_.InitialFilePos = 0;
  std::int64_t old_size64 = 0;
  dos::PackedDateTime old_when;
  int e = dos::PlainFileInfo(engine_.PathName, &old_size64, &old_when);
  if (e != dos::kOk && e != dos::kFileNotFound && e != dos::kAccessDenied)
    return engine_.Report(static_cast<std::uint16_t>(e));
  const bool exists = dos::NameTaken(engine_.PathName);
  const bool plain = e == dos::kOk;
  const auto old_size = static_cast<std::int32_t>(std::clamp<std::int64_t>(old_size64, 0, 0x7FFFFFFF));
  const auto old_date = plain ? static_cast<std::int32_t>(Protocol::DosToUnixTime(old_when.Combined())) : 0;
  const auto new_date = static_cast<std::int32_t>(engine_.FileDate);

  if (skip_if_absent && !exists) return comm::kErrSkipAbsent;
  bool skip = false;
  if (exists) {
    switch (option) {
      case 1:  // ZMNEWL
        skip = !(new_date > old_date || engine_.FileSize > old_size);
        break;
      case 2:  // ZMCRC
      case 5:  // ZMNEW
        skip = new_date <= old_date;
        break;
      case 6:  // ZMDIFF
        skip = new_date == old_date && engine_.FileSize == old_size;
        break;
      case 7:  // ZMPROT
        skip = true;
        break;
      default:  // ZMCLOB, ZMAPND and anything else: a new file beside the old one
        break;
    }
  }
  e = skip ? dos::kFileExists : engine_.CreateReceivedFile(true);
  if (e == dos::kFileExists) return comm::kErrSkipRefused;
  if (e != dos::kOk) {
    engine_.WorkFile.Close();
    return engine_.Report(static_cast<std::uint16_t>(e));
  }
  engine_.FilePos = engine_.BufferStart = engine_.LastPos = 0;
  engine_.BufferEnd = static_cast<std::int64_t>(kFileBufferSize);
  engine_.FileOpen = true;
  return 0;
}

std::uint16_t ZmodemReceiver::CloseWriting() {
  if (!engine_.FileOpen) return 0;
  const std::uint16_t code = engine_.FlushFileBuffer();
  dos::PackedDateTime when;
  std::uint32_t packed = Protocol::UnixToDosTime(engine_.FileDate);
  when.Date = static_cast<std::uint16_t>(packed >> 16);
  when.Time = static_cast<std::uint16_t>(packed);
  engine_.WorkFile.SetDateTime(when);
  engine_.WorkFile.Close();
  engine_.FileOpen = false;
  return code;
}

void ZmodemReceiver::Prepare() {
  engine_.BeginReceive();
  engine_.ResetCounters();
  engine_.ShowFirstStatus();
  StartTimer(engine_.StatusTimer, engine_.StatusInterval);
  // What was on the line before the receive is thrown away, but a sender started before it
  // (a command on the line, a BBS that was told to send) may have asked already: its
  // ZRQINIT there shows that it waits, and the first invitation need not pause for it.
  std::string waiting;
  for (std::uint16_t n = engine_.Port->InBuffUsed(); n > 0 && engine_.Port->CharReady(); --n) {
    std::uint8_t c = 0;
    engine_.Port->GetChar(c);
    waiting.push_back(static_cast<char>(c));
  }
  engine_.Port->FlushInBuffer();
  reply_type_ = ZRINIT;
  state_ = ZReceive::kInvite;
  sender_waiting_ = starts_with_sender_waiting_ || ZmodemFraming::HoldsHexHeader(waiting, ZRQINIT);
  framing_.StartHeader();
  code_ = 0;
  engine_.CancelSent = false;
  text_follows_fin_ = false;
  engine_.TextAfterCancel.Clear();
}

bool ZmodemReceiver::StoreReceivedData() {
  if (const std::uint16_t code = engine_.WriteBlock(framing_.DataBuffer.get(), framing_.DataCount())) {
    engine_.SendCancel();
    code_ = code;
    return false;
  }
  engine_.FilePos += framing_.DataCount();
  engine_.BytesTransferred += framing_.DataCount();
  engine_.BytesRemaining = std::max<std::int32_t>(engine_.BytesRemaining - framing_.DataCount(), 0);
  engine_.TransferTicks = ElapsedTicks(engine_.TransferTimer);
  data_failures_ = 0;
  return true;
}

bool ZmodemReceiver::CountUnexpected() {
  ++engine_.TotalErrors;
  ++engine_.BlockErrors;
  if (engine_.BlockErrors <= kUnexpectedLimit) return false;
  engine_.SendCancel();
  code_ = comm::kErrTooManyErrors;
  state_ = ZReceive::kAbandon;
  return true;
}

void ZmodemReceiver::FinishReceivedFile() {
  const std::uint16_t closed = CloseWriting();
  if (closed == 0) {
    partials_.Remove(JustFileName(engine_.PathName));
    engine_.LogFileHook(engine_, kLogReceiveOk);
    sender_waiting_ = true;  // after its ZEOF the sender waits for the next invitation
    state_ = ZReceive::kInvite;
    return;
  }
  // The last bytes could not be written (a full disk): the transfer ends with that code.
  engine_.LogFileHook(engine_, kLogReceiveFail);
  engine_.SendCancel();
  code_ = closed;
  state_ = ZReceive::kAbandon;
}

bool ZmodemReceiver::DiscardInFlight() {
  // At most a few FIFOs' worth per step, so that the run loop keeps its pace.
  int n = 0;
  std::uint8_t c = 0;
  while (n < 4096 && engine_.Port->CharReady()) {
    engine_.Port->GetChar(c);
    ++n;
    engine_.TextAfterCancel.Take(c);
  }
  if (n > 0) StartTimer(cancel_quiet_timer_, cancel_discard_.Quiet);
  // A second Esc: the user would rather see the rest than wait for it.
  if (engine_.EscAgain(esc_released_)) return false;
  return !TimerExpired(cancel_quiet_timer_) && !TimerExpired(cancel_discard_timer_);
}

bool ZmodemReceiver::RetryLeft() {
  if (++engine_.BlockErrors < engine_.HandshakeRetry) return true;
  code_ = comm::Warning(comm::kErrZmodemRetries);
  state_ = ZReceive::kFinish;
  return false;
}

void ZmodemReceiver::FailedHeaderDuringFile() {
  ++engine_.BlockErrors;
  ++engine_.TotalErrors;
  if (engine_.BlockErrors <= engine_.HandshakeRetry) return;
  code_ = comm::kErrZmodemRetries;
  state_ = ZReceive::kAbandon;
}

bool ZmodemReceiver::DataRetryLeft(std::uint16_t code) {
  if (++data_failures_ < kDataFailureLimit) {
    framing_.SendAttention();
    state_ = ZReceive::kAskPosition;
    return true;
  }
  code_ = code;
  state_ = ZReceive::kAbandon;
  return false;
}

void ZmodemReceiver::UnexpectedDuringFile() {
  if (CountUnexpected()) return;
  framing_.SendAttention();
  state_ = ZReceive::kAskPosition;
}

void ZmodemReceiver::ExpectSubpacket() {
  engine_.BlockErrors = 0;
  framing_.StartSubpacket();
}

bool ZmodemReceiver::TakeHeader(std::span<const Row> rows) {
  return zm::ApplyHeaderRow(rows, engine_.HeaderOutcome(), state_, [this](OnHeader a) { Act(a); });
}

void ZmodemReceiver::Act(OnHeader action) {
  switch (action) {
    case OnHeader::kNothing: break;
    case OnHeader::kRetry: RetryLeft(); break;
    case OnHeader::kNoteSenderWaiting: sender_waiting_ = true; break;
    case OnHeader::kTakeFileOptions:
      file_conversion_ = framing_.RxHeader[3];
      engine_.FileManagement = framing_.RxHeader[2] != 0 ? framing_.RxHeader[2] : kZmNew;
      ExpectSubpacket();
      break;
    case OnHeader::kExpectSubpacket: ExpectSubpacket(); break;
    case OnHeader::kReportFreeSpace: {
      std::int64_t free = dos::FreeSpace(engine_.DestDir);
      framing_.SetTxPos(free < 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(free, 0xFFFFFFFFLL)));
      framing_.SendHexHeader(ZACK);
      break;
    }
    case OnHeader::kRefuse: framing_.SendHexHeader(ZNAK); break;
    case OnHeader::kEndBatch: engine_.BlockErrors = 0; break;
    case OnHeader::kFailedDuringFile: FailedHeaderDuringFile(); break;
    case OnHeader::kDataHeader:
      if (engine_.FilePos == framing_.RxPos) {
        ExpectSubpacket();
        engine_.RestartWait();
      } else {
        UnexpectedDuringFile();
      }
      break;
    case OnHeader::kNakDuringFile:
      engine_.TransferTicks = ElapsedTicks(engine_.TransferTimer);
      CountUnexpected();
      break;
    case OnHeader::kEofHeader: engine_.TransferTicks = ElapsedTicks(engine_.TransferTimer); break;
    case OnHeader::kEndOfFile:
      engine_.TransferTicks = ElapsedTicks(engine_.TransferTimer);
      engine_.ShowStatusWith(comm::kErrEndOfTransfer);
      FinishReceivedFile();
      break;
    // ZFILE again, and any other header: counted, so that a sender cannot keep the
    // download looping.
    case OnHeader::kUnexpected: UnexpectedDuringFile(); break;
  }
}

void ZmodemReceiver::AnswerCutFrame() {
  if (engine_.Port->CharReady()) {
    StartTimer(quiet_timer_, kCutFrameWait);
    return;
  }
  if (!TimerExpired(quiet_timer_)) return;
  if (state_ == ZReceive::kAwaitData) {
    if (!framing_.SubpacketBegun()) return;
    // Counted as the reader counts a damaged subpacket.
    ++engine_.TotalErrors;
    ++engine_.BlockErrors;
    DataRetryLeft(comm::kErrTooManyBadSubpackets);
  } else {
    if (!framing_.HeaderSearchHasBytes()) return;
    state_ = ZReceive::kAskPosition;
    FailedHeaderDuringFile();
  }
  framing_.StartSubpacket();
}

void ZmodemReceiver::AwaitHeader(bool bytes_can_time_out) {
  engine_.AwaitHeader(bytes_can_time_out);
  if (engine_.header_ == HeaderResult::kCancelled) {
    code_ = comm::kErrCancelled;
    state_ = ZReceive::kAbandon;
  }
}

void ZmodemReceiver::Invite() {
  framing_.ResetCancelCount();
  framing_.TxHeader[0] = framing_.TxHeader[1] = framing_.TxHeader[2] = 0;
  framing_.TxHeader[3] = 0x27;  // full duplex, overlapped I/O, break, CRC-32; no buffer limit
  // The pause lets a sender that is still starting up begin to listen; one that has
  // shown it waits is answered at once.
  StartTimer(engine_.reply_timer_, 9);
  state_ = ZReceive::kAwaitInvitationPause;
  framing_.StartHeader();  // the header search starts afresh with the pause
  pause_held_header_ = false;
  AwaitInvitationPause();
}

void ZmodemReceiver::AwaitInvitationPause() {
  // A ZRQINIT that comes during the pause shows that the sender waits: the ZRINIT goes now,
  // and the request is taken here, or it would bring a second one right behind it. Any
  // other header (or a failed one, or a ZRQINIT after a skipped file, which asks for more
  // than the ZSKIP) is held for the offer state, which takes it after the pause as before.
  if (!sender_waiting_ && !pause_held_header_ && engine_.Port->CharReady()) {
    AwaitHeader(false);
    if (state_ != ZReceive::kAwaitInvitationPause) return;  // cancelled
    if (engine_.HeaderIs(ZRQINIT) && reply_type_ == ZRINIT)
      sender_waiting_ = true;
    else
      pause_held_header_ = engine_.HeaderOutcome().has_value();
  }
  if (!sender_waiting_ && !TimerExpired(engine_.reply_timer_)) return;
  sender_waiting_ = false;
  framing_.SendHexHeader(reply_type_);
  reply_type_ = ZRINIT;
  engine_.RestartWait();
  state_ = ZReceive::kAwaitOffer;
  if (pause_held_header_) {
    pause_held_header_ = false;
    AwaitOffer();
  }
}

void ZmodemReceiver::AwaitOffer() {
  static constexpr Row kRows[] = {
      {kFailedHeader, OnHeader::kRetry, ZReceive::kInvite},
      {ZRQINIT, OnHeader::kNoteSenderWaiting, ZReceive::kInvite},
      {ZFILE, OnHeader::kTakeFileOptions, ZReceive::kAwaitFileInfo},
      {ZSINIT, OnHeader::kExpectSubpacket, ZReceive::kAwaitAttention},
      {ZFREECNT, OnHeader::kReportFreeSpace, ZReceive::kAwaitOffer},
      {ZCOMMAND, OnHeader::kRefuse, ZReceive::kAwaitOffer},
      {ZCOMPL, OnHeader::kEndBatch, ZReceive::kSendFin},
      {ZFIN, OnHeader::kEndBatch, ZReceive::kSendFin},
      {kAnyHeader, OnHeader::kNothing, ZReceive::kAwaitOffer},
  };
  // Any header, taken or not, restarts the wait for the next.
  const bool header = engine_.HeaderArrived();
  TakeHeader(kRows);
  if (header) engine_.RestartWait();
}

void ZmodemReceiver::AwaitOfferSubpacket(ZReceive then) {
  if (engine_.Port->CharReady()) {
    switch (engine_.ReadSubpacket()) {
      case SubpacketResult::kPending: break;
      case SubpacketResult::kCancelled:
        code_ = comm::kErrCancelled;
        state_ = ZReceive::kAbandon;
        break;
      case SubpacketResult::kBadCheck: state_ = ZReceive::kInvite; break;
      default:  // ended, or cut at the block length
        state_ = then;
        break;
    }
  } else if (TimerExpired(engine_.reply_timer_) && RetryLeft()) {
    framing_.SendHexHeader(ZNAK);
    engine_.RestartWait();
    if (then == ZReceive::kTakeAttention) {
      framing_.StartHeader();
      state_ = ZReceive::kAwaitOffer;
    }
  }
}

void ZmodemReceiver::AwaitFileInfo() { AwaitOfferSubpacket(ZReceive::kOpenFile); }

void ZmodemReceiver::AwaitAttention() { AwaitOfferSubpacket(ZReceive::kTakeAttention); }

void ZmodemReceiver::TakeAttention() {
  // Only the bytes that really arrived make up the attention string, and only when they
  // are interrupt codes (anything else is ignored).
  std::fill(std::begin(framing_.AttnString), std::end(framing_.AttnString), 0);
  const std::size_t n = std::min<std::size_t>(framing_.DataCount(), sizeof framing_.AttnString);
  if (ZmodemFraming::IsSafeAttention(framing_.DataBuffer.get(), n))
    std::copy_n(framing_.DataBuffer.get(), n, framing_.AttnString);
  framing_.EscapeControls = (framing_.RxHeader[3] & kEscCtl) != 0;
  framing_.SendHexHeader(ZACK);
  engine_.RestartWait();
  state_ = ZReceive::kAwaitOffer;
}

void ZmodemReceiver::AskPosition() {
  engine_.Port->FlushInBuffer();
  engine_.RestartWait();
  framing_.SetTxPos(static_cast<std::uint32_t>(engine_.FilePos));
  framing_.SendHexHeader(ZRPOS);
  engine_.BytesRemaining = std::max<std::int32_t>(engine_.FileSize - static_cast<std::int32_t>(engine_.FilePos), 0);
  engine_.BytesTransferred = static_cast<std::int32_t>(engine_.FilePos);
  if (first_rpos_) {
    first_rpos_ = false;
    StartTimer(engine_.TransferTimer, 0);
  }
  framing_.StartHeader();
  StartTimer(quiet_timer_, kCutFrameWait);
  state_ = ZReceive::kAwaitDataHeader;
}

void ZmodemReceiver::OpenFile() {
  engine_.ParseFileInfo();
  engine_.LogFileHook(engine_, kLogReceiveStart);
  const std::uint16_t code = engine_.AcceptFileHook(engine_) ? OpenForWriting() : comm::kErrSkipRefused;
  switch (comm::BaseCode(code)) {
    case 0:
      engine_.ForceStatus = true;
      first_rpos_ = true;
      engine_.TotalErrors = 0;
      data_failures_ = 0;
      state_ = ZReceive::kAskPosition;
      break;
    case comm::kErrSkipAbsent:
    case comm::kErrSkipRefused:
      reply_type_ = ZSKIP;
      engine_.LogFileHook(engine_, kLogReceiveRefused);
      engine_.ForceStatus = true;
      state_ = ZReceive::kInvite;
      break;
    default:
      engine_.SendCancel();
      code_ = code;
      state_ = ZReceive::kAbandon;
      break;
  }
}

void ZmodemReceiver::AwaitDataHeader() {
  static constexpr Row kRows[] = {
      {kFailedHeader, OnHeader::kFailedDuringFile, ZReceive::kAskPosition},
      {ZDATA, OnHeader::kDataHeader, ZReceive::kAwaitData},
      {ZNAK, OnHeader::kNakDuringFile, ZReceive::kAskPosition},
      {ZEOF, OnHeader::kEofHeader, ZReceive::kCheckEof},
      {kAnyHeader, OnHeader::kUnexpected, ZReceive::kAskPosition},
  };
  TakeHeader(kRows);
}

void ZmodemReceiver::AwaitData() {
  if (!engine_.Port->CharReady()) {
    if (!TimerExpired(engine_.reply_timer_)) return;
    // Silence weighs as two damaged subpackets, in the failures and in the block errors
    // (a damaged subpacket's own count comes from the reader).
    ++engine_.BlockErrors;
    if (DataRetryLeft(comm::kErrZmodemRetries)) {
      ++engine_.TotalErrors;
      ++engine_.BlockErrors;
      ++data_failures_;
    }
    return;
  }
  engine_.RestartWait();
  const SubpacketResult got = engine_.ReadSubpacket();
  if (got == SubpacketResult::kPending) return;
  if (got == SubpacketResult::kCancelled) {
    code_ = comm::kErrCancelled;
    state_ = ZReceive::kAbandon;
    return;
  }
  if (got != SubpacketResult::kEnded) {
    DataRetryLeft(comm::kErrTooManyBadSubpackets);
  } else if (!StoreReceivedData()) {
    state_ = ZReceive::kAbandon;
  } else {
    switch (framing_.ReceivedEnd) {
      case SubpacketEnd::kCrcW:  // acknowledged, then a new header
        framing_.SetTxPos(static_cast<std::uint32_t>(engine_.FilePos));
        framing_.SendHexHeader(ZACK);
        framing_.StartHeader();
        state_ = ZReceive::kAwaitDataHeader;
        break;
      case SubpacketEnd::kCrcQ:  // acknowledged, more data follow
        framing_.SetTxPos(static_cast<std::uint32_t>(engine_.FilePos));
        framing_.SendHexHeader(ZACK);
        break;
      case SubpacketEnd::kCrcG:  // more data follow
        break;
      case SubpacketEnd::kCrcE:  // a header follows
        framing_.StartHeader();
        engine_.BlockErrors = 0;
        state_ = ZReceive::kAwaitEof;
        break;
    }
  }
  engine_.ForceStatus = true;
  framing_.StartSubpacket();
}

void ZmodemReceiver::AwaitEof() {
  static constexpr Row kRows[] = {
      {kFailedHeader, OnHeader::kFailedDuringFile, ZReceive::kAskPosition},
      {ZEOF, OnHeader::kEndOfFile, ZReceive::kInvite},
      {kAnyHeader, OnHeader::kUnexpected, ZReceive::kAskPosition},
  };
  TakeHeader(kRows);
}

void ZmodemReceiver::CheckEof() {
  if (engine_.FilePos == framing_.RxPos) {
    FinishReceivedFile();
  } else if (!CountUnexpected()) {
    // Data are missing: ask for them again (counted like any unexpected header).
    state_ = ZReceive::kAskPosition;
  }
}

void ZmodemReceiver::SendFin() {
  framing_.SetTxPos(static_cast<std::uint32_t>(engine_.FilePos));
  framing_.SendHexHeader(ZFIN);
  StartTimer(engine_.reply_timer_, engine_.FinWait);
  o_count_ = 0;
  state_ = ZReceive::kAwaitOverAndOut;
}

void ZmodemReceiver::AwaitOverAndOut() {
  while (state_ == ZReceive::kAwaitOverAndOut && engine_.Port->CharReady()) {
    std::uint8_t c = 0;
    engine_.Port->GetChar(c);
    // The line end of the sender's ZFIN header and flow control come before its "OO"
    // and are no reason to stop waiting for it (the "OO" then reached the terminal).
    const std::uint8_t low = c & 0x7F;
    if (low == '\r' || low == '\n' || low == zm::kXon || low == zm::kXoff) continue;
    if (c == 'O') {
      if (++o_count_ >= 2) {
        // The sender has signed off: whatever follows is the BBS's again, and is kept.
        text_follows_fin_ = true;
        state_ = ZReceive::kFinish;
      }
      continue;
    }
    // Anything else means the sender has gone back to being the BBS (some servers flush
    // away the "OO" as their transfer program ends): stop waiting instead of swallowing
    // the BBS's text for three times FinWait, and leave that text for the terminal.
    engine_.TextAfterCancel.Keep(c);
    text_follows_fin_ = true;
    state_ = ZReceive::kFinish;
  }
  // A sender that has hung up sends no "OO" (a pty often loses it as the program ends).
  if (state_ == ZReceive::kAwaitOverAndOut && engine_.FarSideGone()) state_ = ZReceive::kFinish;
  if (state_ == ZReceive::kAwaitOverAndOut && TimerExpired(engine_.reply_timer_))
    state_ = ++engine_.BlockErrors < fin_retries_ ? ZReceive::kSendFin : ZReceive::kFinish;
}

void ZmodemReceiver::Abandon() {
  // Outside a file's data little can be in flight; within it, the rest of the file
  // (unknown size: the cap).
  const std::int64_t rest = !engine_.FileOpen                    ? 1
                            : engine_.FileSize > engine_.FilePos ? engine_.FileSize - engine_.FilePos
                                                                 : 0;
  if (engine_.FileOpen) {
    CloseWriting();  // the transfer keeps the code that ended it
    RecordPartial();
    engine_.LogFileHook(engine_, kLogReceiveFail);
  }
  if (engine_.CancelSent) {
    cancel_discard_ = engine_.CancelDiscardTimes(rest);
    esc_released_ = false;
    StartTimer(cancel_quiet_timer_, cancel_discard_.Quiet);
    StartTimer(cancel_discard_timer_, cancel_discard_.Limit);
  }
  if (engine_.Port->OutBuffUsed() > 0 || engine_.CancelSent) {
    StartTimer(engine_.reply_timer_, engine_.TransferWait);
    state_ = ZReceive::kAwaitDrain;
  } else {
    state_ = ZReceive::kFinish;
  }
}

void ZmodemReceiver::AwaitDrain() {
  const bool discarding = engine_.CancelSent && DiscardInFlight();
  if (!discarding && (engine_.Port->OutBuffUsed() <= 1 || TimerExpired(engine_.reply_timer_)))
    state_ = ZReceive::kFinish;
}

void ZmodemReceiver::Finish() {
  engine_.Port->GotError(code_);  // where the front-end reads the receive's result
  engine_.ShowLastStatus();
  if (!text_follows_fin_) engine_.Port->FlushInBuffer();
  engine_.Port->SetStripErrorClass(false);
  state_ = ZReceive::kFinished;
}

StepResult ZmodemReceiver::Step() {
  if (code_ != comm::kErrCancelled && state_ < ZReceive::kAbandon) {
    if (const std::uint16_t code = engine_.CheckUserAbort()) {
      code_ = code;
      state_ = ZReceive::kAbandon;
    }
  }
  if (engine_.ForceStatus || TimerExpired(engine_.StatusTimer)) {
    engine_.ShowStatus(false, false);
    StartTimer(engine_.StatusTimer, engine_.StatusInterval);
    engine_.ForceStatus = false;
  }
  if (state_ == ZReceive::kAwaitDataHeader || state_ == ZReceive::kAwaitData || state_ == ZReceive::kAwaitEof) {
    // A sender that hangs up within a file sends nothing more: end with the code its
    // silence would give after every retry, without the minutes of retries.
    if (engine_.FarSideGone()) {
      code_ = comm::kErrZmodemRetries;
      state_ = ZReceive::kAbandon;
    } else {
      AnswerCutFrame();
    }
  }
  // One that hangs up between files or before its first offer ends the batch the way its
  // silence would after every retry, again without the minutes; files taken stay.
  if ((state_ == ZReceive::kAwaitOffer || state_ == ZReceive::kAwaitFileInfo || state_ == ZReceive::kAwaitAttention) &&
      engine_.FarSideGone()) {
    code_ = comm::Warning(comm::kErrZmodemRetries);
    state_ = ZReceive::kFinish;
  }
  // Bytes that keep coming without a header are no answer either.
  if (state_ == ZReceive::kAwaitOffer || state_ == ZReceive::kAwaitDataHeader || state_ == ZReceive::kAwaitEof)
    AwaitHeader(true);
  switch (state_) {
    case ZReceive::kInvite: Invite(); break;
    case ZReceive::kAwaitInvitationPause: AwaitInvitationPause(); break;
    case ZReceive::kAwaitOffer: AwaitOffer(); break;
    case ZReceive::kAwaitFileInfo: AwaitFileInfo(); break;
    case ZReceive::kAwaitAttention: AwaitAttention(); break;
    case ZReceive::kTakeAttention: TakeAttention(); break;
    case ZReceive::kAskPosition: AskPosition(); break;
    case ZReceive::kOpenFile: OpenFile(); break;
    case ZReceive::kAwaitDataHeader: AwaitDataHeader(); break;
    case ZReceive::kAwaitData: AwaitData(); break;
    case ZReceive::kAwaitEof: AwaitEof(); break;
    case ZReceive::kCheckEof: CheckEof(); break;
    case ZReceive::kSendFin: SendFin(); break;
    case ZReceive::kAwaitOverAndOut: AwaitOverAndOut(); break;
    case ZReceive::kAbandon: Abandon(); break;
    case ZReceive::kAwaitDrain: AwaitDrain(); break;
    case ZReceive::kFinish: Finish(); break;
    case ZReceive::kFinished: break;
  }

  StepResult r = kStepAgain;
  switch (state_) {
    case ZReceive::kAwaitInvitationPause:
    case ZReceive::kAwaitOffer:
    case ZReceive::kAwaitFileInfo:
    case ZReceive::kAwaitDataHeader:
    case ZReceive::kAwaitData:
    case ZReceive::kAwaitEof:
    case ZReceive::kAwaitOverAndOut:
    case ZReceive::kAwaitDrain: r = kStepWaiting; break;
    case ZReceive::kFinished: r = kStepFinished; break;
    default: break;
  }
  // The header this step took has been dealt with; a partial one goes on next step.
  if (framing_.HeaderComplete()) framing_.StartHeader();
  return r;
}

}  // namespace xfer
