#include "xfer/ymodem_protocol.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "comm/upper_case.h"
#include "platform/dos/dos_file.h"
#include "xfer/dos_path.h"

namespace xfer {
namespace {

namespace dos = platform::dos;

constexpr std::size_t kHeaderDataSize = 128;

// The field that starts at `at`: up to a 0x00 (or also a space), at most `max` bytes,
// never past `length`. `at` ends on the byte that ended the field.
std::string Field(const std::uint8_t* data, std::size_t length, std::size_t& at, std::size_t max, bool space_ends) {
  std::string out;
  while (at < length && data[at] != 0 && !(space_ends && data[at] == ' ') && out.size() < max)
    out.push_back(static_cast<char>(data[at++]));
  return out;
}

// A decimal size that fits in 31 bits, else 0 (not a valid number).
std::int32_t DecimalSize(const std::string& s) {
  if (s.empty()) return 0;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
    if (v > 0x7FFFFFFF) return 0;
  }
  return static_cast<std::int32_t>(v);
}

}  // namespace

YmodemHeader ReadYmodemHeader(const std::uint8_t* data, std::size_t length) {
  YmodemHeader h;
  std::size_t at = 0;
  h.Name = Field(data, length, at, 254, false);
  for (char& c : h.Name)
    if (c == '/') c = '\\';
  h.Name = comm::UpperCase(h.Name);
  h.Name = h.Name.substr(0, 79);
  ++at;  // the name's 0x00
  h.Size = DecimalSize(Field(data, length, at, 255, true));
  ++at;  // the byte that ended the size
  std::string date = Field(data, length, at, 255, true);
  if (!date.empty()) {
    h.Date = Protocol::OctalToLong(date);
    // A date of zero is no date; anything else that gives 0 was not an octal number.
    h.BadDate = h.Date == 0 && date.find_first_not_of('0') != std::string::npos;
  }
  return h;
}

std::string SafeReceiveName(std::string_view dest_dir, std::string_view remote_name) {
  std::string base = JustFileName(remote_name);
  for (char& c : base) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '_';
  }
  if (base.empty() || base == "." || base == "..") base = "NONAME";
  return JoinPath(dest_dir, base).substr(0, 79);
}

YmodemProtocol::YmodemProtocol(TransferPort& port, bool use_1k, bool streaming, std::uint16_t options)
    : XmodemProtocol(port, use_1k, streaming, options) {
  HeaderBuffer.reset(new (std::nothrow) std::uint8_t[kXmodemBufferSize]());
  Use1K = use_1k || streaming;
  GMode = streaming;
  ProtocolType = streaming ? 5 : 4;
  if (streaming) TurnDelay = 0;
  EotNaksWanted = 0;
  ExistingFileRule = 1;
}

YmodemProtocol::~YmodemProtocol() = default;

std::unique_ptr<YmodemProtocol> YmodemProtocol::Create(TransferPort& port, bool use_1k, bool streaming,
                                                       std::uint16_t options) {
  auto engine = std::make_unique<YmodemProtocol>(port, use_1k, streaming, options);
  if (!engine->Constructed()) return nullptr;
  if (!engine->DataBuffer || !engine->HeaderBuffer) {
    port.GotError(comm::kErrNoMemory);
    return nullptr;
  }
  return engine;
}

std::uint8_t YmodemProtocol::FirstBlockNumber() { return FirstBlockNum; }

// --- sender ---

void YmodemProtocol::BuildHeader() {
  std::string name = (Options & kOptYmodemFullPath) ? PathName : JustFileName(PathName);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  std::string fields = name;
  fields.push_back('\0');
  fields += std::to_string(FileSize);
  if (FileDate != 0) fields += " " + OctalString(DosToUnixTime(FileDate));
  std::memset(HeaderBuffer.get(), 0, 1024);
  std::memcpy(HeaderBuffer.get(), fields.data(), std::min(fields.size(), kHeaderDataSize));
}

void YmodemProtocol::ExhaustedBeforeAnyFile() {
  if (FilesReceived == 0 && code_ == 0) code_ = comm::kErrTimeout;
}

void YmodemProtocol::HeaderNeverAcknowledged() {
  // Whichever file of the batch it announced, that file stays unsent: never a success.
  if (code_ == 0) code_ = comm::kErrTimeout;
}

void YmodemProtocol::NoFurtherHeader() {
  // Noise dropped while waiting (9914) is a warning, not the batch's outcome: a sender that
  // left as it sent its closing header (flushed away on its terminal) is followed by the
  // modem's NO CARRIER text, and the files before it arrived whole.
  if (code_ == comm::kErrUnexpectedChar) code_ = 0;
  ExhaustedBeforeAnyFile();
}

