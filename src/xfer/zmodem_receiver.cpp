// The Zmodem receiver: invitation, file offers and their management options, data,
// end of file and end of batch.
#include <algorithm>
#include <array>
#include <optional>

#include "comm/upper_case.h"
#include "xfer/dos_path.h"
#include "xfer/zmodem_protocol.h"

namespace xfer {

using namespace zm;
namespace dos = platform::dos;

namespace {

// More wrong-position ZDATA, ZNAK or unexpected headers than this during a file cancel it.
constexpr std::uint16_t kUnexpectedLimit = 20;
// Failed data since the last data stored: a damaged or overlong subpacket counts one, a
// minute of silence during data two; at this many the file ends (9929 or 9934). Only data
// that arrive clear the count: when every good ZDATA header did, a sender answering each
// ZRPOS with a ZDATA header and then junk or silence kept the download looping.
constexpr std::uint16_t kDataFailureLimit = 20;

}  // namespace

std::string ZmodemProtocol::SafeReceivedName(std::string_view offered) {
  // Only the name part is kept; control characters could hide or forge a name on screen
  // and in the file system, so they become '_'; a name that is empty or only dots would
  // name the directory itself or its parent, so it gets a fixed name.
  std::string name = JustFileName(offered);
  for (char& c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '_';
  }
  if (name.find_first_not_of('.') == std::string::npos) name = "SEMNOME.DAT";
  return name;
}

void ZmodemProtocol::ParseFileInfo() {
  const std::uint8_t* d = Framing.DataBuffer.get();
  const std::size_t n = std::min<std::size_t>(Framing.DataCount, kDataBufferSize);
  std::size_t i = 0;
  // Name: up to the first zero byte, at most 254 bytes.
  std::string name;
  while (i < n && d[i] != 0) {
    if (name.size() < 254) name += static_cast<char>(d[i]);
    ++i;
  }
  ++i;  // the terminator (absent when the subpacket ends here)
  std::replace(name.begin(), name.end(), '/', '\\');
  name = comm::UpperCase(name);
  PathName = JoinPath(DestDir, SafeReceivedName(name)).substr(0, 79);

  // Size: up to the next zero byte or space; what was not received is absent.
  std::string size_text;
  while (i < n && d[i] != 0 && d[i] != ' ') {
    if (size_text.size() < 255) size_text += static_cast<char>(d[i]);
    ++i;
  }
  ++i;
  std::int64_t size = 0;
  bool valid = !size_text.empty();
  for (char c : size_text) {
    if (c < '0' || c > '9') {
      valid = false;
      break;
    }
    size = size * 10 + (c - '0');
    if (size > 0x7FFFFFFF) {
      valid = false;
      break;
    }
  }
  FileSize = valid ? static_cast<std::int32_t>(size) : 0;
  BytesRemaining = FileSize;
  BytesTransferred = 0;

  std::string date_text;
  while (i < n && d[i] != 0 && d[i] != ' ') {
    if (date_text.size() < 255) date_text += static_cast<char>(d[i]);
    ++i;
  }
  date_text = TrimNumber(date_text);
  FileDate = date_text.empty() ? CurrentUnixTime() : OctalToLong(date_text);
}

bool ZmodemProtocol::ResumeListedPartial() {
  std::optional<PartialEntry> p = Partials.Find(OfferedName, FileSize, FileDate);
  if (!p) return false;
  const std::string local = JoinPath(JustPathName(PathName), p->local);
  std::int64_t size = 0;
  dos::PackedDateTime when;
  if (dos::PlainFileInfo(local, &size, &when) != dos::kOk || size != p->size || FileSize <= size) return false;
  if (WorkFile.OpenReceived(local) != dos::kOk) return false;
  if (WorkFile.Seek(size) != dos::kOk) {
    WorkFile.Close();
    return false;
  }
  PathName = local;
  InitialFilePos = static_cast<std::int32_t>(size);
  FilePos = BufferStart = LastPos = size;
  return true;
}

void ZmodemProtocol::RecordPartial() {
  std::int64_t size = 0;
  dos::PackedDateTime when;
  if (!Partials.Kept() || dos::PlainFileInfo(PathName, &size, &when) != dos::kOk) return;
  Partials.Put({OfferedName, JustFileName(PathName), size, FileSize, FileDate});
}

std::uint16_t ZmodemProtocol::OpenForWriting() {
  CommError = 0;
  const bool skip_if_absent = (FileManagement & kZmSkipIfAbsent) != 0;
  const std::uint8_t option = FileManagement & 7;
  if (CrashRecovery) FileConversion |= kZcResume;
  OfferedName = JustFileName(PathName);

  // An existing file is never changed: what the sender asks for (replace, append, newer,
  // resume) lands under a free '$' name. Only a download this program itself left
  // incomplete is continued. A link under the name counts as an existing file.
  if ((FileConversion & 3) == kZcResume && ResumeListedPartial()) {
    BufferEnd = FilePos + static_cast<std::int64_t>(kFileBufferSize);
    FileOpen = true;
    return 0;
  }
  InitialFilePos = 0;
  std::int64_t old_size64 = 0;
  dos::PackedDateTime old_when;
  int e = dos::PlainFileInfo(PathName, &old_size64, &old_when);
  if (e != dos::kOk && e != dos::kFileNotFound && e != dos::kAccessDenied) return Report(static_cast<std::uint16_t>(e));
  const bool exists = dos::NameTaken(PathName);
  const bool plain = e == dos::kOk;
  const auto old_size = static_cast<std::int32_t>(std::clamp<std::int64_t>(old_size64, 0, 0x7FFFFFFF));
  const auto old_date = plain ? static_cast<std::int32_t>(DosToUnixTime(old_when.Combined())) : 0;
  const auto new_date = static_cast<std::int32_t>(FileDate);

  if (skip_if_absent && !exists) {
    CommError = comm::kErrSkipAbsent;
    return comm::kErrSkipAbsent;
  }
  bool skip = false;
  if (exists) {
    switch (option) {
      case 1:  // ZMNEWL
        skip = !(new_date > old_date || FileSize > old_size);
        break;
      case 2:  // ZMCRC
      case 5:  // ZMNEW
        skip = new_date <= old_date;
        break;
      case 6:  // ZMDIFF
        skip = new_date == old_date && FileSize == old_size;
        break;
      case 7:  // ZMPROT
        skip = true;
        break;
      default:  // ZMCLOB, ZMAPND and anything else: a new file beside the old one
        break;
    }
  }
  e = skip ? dos::kFileExists : CreateReceivedFile(true);
  if (e == dos::kFileExists) {
    CommError = comm::kErrSkipRefused;
    return comm::kErrSkipRefused;
  }
  if (e != dos::kOk) {
    WorkFile.Close();
    return Report(static_cast<std::uint16_t>(e));
  }
  FilePos = BufferStart = LastPos = 0;
  BufferEnd = static_cast<std::int64_t>(kFileBufferSize);
  FileOpen = true;
  return 0;
}

std::uint16_t ZmodemProtocol::CloseWriting() {
  if (!FileOpen) return 0;
  const std::uint16_t code = FlushFileBuffer();
  dos::PackedDateTime when;
  std::uint32_t packed = UnixToDosTime(FileDate);
  when.date = static_cast<std::uint16_t>(packed >> 16);
  when.time = static_cast<std::uint16_t>(packed);
  WorkFile.SetDateTime(when);
  WorkFile.Close();
  FileOpen = false;
  return code;
}

void ZmodemProtocol::PrepareReceive() {
  BeginReceive();
  ResetCounters();
  ShowFirstStatus();
  StartTimer(StatusTimer, StatusInterval);
  Port->FlushInBuffer();
  ReplyType = ZRINIT;
  RxState = ZReceive::kInvite;
  SenderWaiting = StartsWithSenderWaiting;
  Framing.HeaderState = 0;
  SavedError = 0;
  CommError = 0;
  CancelSent = false;
  TextFollowsFin = false;
  TextAfterCancel.Clear();
}

bool ZmodemProtocol::StoreReceivedData() {
  if (const std::uint16_t code = WriteBlock(Framing.DataBuffer.get(), Framing.DataCount)) {
    SendCancel();
    CommError = code;
    return false;
  }
  FilePos += Framing.DataCount;
  BytesTransferred += Framing.DataCount;
  BytesRemaining = std::max<std::int32_t>(BytesRemaining - Framing.DataCount, 0);
  TransferTicks = ElapsedTicks(TransferTimer);
  DataFailures = 0;
  return true;
}

bool ZmodemProtocol::CountUnexpected() {
  ++TotalErrors;
  ++BlockErrors;
  if (BlockErrors <= kUnexpectedLimit) return false;
  SendCancel();
  Port->GotError(comm::kErrTooManyErrors);
  RxState = ZReceive::kAbandon;
  return true;
}

void ZmodemProtocol::FinishReceivedFile() {
  const std::uint16_t closed = CloseWriting();
  if (closed == 0 && CommError == comm::kErrEndOfTransfer) {
    Partials.Remove(JustFileName(PathName));
    LogFileHook(*this, kLogReceiveOk);
    CommError = 0;
    SenderWaiting = true;  // after its ZEOF the sender waits for the next invitation
    RxState = ZReceive::kInvite;
    return;
  }
  // The last bytes could not be written (a full disk): the transfer ends with that code.
  const std::uint16_t code = closed != 0 ? closed : CommError;
  LogFileHook(*this, kLogReceiveFail);
  SendCancel();
  CommError = code;
  RxState = ZReceive::kAbandon;
}

bool ZmodemProtocol::DiscardInFlight() {
  // At most a few FIFOs' worth per step, so that the run loop keeps its pace. The port's
  // reads clear CommError; the transfer's code stays.
  const std::uint16_t code = CommError;
  int n = 0;
  std::uint8_t c = 0;
  while (n < 4096 && Port->CharReady()) {
    Port->GetChar(c);
    ++n;
    TextAfterCancel.Take(c);
  }
  CommError = code;
  if (n > 0) StartTimer(CancelQuietTimer, CancelDiscard.quiet);
  // A second Esc: the user would rather see the rest than wait for it.
  if (EscAgain(EscReleased)) return false;
  return !TimerExpired(CancelQuietTimer) && !TimerExpired(CancelDiscardTimer);
}

bool ZmodemProtocol::RetryLeft() {
  if (++BlockErrors < HandshakeRetry) return true;
  Port->GotError(comm::Warning(comm::kErrZmodemRetries));
  RxState = ZReceive::kFinish;
  return false;
}

void ZmodemProtocol::FailedHeaderDuringFile() {
  ++BlockErrors;
  ++TotalErrors;
  if (BlockErrors <= HandshakeRetry) {
    RxState = ZReceive::kAskPosition;
  } else {
    Port->GotError(comm::kErrZmodemRetries);
    RxState = ZReceive::kAbandon;
  }
}

void ZmodemProtocol::UnexpectedDuringFile() {
  if (CountUnexpected()) return;
  Framing.SendAttention();
  RxState = ZReceive::kAskPosition;
}

void ZmodemProtocol::ExpectSubpacket(ZReceive next) {
  BlockErrors = 0;
  Framing.DataCount = 0;
  Framing.DataState = 0;
  RxState = next;
}

void ZmodemProtocol::RxInvite() {
  Framing.CanCount = 0;
  Framing.TxHeader[0] = Framing.TxHeader[1] = Framing.TxHeader[2] = 0;
  Framing.TxHeader[3] = 0x27;  // full duplex, overlapped I/O, break, CRC-32; no buffer limit
  // The pause lets a sender that is still starting up begin to listen; one that has
  // shown it waits is answered at once.
  StartTimer(ReplyTimer, 9);
  RxState = ZReceive::kAwaitInvitationPause;
  if (SenderWaiting) RxAwaitInvitationPause();
}

void ZmodemProtocol::RxAwaitInvitationPause() {
  if (!SenderWaiting && !TimerExpired(ReplyTimer)) return;
  SenderWaiting = false;
  Framing.SendHexHeader(ReplyType);
  ReplyType = ZRINIT;
  Framing.HeaderState = 0;
  RestartWait();
  RxState = ZReceive::kAwaitOffer;
}

void ZmodemProtocol::RxAwaitOffer() {
  if (HeaderFailed()) {
    if (RetryLeft()) RxState = ZReceive::kInvite;
    return;
  }
  if (!HeaderArrived()) return;
  switch (Framing.RxType) {
    case ZRQINIT:
      SenderWaiting = true;
      RxState = ZReceive::kInvite;
      break;
    case ZFILE:
      FileConversion = Framing.RxHeader[3];
      FileManagement = Framing.RxHeader[2] != 0 ? Framing.RxHeader[2] : kZmNew;
      ExpectSubpacket(ZReceive::kAwaitFileInfo);
      break;
    case ZSINIT: ExpectSubpacket(ZReceive::kAwaitAttention); break;
    case ZFREECNT: {
      std::int64_t free = dos::FreeSpace(DestDir);
      Framing.SetTxPos(free < 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(free, 0xFFFFFFFFLL)));
      Framing.SendHexHeader(ZACK);
      break;
    }
    case ZCOMMAND: Framing.SendHexHeader(ZNAK); break;
    case ZCOMPL:
    case ZFIN:
      BlockErrors = 0;
      RxState = ZReceive::kSendFin;
      break;
    default: break;
  }
  RestartWait();
}