bool YmodemProtocol::HeaderRetryLeft() {
  if (!CountBlockError()) return true;
  NoFurtherHeader();
  return false;
}

void YmodemProtocol::PrepareTransmit() {
  BeginTransmit();
  code_ = 0;
  HeaderSent = false;
  FilesReceived = 0;
  ResetCounters();
  ShowFirstStatusWith(comm::kStatusOpening);
  BatchTxState = YSend::kStartHandshake;
}

void YmodemProtocol::BatchTxStartHandshake() {
  HandshakeAttempt = 0;
  BatchTxState = NextHandshakeTry() ? YSend::kAwaitHandshake : YSend::kSendEnd;
}

void YmodemProtocol::BatchTxAwaitHandshake() {
  switch (AwaitHandshake()) {
    case Handshake::kPending: break;
    case Handshake::kTaken:
      StartTimer(TransferTimer, 0);
      BlockErrors = 0;
      if (GMode) MaxBlockErrors = 0;
      BatchTxState = YSend::kNextFile;
      break;
    case Handshake::kGaveUp: BatchTxState = YSend::kSendEnd; break;
  }
}

void YmodemProtocol::BatchTxNextFile() {
  const FileSearch next = NextFile(NextName);
  SetCode(next.Code);
  if (!next.Found) {
    BatchTxState = YSend::kSendEnd;
    return;
  }
  PathName = comm::UpperCase(NextName);
  SetCode(OpenForReading());
  if (code_ != 0) {
    // A listed file that cannot be read ends the batch, without the end header.
    EndTransfer();
    BatchTxState = YSend::kFinished;
    return;
  }
  AnnouncedSize = FileSize;
  BuildHeader();
  BlockLen = 128;
  Use1K = false;
  StartChar = kSoh;
  FileSize = 128;
  BytesRemaining = 128;
  BytesTransferred = 0;
  TransferTicks = 0;
  PathName.clear();
  BlockOffset = 1;
  BatchTxState = YSend::kSendHeader;
}

void YmodemProtocol::BatchTxSendHeader() {
  BlockNum = 0;
  code_ = BlockSent(HeaderBuffer.get());
  if (code_ != 0) {
    BatchTxState = YSend::kSendEnd;
    return;
  }
  HeaderSent = true;
  StartTimer(ReplyTimer, 1092);
  BatchTxState = YSend::kAwaitHeaderDrain;
}

void YmodemProtocol::BatchTxAwaitHeaderDrain() {
  if (!TransmitDrained()) return;
  StartTimer(ReplyTimer, BlockWait);
  BatchTxState = YSend::kAwaitHeaderReply;
}

void YmodemProtocol::BatchTxAwaitHeaderReply() {
  const bool answered = Port->CharReady();
  if (!answered && !TimerExpired(ReplyTimer)) return;
  // Streaming: the waiting character is the receiver's start for the data.
  if (answered && (GMode || ProcessBlockReply())) {
    BatchTxState = YSend::kStartData;
  } else if (code_ == comm::kErrCancelled) {
    // The receiver's two CANs end the batch as they end an Xmodem send: at once, without
    // the closing header.
    Port->FlushOutBuffer();
    BatchTxState = YSend::kSendEnd;
  } else if (answered && CanCount == 1) {
    // A first CAN: its second may follow; silence until the reply wait ends sends the
    // header again.
  } else if (CountBlockError()) {
    HeaderNeverAcknowledged();
    BatchTxState = YSend::kSendEnd;
  } else {
    // A wrong answer's code must not stop the header going again.
    if (answered) code_ = 0;
    BatchTxState = YSend::kSendHeader;
  }
}

void YmodemProtocol::BatchTxStartData() {
  BytesTransferred = 0;
  TransferTicks = 0;
  ++StatusNesting;
  PathName = comm::UpperCase(NextName);
  FileSize = AnnouncedSize;
  BytesRemaining = AnnouncedSize;
  Use1K = true;
  BlockLen = 1024;
  StartChar = kStx;
  FirstBlockNum = 1;
  CheckType = 1;
  ForceStatus = true;
  TxState = XSend::kOpenFile;
  BatchTxState = YSend::kSendFile;
}

StepResult YmodemProtocol::BatchTxSendFile() {
  StepResult r = XmodemTransmitStep();
  if (r != kStepFinished) return r;
  if (code_ == 0) ++FilesReceived;
  BatchTxState = code_ == 0 ? YSend::kStartHandshake : YSend::kSendEnd;
  Port->SetStripErrorClass(true);
  return kStepAgain;
}