void ZmodemProtocol::AwaitOfferSubpacket(ZReceive then) {
  if (Port->CharReady()) {
    switch (ReadSubpacket()) {
      case SubpacketResult::kPending: break;
      case SubpacketResult::kCancelled: RxState = ZReceive::kAbandon; break;
      case SubpacketResult::kBadCheck: RxState = ZReceive::kInvite; break;
      default:  // ended, or cut at the block length
        RxState = then;
        break;
    }
  } else if (TimerExpired(ReplyTimer) && RetryLeft()) {
    Framing.SendHexHeader(ZNAK);
    RestartWait();
    if (then == ZReceive::kTakeAttention) {
      Framing.HeaderState = 0;
      RxState = ZReceive::kAwaitOffer;
    }
  }
}

void ZmodemProtocol::RxAwaitFileInfo() { AwaitOfferSubpacket(ZReceive::kOpenFile); }

void ZmodemProtocol::RxAwaitAttention() { AwaitOfferSubpacket(ZReceive::kTakeAttention); }

void ZmodemProtocol::RxTakeAttention() {
  // Only the bytes that really arrived make up the attention string, and only when they
  // are interrupt codes (anything else is ignored).
  std::fill(std::begin(Framing.AttnString), std::end(Framing.AttnString), 0);
  const std::size_t n = std::min<std::size_t>(Framing.DataCount, sizeof Framing.AttnString);
  if (ZmodemFraming::IsSafeAttention(Framing.DataBuffer.get(), n))
    std::copy_n(Framing.DataBuffer.get(), n, Framing.AttnString);
  Framing.EscapeControls = (Framing.RxHeader[3] & kEscCtl) != 0;
  Framing.SendHexHeader(ZACK);
  RestartWait();
  RxState = ZReceive::kAwaitOffer;
}

void ZmodemProtocol::RxAskPosition() {
  Port->FlushInBuffer();
  RestartWait();
  Framing.SetTxPos(static_cast<std::uint32_t>(FilePos));
  Framing.SendHexHeader(ZRPOS);
  BytesRemaining = std::max<std::int32_t>(FileSize - static_cast<std::int32_t>(FilePos), 0);
  BytesTransferred = static_cast<std::int32_t>(FilePos);
  if (FirstRpos) {
    FirstRpos = false;
    StartTimer(TransferTimer, 0);
  }
  Framing.HeaderState = 0;
  RxState = ZReceive::kAwaitDataHeader;
}

void ZmodemProtocol::RxOpenFile() {
  ParseFileInfo();
  LogFileHook(*this, kLogReceiveStart);
  std::uint16_t code = comm::kErrSkipRefused;
  if (AcceptFileHook(*this))
    code = OpenForWriting();
  else
    CommError = code;
  switch (comm::BaseCode(code)) {
    case 0:
      ForceStatus = true;
      FirstRpos = true;
      TotalErrors = 0;
      DataFailures = 0;
      RxState = ZReceive::kAskPosition;
      break;
    case comm::kErrSkipAbsent:
    case comm::kErrSkipRefused:
      ReplyType = ZSKIP;
      LogFileHook(*this, kLogReceiveRefused);
      ForceStatus = true;
      RxState = ZReceive::kInvite;
      break;
    default:
      SendCancel();
      CommError = code;
      RxState = ZReceive::kAbandon;
      break;
  }
}