void YmodemProtocol::BatchTxSendEnd() {
  BatchTxState = YSend::kAwaitEndDrain;
  CloseReading();
  if (code_ == comm::kErrAborted || code_ == comm::kErrCancelled) {
    EndTransfer();
    BatchTxState = YSend::kFinished;
  } else if (HeaderSent) {
    std::memset(HeaderBuffer.get(), 0, kHeaderDataSize);
    BlockNum = 0;
    Use1K = false;
    BlockLen = 128;
    StartChar = kSoh;
    BlockOffset = 1;
    // The closing header is a courtesy: errors counted earlier must not turn it into
    // a cancel, and its own failure is not the batch's.
    BlockErrors = 0;
    BlockSent(HeaderBuffer.get());
  }
  StartTimer(ReplyTimer, EotWait);
}

void YmodemProtocol::BatchTxAwaitEndDrain() {
  if (!TransmitDrained()) return;
  StartTimer(ReplyTimer, BlockWait);
  BatchTxState = YSend::kAwaitEndReply;
}

void YmodemProtocol::BatchTxAwaitEndReply() {
  if (!Port->CharReady() && !TimerExpired(ReplyTimer)) return;
  if (Port->CharReady()) {
    // The answer to the closing header is taken off the line; it changes nothing.
    std::uint8_t c;
    Port->GetChar(c);
  }
  EndTransfer();
  BatchTxState = YSend::kFinished;
}

StepResult YmodemProtocol::TransmitStep() {
  // While a file's data go, the Xmodem sender watches the user's abort and shows the status;
  // an abort does not cut off the closing header.
  if (BatchTxState != YSend::kSendFile && BatchTxState != YSend::kSendEnd && BatchTxState != YSend::kAwaitEndDrain) {
    if (const std::uint16_t code = CheckUserAbort()) {
      code_ = code;
      BatchTxState = YSend::kSendEnd;
      LogFileHook(*this, kLogSendFail);
    }
  }
  if (BatchTxState != YSend::kSendFile) PeriodicStatus();

  switch (BatchTxState) {
    case YSend::kStartHandshake: BatchTxStartHandshake(); break;
    case YSend::kAwaitHandshake: BatchTxAwaitHandshake(); break;
    case YSend::kNextFile: BatchTxNextFile(); break;
    case YSend::kSendHeader: BatchTxSendHeader(); break;
    case YSend::kAwaitHeaderDrain: BatchTxAwaitHeaderDrain(); break;
    case YSend::kAwaitHeaderReply: BatchTxAwaitHeaderReply(); break;
    case YSend::kStartData: BatchTxStartData(); break;
    case YSend::kSendFile: return BatchTxSendFile();
    case YSend::kSendEnd: BatchTxSendEnd(); break;
    case YSend::kAwaitEndDrain: BatchTxAwaitEndDrain(); break;
    case YSend::kAwaitEndReply: BatchTxAwaitEndReply(); break;
    case YSend::kFinished: break;
  }

  switch (BatchTxState) {
    case YSend::kAwaitHandshake:
    case YSend::kAwaitHeaderDrain:
    case YSend::kAwaitHeaderReply:
    case YSend::kAwaitEndDrain:
    case YSend::kAwaitEndReply: return kStepWaiting;
    case YSend::kFinished: return kStepFinished;
    default: return kStepAgain;
  }
}

// --- receiver ---

void YmodemProtocol::PrepareReceive() {
  XmodemPrepareReceive();
  FilesReceived = 0;
  ResetCounters();
  ShowFirstStatus();
  SenderWaiting = false;
  BatchRxState = YReceive::kPrepareHeader;
}

void YmodemProtocol::ReadHeader() {
  YmodemHeader h = ReadYmodemHeader(HeaderBuffer.get(), BlockLen);
  if (Options & kOptYmodemKeepPath) {
    PathName = h.Name.empty() ? SafeReceiveName(DestDir, h.Name) : h.Name;
  } else {
    PathName = SafeReceiveName(DestDir, h.Name);
  }
  FileSize = h.Size;
  BytesRemaining = FileSize;
  ReceivedDate = h.Date;
  if (h.BadDate) {
    // A warning for the status line only: the file still comes, without the date.
    ReceivedDate = 0;
    ShowStatusWith(comm::kErrBadHeaderDate);
  }
}

// A cut or a date that cannot be set leaves the file as it came: the transfer still worked.
void YmodemProtocol::PostProcess() {
  dos::DosFile file;
  if (file.Open(PathName, dos::kSharedReadWrite) != dos::kOk) return;
  if (AnnouncedSize != 0) {
    std::int64_t extra = file.Size() - AnnouncedSize;
    if (extra > 0 && extra < 1024) {
      // The last block's padding is cut; a file much longer than announced is kept.
      if (file.Seek(AnnouncedSize) == dos::kOk) file.Truncate();
    } else if (extra < 0) {
      // Less than announced arrived: the file is kept as it is, and the transfer failed.
      code_ = comm::kErrBlockShort;
    }
  }
  if (ReceivedDate != 0) {
    std::uint32_t packed = UnixToDosTime(ReceivedDate);
    dos::PackedDateTime when;
    when.Date = static_cast<std::uint16_t>(packed >> 16);
    when.Time = static_cast<std::uint16_t>(packed & 0xFFFF);
    file.SetDateTime(when);
  }
  file.Close();
}

void YmodemProtocol::BatchRxPrepareHeader() {
  JunkBytes = 0;
  FileSize = 0;
  BytesRemaining = 0;
  // The bytes and time of the file before stay until the next header is taken, so that the
  // status at the batch's end shows that file's rate, as the other engines' does.
  BlockNum = 0;
  PathName.clear();
  std::memset(HeaderBuffer.get(), 0, 1024);
  RxOverhead = 4;
  CheckType = 3;
  Use1K = false;
  // The pause lets a sender that is still starting up begin to listen; one whose file's end
  // was just acknowledged waits for the next header's start character and gets it at once.
  StartTimer(ReplyTimer, 9);
  BatchRxState = YReceive::kAwaitInvitationPause;
  if (SenderWaiting) BatchRxAwaitInvitationPause();
}

void YmodemProtocol::BatchRxAwaitInvitationPause() {
  if (!SenderWaiting && !TimerExpired(ReplyTimer)) return;
  SenderWaiting = false;
  ReplyChar = HandshakeChar();
  code_ = PutByte(static_cast<std::uint8_t>(ReplyChar));
  EotCount = 0;
  CanCount = 0;
  StartTimer(ReplyTimer, HandshakeWait);
  FirstBlockPending = true;
  BatchRxState = YReceive::kAwaitSender;
}

void YmodemProtocol::BatchRxAwaitSender() {
  if (Port->CharReady()) {
    BatchRxState = YReceive::kAwaitHeaderStart;
  } else if (FarSideGone()) {
    // The sender has hung up (its closing header can be lost as it leaves): waiting
    // out the retries would only keep the user waiting.
    NoFurtherHeader();
    BatchRxState = YReceive::kFinish;
  } else if (TimerExpired(ReplyTimer)) {
    if (!HeaderRetryLeft()) {
      BatchRxState = YReceive::kFinish;
      return;
    }
    if (BlockErrors > 3) {
      // A sender that never answers 'C' may know only the checksum.
      CheckType = 1;
      RxOverhead = 3;
      ReplyChar = static_cast<char>(kNak);
    }
    code_ = PutByte(static_cast<std::uint8_t>(ReplyChar));
    StartTimer(ReplyTimer, HandshakeWait);
  }
}

void YmodemProtocol::BatchRxAwaitHeaderStart() {
  if (!Port->CharReady()) {
    if (FarSideGone()) {
      NoFurtherHeader();
      BatchRxState = YReceive::kFinish;
    } else if (TimerExpired(ReplyTimer)) {
      if (HeaderRetryLeft()) {
        Port->FlushInBuffer();
        BatchRxState = YReceive::kAwaitInvitationPause;
      } else {
        BatchRxState = YReceive::kFinish;
      }
    }
    return;
  }
  switch (std::uint8_t c = ScanForStartChar()) {
    case kSoh:
    case kStx:
      BlockLen = c == kSoh ? 128 : 1024;
      if (FirstBlockPending) {
        StartTimer(TransferTimer, 0);
        FirstBlockPending = false;
      }
      Collected = 0;
      if (GMode) MaxBlockErrors = 0;
      // The whole header has to arrive within this wait.
      StartTimer(ReplyTimer, HandshakeWait);
      BatchRxState = YReceive::kAwaitHeaderRest;
      break;
    case kCan:
      if (SenderCancelled()) BatchRxState = YReceive::kFinish;
      break;
    case kEot:
      CanCount = 0;
      if (++EotCount == 1) {
        code_ = PutByte(kNak);
      } else {
        code_ = PutByte(kAck);
        // Before any file these end a file whose header never came: that is no empty batch.
        ExhaustedBeforeAnyFile();
        BatchRxState = YReceive::kFinish;
      }
      break;
    default:
      // Noise only. A far side that sends anything but a header for ever is cut off.
      if (TooMuchJunk()) BatchRxState = YReceive::kFinish;
      break;
  }
}