void ZmodemProtocol::RxAwaitDataHeader() {
  if (HeaderFailed()) {
    FailedHeaderDuringFile();
    return;
  }
  if (!HeaderArrived()) return;
  switch (Framing.RxType) {
    case ZDATA:
      if (FilePos == Framing.RxPos) {
        ExpectSubpacket(ZReceive::kAwaitData);
        RestartWait();
      } else {
        UnexpectedDuringFile();
      }
      break;
    case ZNAK:
      TransferTicks = ElapsedTicks(TransferTimer);
      if (!CountUnexpected()) RxState = ZReceive::kAskPosition;
      break;
    case ZEOF:
      TransferTicks = ElapsedTicks(TransferTimer);
      CommError = comm::kErrEndOfTransfer;
      RxState = ZReceive::kCheckEof;
      break;
    default:
      // ZFILE again, and any other header: counted, so that a sender cannot keep the
      // download looping.
      UnexpectedDuringFile();
      break;
  }
}

void ZmodemProtocol::RxAwaitData() {
  if (!Port->CharReady()) {
    if (!TimerExpired(ReplyTimer)) return;
    ++BlockErrors;
    if (++DataFailures < kDataFailureLimit) {
      Framing.SendAttention();
      ++TotalErrors;
      ++BlockErrors;
      ++DataFailures;
      RxState = ZReceive::kAskPosition;
    } else {
      Port->GotError(comm::kErrZmodemRetries);
      RxState = ZReceive::kAbandon;
    }
    return;
  }
  RestartWait();
  const SubpacketResult got = ReadSubpacket();
  if (got == SubpacketResult::kPending) return;
  if (got == SubpacketResult::kCancelled) {
    RxState = ZReceive::kAbandon;
    return;
  }
  if (got != SubpacketResult::kEnded) {
    if (++DataFailures < kDataFailureLimit) {
      Framing.SendAttention();
      RxState = ZReceive::kAskPosition;
    } else {
      Port->GotError(comm::kErrTooManyBadSubpackets);
      RxState = ZReceive::kAbandon;
    }
  } else if (!StoreReceivedData()) {
    RxState = ZReceive::kAbandon;
  } else {
    switch (Framing.ReceivedEnd) {
      case SubpacketEnd::kCrcW:  // acknowledged, then a new header
        Framing.SetTxPos(static_cast<std::uint32_t>(FilePos));
        Framing.SendHexHeader(ZACK);
        Framing.HeaderState = 0;
        RxState = ZReceive::kAwaitDataHeader;
        break;
      case SubpacketEnd::kCrcQ:  // acknowledged, more data follow
        Framing.SetTxPos(static_cast<std::uint32_t>(FilePos));
        Framing.SendHexHeader(ZACK);
        break;
      case SubpacketEnd::kCrcG:  // more data follow
        break;
      case SubpacketEnd::kCrcE:  // a header follows
        Framing.HeaderState = 0;
        BlockErrors = 0;
        RxState = ZReceive::kAwaitEof;
        break;
    }
  }
  ForceStatus = true;
  Framing.DataCount = 0;
  Framing.DataState = 0;
}

void ZmodemProtocol::RxAwaitEof() {
  if (HeaderFailed()) {
    FailedHeaderDuringFile();
  } else if (HeaderIs(ZEOF)) {
    TransferTicks = ElapsedTicks(TransferTimer);
    CommError = comm::kErrEndOfTransfer;
    ShowStatus(false, false);
    FinishReceivedFile();
  } else if (HeaderArrived()) {
    UnexpectedDuringFile();
  }
}

void ZmodemProtocol::RxCheckEof() {
  if (FilePos == Framing.RxPos) {
    FinishReceivedFile();
  } else if (!CountUnexpected()) {
    // Data are missing: ask for them again (counted like any unexpected header).
    RxState = ZReceive::kAskPosition;
  }
}

void ZmodemProtocol::RxSendFin() {
  Framing.SetTxPos(static_cast<std::uint32_t>(FilePos));
  Framing.SendHexHeader(ZFIN);
  StartTimer(ReplyTimer, FinWait);
  OCount = 0;
  RxState = ZReceive::kAwaitOverAndOut;
}

void ZmodemProtocol::RxAwaitOverAndOut() {
  while (RxState == ZReceive::kAwaitOverAndOut && Port->CharReady()) {
    std::uint8_t c = 0;
    Port->GetChar(c);
    // The line end of the sender's ZFIN header and flow control come before its "OO"
    // and are no reason to stop waiting for it (the "OO" then reached the terminal).
    const std::uint8_t low = c & 0x7F;
    if (low == '\r' || low == '\n' || low == zm::kXon || low == zm::kXoff) continue;
    if (c == 'O') {
      if (++OCount >= 2) RxState = ZReceive::kFinish;
      continue;
    }
    // Anything else means the sender has gone back to being the BBS (some servers flush
    // away the "OO" as their transfer program ends): stop waiting instead of swallowing
    // the BBS's text for three times FinWait, and leave that text for the terminal.
    TextAfterCancel.Keep(c);
    TextFollowsFin = true;
    RxState = ZReceive::kFinish;
  }
  CommError = 0;
  if (RxState == ZReceive::kAwaitOverAndOut && TimerExpired(ReplyTimer))
    RxState = ++BlockErrors < FinRetries ? ZReceive::kSendFin : ZReceive::kFinish;
}