void YmodemProtocol::BatchRxAwaitHeaderRest() {
  if (CollectBytes(HeaderBuffer.get(), false)) {
    BatchRxState = YReceive::kCheckHeader;
  } else if (TimerExpired(ReplyTimer)) {
    BatchRxState = HeaderRetryLeft() ? YReceive::kPrepareHeader : YReceive::kFinish;
  }
}

void YmodemProtocol::BatchRxCheckHeader() {
  std::uint16_t size = 0;
  // A header is no part of a file's figures: the file before keeps its bytes and time.
  const std::int32_t bytes = BytesTransferred, ticks = TransferTicks;
  const std::uint16_t code = CheckAndAnswer(HeaderBuffer.get(), size);
  BytesTransferred = bytes;
  TransferTicks = ticks;
  if (code != 0) {
    code_ = code;
    if (GMode) {
      BatchRxState = YReceive::kFinish;
    } else {
      StartTimer(ReplyTimer, HandshakeWait);
      BatchRxState = YReceive::kAwaitSender;
    }
    return;
  }
  // A header without a name ends the batch. Some senders put more than zeros after
  // the empty name of their closing header, so only the name decides.
  if (HeaderBuffer[0] == 0) {
    BatchRxState = YReceive::kFinish;
    return;
  }
  ReadHeader();
  BytesTransferred = 0;
  TransferTicks = 0;
  CheckType = 3;
  Use1K = true;
  BlockLen = 1024;
  FirstBlockNum = 1;
  AnnouncedSize = FileSize;
  BatchRxState = YReceive::kPrepareFile;
}

void YmodemProtocol::BatchRxPrepareFile() {
  XmodemPrepareReceive();
  BatchRxState = YReceive::kReceiveFile;
}

StepResult YmodemProtocol::BatchRxReceiveFile() {
  StepResult r = XmodemReceiveStep();
  if (r != kStepFinished) return r;
  if (code_ == 0) {
    PostProcess();
    if (code_ == 0) ++FilesReceived;
  }
  if (code_ == 0) {
    StartTimer(ReplyTimer, HandshakeWait);
    ForceStatus = true;
    SenderWaiting = true;
    BatchRxState = YReceive::kPrepareHeader;
  } else {
    BatchRxState = YReceive::kFinish;
  }
  Port->SetStripErrorClass(true);
  return kStepAgain;
}

void YmodemProtocol::BatchRxFinish() {
  EndTransfer();
  BatchRxState = YReceive::kFinished;
}

StepResult YmodemProtocol::ReceiveStep() {
  // While a file's data come, the Xmodem receiver watches the user's abort and shows the status.
  if (BatchRxState != YReceive::kReceiveFile) {
    if (const std::uint16_t code = CheckUserAbort()) {
      code_ = code;
      BatchRxState = YReceive::kFinish;
    }
    if (TimerExpired(StatusTimer) || ForceStatus) {
      ForceStatus = false;
      StartTimer(StatusTimer, StatusInterval);
      if (StatusNesting != 0) ShowStatus(false, false);
    }
  }

  switch (BatchRxState) {
    case YReceive::kPrepareHeader: BatchRxPrepareHeader(); break;
    case YReceive::kAwaitInvitationPause: BatchRxAwaitInvitationPause(); break;
    case YReceive::kAwaitSender: BatchRxAwaitSender(); break;
    case YReceive::kAwaitHeaderStart: BatchRxAwaitHeaderStart(); break;
    case YReceive::kAwaitHeaderRest: BatchRxAwaitHeaderRest(); break;
    case YReceive::kCheckHeader: BatchRxCheckHeader(); break;
    case YReceive::kPrepareFile: BatchRxPrepareFile(); break;
    case YReceive::kReceiveFile: return BatchRxReceiveFile();
    case YReceive::kFinish: BatchRxFinish(); break;
    case YReceive::kFinished: break;
  }

  switch (BatchRxState) {
    case YReceive::kAwaitInvitationPause:
    case YReceive::kAwaitSender:
    case YReceive::kAwaitHeaderStart:
    case YReceive::kAwaitHeaderRest: return kStepWaiting;
    case YReceive::kFinished: return kStepFinished;
    default: return kStepAgain;
  }
}

}  // namespace xfer