void ZmodemProtocol::RxAbandon() {
  // Outside a file's data little can be in flight; within it, the rest of the file
  // (unknown size: the cap).
  const std::int64_t rest = !FileOpen ? 1 : FileSize > FilePos ? FileSize - FilePos : 0;
  if (FileOpen) {
    std::uint16_t code = CommError;
    CloseWriting();
    RecordPartial();
    CommError = code;
    LogFileHook(*this, kLogReceiveFail);
  }
  if (CancelSent) {
    CancelDiscard = CancelDiscardTimes(rest);
    EscReleased = false;
    StartTimer(CancelQuietTimer, CancelDiscard.quiet);
    StartTimer(CancelDiscardTimer, CancelDiscard.limit);
  }
  if (Port->OutBuffUsed() > 0 || CancelSent) {
    StartTimer(ReplyTimer, TransferWait);
    RxState = ZReceive::kAwaitDrain;
  } else {
    RxState = ZReceive::kFinish;
  }
}

void ZmodemProtocol::RxAwaitDrain() {
  const bool discarding = CancelSent && DiscardInFlight();
  if (!discarding && (Port->OutBuffUsed() <= 1 || TimerExpired(ReplyTimer))) RxState = ZReceive::kFinish;
}

void ZmodemProtocol::RxFinish() {
  ShowLastStatus();
  if (!TextFollowsFin) Port->FlushInBuffer();
  Port->SetStripErrorClass(false);
  RxState = ZReceive::kFinished;
}

void ZmodemProtocol::RxFinished() {}

StepResult ZmodemProtocol::ReceiveStep() {
  CommError = SavedError;
  if (SavedError != comm::kErrCancelled && RxState < ZReceive::kAbandon && CheckUserAbort())
    RxState = ZReceive::kAbandon;
  if (ForceStatus || TimerExpired(StatusTimer)) {
    ShowStatus(false, false);
    StartTimer(StatusTimer, StatusInterval);
    ForceStatus = false;
  }
  if (RxState == ZReceive::kAwaitOffer || RxState == ZReceive::kAwaitDataHeader || RxState == ZReceive::kAwaitEof) {
    // Bytes that keep coming without a header are no answer either.
    AwaitHeader(true);
    if (Header == HeaderResult::kCancelled) RxState = ZReceive::kAbandon;
  }
  switch (RxState) {
    case ZReceive::kInvite: RxInvite(); break;
    case ZReceive::kAwaitInvitationPause: RxAwaitInvitationPause(); break;
    case ZReceive::kAwaitOffer: RxAwaitOffer(); break;
    case ZReceive::kAwaitFileInfo: RxAwaitFileInfo(); break;
    case ZReceive::kAwaitAttention: RxAwaitAttention(); break;
    case ZReceive::kTakeAttention: RxTakeAttention(); break;
    case ZReceive::kAskPosition: RxAskPosition(); break;
    case ZReceive::kOpenFile: RxOpenFile(); break;
    case ZReceive::kAwaitDataHeader: RxAwaitDataHeader(); break;
    case ZReceive::kAwaitData: RxAwaitData(); break;
    case ZReceive::kAwaitEof: RxAwaitEof(); break;
    case ZReceive::kCheckEof: RxCheckEof(); break;
    case ZReceive::kSendFin: RxSendFin(); break;
    case ZReceive::kAwaitOverAndOut: RxAwaitOverAndOut(); break;
    case ZReceive::kAbandon: RxAbandon(); break;
    case ZReceive::kAwaitDrain: RxAwaitDrain(); break;
    case ZReceive::kFinish: RxFinish(); break;
    case ZReceive::kFinished: RxFinished(); break;
  }

  StepResult r = kStepAgain;
  switch (RxState) {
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
  if (Framing.HeaderState == 6) Framing.HeaderState = 0;
  SavedError = CommError;
  return r;
}

}  // namespace xfer
