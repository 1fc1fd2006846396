#include "xfer/xmodem_protocol.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "comm/crc.h"
#include "comm/upper_case.h"
#include "platform/dos/service.h"
#include "xfer/send_finish.h"

namespace xfer {
namespace {

constexpr char kCancelSequence[] = {kCan, kCan, kCan, kBs, kBs, kBs};

// The Xmodem checksum of a block (its low eight bits).
std::uint32_t Checksum(const std::uint8_t* data, std::size_t n) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += data[i];
  return sum & 0xFF;
}

// The check over a block's data as UpdateBlockCheck would leave it byte by byte (for
// CRC-16, before its two closing zero bytes).
std::uint32_t DataCheck(std::uint8_t check_type, const std::uint8_t* data, std::size_t n) {
  return check_type == 3 ? comm::Crc16Run(0, data, n) : Checksum(data, n);
}

// Reads one byte: 0, or the code of a failed read (the port reports it only in CommError,
// and need not clear it on a good one). A byte taken is work: the service points of the
// steps that act on it (the reply, the next block) must not idle as if the program waited
// for something.
std::uint16_t ReadChar(TransferPort& port, std::uint8_t& c) {
  CommError = 0;
  port.GetChar(c);
  if (CommError != 0) return CommError;
  platform::NoteBusy();
  return 0;
}

// Queues bytes for sending: 0, or the port's code when there was no room (a write is
// answered only in CommError).
std::uint16_t PutBytes(TransferPort& port, const std::uint8_t* data, std::size_t n) {
  std::size_t sent = 0;
  port.PutBlock(data, n, sent);
  return CommError;
}

bool HasDirectoryPart(const std::string& name) { return name.find_first_of(":\\/") != std::string::npos; }

}  // namespace

XmodemProtocol::XmodemProtocol(TransferPort& port, bool use_1k, bool streaming, std::uint16_t options)
    : Protocol(port, options) {
  Use1K = use_1k;
  BlockWait = 91;
  MaxBlockErrors = 5;
  BlockOverhead = 5;
  TurnDelay = 1000;
  EotWait = 182;
  GMode = streaming;
  if (streaming) {
    EotNaksWanted = 0;
    Use1K = true;
    TurnDelay = 0;
  }
  CheckType = 3;
  ProtocolType = 1;
  SetBlockSize(Use1K);
  DataBuffer.reset(new (std::nothrow) std::uint8_t[kXmodemBufferSize]());
}

XmodemProtocol::~XmodemProtocol() = default;

std::unique_ptr<XmodemProtocol> XmodemProtocol::Create(TransferPort& port, bool use_1k, bool streaming,
                                                       std::uint16_t options) {
  auto engine = std::make_unique<XmodemProtocol>(port, use_1k, streaming, options);
  if (!engine->Constructed()) return nullptr;
  if (!engine->DataBuffer) {
    port.GotError(comm::kErrNoMemory);
    return nullptr;
  }
  return engine;
}

void XmodemProtocol::SetBlockSize(bool use_1k) {
  if (use_1k) {
    BlockLen = 1024;
    StartChar = kStx;
    ProtocolType = GMode ? 3 : 2;
  } else {
    BlockLen = 128;
    StartChar = kSoh;
    ProtocolType = 0;
  }
}

std::uint16_t XmodemProtocol::SafeCharsPerSec() const {
  if (CharsPerSec != 0) return CharsPerSec;
  std::int32_t from_port = Port->Baud() / 10;
  return static_cast<std::uint16_t>(std::clamp<std::int32_t>(from_port, 1, 65535));
}

std::uint16_t XmodemProtocol::PutByte(std::uint8_t c) {
  Port->PutChar(c);
  return CommError;
}

void XmodemProtocol::PeriodicStatus() {
  if (TimerExpired(StatusTimer) || ForceStatus) {
    StartTimer(StatusTimer, StatusInterval);
    ForceStatus = false;
    ShowStatus(false, false);
  }
}

// --- block checks ---

void XmodemProtocol::UpdateBlockCheck(std::uint8_t byte) {
  if (CheckType == 3)
    BlockCheck = comm::Crc16Update(byte, static_cast<std::uint16_t>(BlockCheck));
  else
    BlockCheck = (BlockCheck + byte) & 0xFF;
}

void XmodemProtocol::SendBlockCheck() { PutBlockCheck(); }

std::uint16_t XmodemProtocol::PutBlockCheck() {
  if (CheckType == 3) {
    UpdateBlockCheck(0);
    UpdateBlockCheck(0);
    PutByte(static_cast<std::uint8_t>(BlockCheck >> 8));
  }
  return PutByte(static_cast<std::uint8_t>(BlockCheck));
}

bool XmodemProtocol::VerifyBlockCheck() {
  auto read = [this](std::uint8_t& c) {
    const std::uint16_t code = ReadChar(*Port, c);
    if (code == comm::kErrAborted) Cancel();
    return code == 0;
  };
  std::uint8_t hi = 0, lo = 0;
  if (CheckType == 3) {
    UpdateBlockCheck(0);
    UpdateBlockCheck(0);
    if (!read(hi) || !read(lo)) return false;
    return hi == static_cast<std::uint8_t>(BlockCheck >> 8) && lo == static_cast<std::uint8_t>(BlockCheck);
  }
  if (!read(lo)) return false;
  return lo == static_cast<std::uint8_t>(BlockCheck);
}

void XmodemProtocol::SendCancel() {
  Port->FlushOutBuffer();
  Port->PutString(std::string_view(kCancelSequence, sizeof kCancelSequence));
  Port->DrainTx(3);
  // The other side's data in flight keeps coming until it has read the cancel (a streaming
  // sender on a fast line can have megabytes on the way): it is taken off the line until
  // the line has been quiet for a block's time, for as long as what may still be in flight
  // takes at the line's speed, so that the terminal does not show it; text right behind it
  // (the BBS going on) is kept for the terminal. A second Esc ends the wait.
  // Acknowledged blocks leave at most a block on the way; a stream, the rest of the file.
  const std::int64_t rest = !GMode ? BlockLen : FileSize > BytesTransferred ? FileSize - BytesTransferred : 0;
  const DiscardTimes times = CancelDiscardTimes(rest);
  const std::int32_t ticks = std::max<std::int32_t>((BlockLen / SafeCharsPerSec()) * 18, times.Quiet);
  TickTimer quiet, limit;
  StartTimer(quiet, ticks);
  StartTimer(limit, times.Limit);
  bool released = false;
  while (!TimerExpired(quiet) && !TimerExpired(limit) && !EscAgain(released)) {
    bool got = false;
    for (int n = 0; n < 4096 && Port->CharReady(); ++n) {
      std::uint8_t c = 0;
      Port->GetChar(c);
      TextBehindData.Take(c);
      got = true;
    }
    if (got) StartTimer(quiet, ticks);
  }
  // A cancel for a reason already noted ends with that reason.
  if (code_ == 0) code_ = comm::kErrCancelled;
}

std::uint8_t XmodemProtocol::FirstBlockNumber() { return 1; }

char XmodemProtocol::HandshakeChar() {
  if (GMode) return 'G';
  return CheckType == 3 ? 'C' : static_cast<char>(kNak);
}

void XmodemProtocol::SendReply(char c) {
  if (GMode && static_cast<std::uint8_t>(c) == kAck) return;
  code_ = PutByte(static_cast<std::uint8_t>(c));
}

// --- sender ---

bool XmodemProtocol::ProcessHandshake() {
  std::uint8_t c = 0;
  if (const std::uint16_t code = ReadChar(*Port, c)) {
    code_ = code;
    CountBlockError();
    return false;
  }
  switch (c) {
    case kCan: code_ = comm::kErrCancelAtStart; return false;
    case kNak:
      CheckType = 1;
      ReceiverAcks = true;
      return true;
    case 'C':
      CheckType = 3;
      if (ProtocolType == 0) ProtocolType = 1;
      ReceiverAcks = true;
      return true;
    case 'G':
      GMode = true;
      CheckType = 3;
      ReceiverAcks = false;
      return true;
    default:
      CountBlockError();
      code_ = comm::kErrUnexpectedChar;
      return false;
  }
}

void XmodemProtocol::DeliveredBlock() {
  BytesTransferred += BlockLen;
  BytesRemaining = std::max<std::int32_t>(BytesRemaining - BlockLen, 0);
  TransferTicks = ElapsedTicks(TransferTimer);
  ++BlockNum;
  FilePos += BlockLen;
}

bool XmodemProtocol::ProcessBlockReply() {
  if (GMode) {
    code_ = 0;
    DeliveredBlock();
    if (ReceiverAcks) ++AcksOwed;
    if (Port->CharReady()) TakeStreamReply();
    return code_ == 0;
  }
  std::uint8_t c = 0;
  if (const std::uint16_t code = ReadChar(*Port, c)) {
    code_ = code;
    CountBlockError();
    return false;
  }
  if (c != kCan) CanCount = 0;
  if (c == kAck) {
    DeliveredBlock();
    return true;
  }
  if (c == kCan) {
    if (++CanCount >= 2) code_ = comm::kErrCancelled;
    return false;
  }
  CountBlockError();
  code_ = comm::kErrUnexpectedChar;
  return false;
}

void XmodemProtocol::TransmitBlock(std::uint8_t* block, std::uint16_t, std::uint8_t) { code_ = BlockSent(block); }

std::uint16_t XmodemProtocol::BlockSent(const std::uint8_t* block) {
  if (BlockErrors > MaxBlockErrors) {
    if (Use1K && BlockLen == 1024) {
      // A line that keeps failing long blocks may still carry short ones.
      BlockLen = 128;
      StartChar = kSoh;
      BlockErrors = 0;
    } else {
      SendCancel();
      return comm::kErrTooManyErrors;
    }
  }
  // Handing a block to the port is work: the driver's service points while it starts the
  // transmitter must not idle a millisecond with the block half queued.
  platform::NoteBusy();
  std::uint8_t number = static_cast<std::uint8_t>(BlockNum);
  std::uint8_t head[3] = {StartChar, number, static_cast<std::uint8_t>(255 - number)};
  if (const std::uint16_t code = PutBytes(*Port, head, sizeof head)) return code;
  const std::uint8_t* data = block + (BlockOffset - 1);
  if (const std::uint16_t code = PutBytes(*Port, data, BlockLen)) return code;
  BlockCheck = DataCheck(CheckType, data, BlockLen);
  return PutBlockCheck();
}

void XmodemProtocol::TransmitEot(bool first) {
  if (first) {
    BlockErrors = 0;
    EotNaks = 0;
    --BlockNum;
  }
  code_ = PutByte(kEot);
}

bool XmodemProtocol::EotReplyReading() {
  std::uint8_t c = 0;
  if (const std::uint16_t code = ReadChar(*Port, c)) {
    code_ = code;
    CountBlockError();
    return false;
  }
  switch (c) {
    case kAck: code_ = comm::kErrEndOfTransfer; return true;
    case kCan: code_ = comm::kErrCancelled; return true;
    case kNak:
      // The first two NAKs are the receiver's normal check of the end.
      if (++EotNaks >= 3) CountBlockError();
      return false;
    default: CountBlockError(); return false;
  }
}

void XmodemProtocol::TakeStreamReply() {
  std::uint8_t c = 0;
  if (const std::uint16_t code = ReadChar(*Port, c)) {
    code_ = code;
    return;
  }
  if (c == kCan) {
    code_ = comm::kErrCancelled;
  } else if (ReceiverAcks && c == kAck) {
    if (AcksOwed > 0) --AcksOwed;
  } else if (ReceiverAcks && c == kNak) {
    StreamBlockLost();
  }
}

void XmodemProtocol::StreamBlockLost() {
  CountBlockError();
  SendCancel();
  code_ = comm::kErrTooManyErrors;
}

bool XmodemProtocol::NextHandshakeTry() {
  StartTimer(ReplyTimer, HandshakeWait);
  ++HandshakeAttempt;
  if (HandshakeAttempt > HandshakeRetry) {
    code_ = comm::kErrTimeout;
    return false;
  }
  return true;
}

XmodemProtocol::Handshake XmodemProtocol::AwaitHandshake() {
  if (Port->CharReady()) {
    if (ProcessHandshake()) return Handshake::kTaken;
    if (code_ == comm::kErrCancelAtStart || !NextHandshakeTry()) return Handshake::kGaveUp;
  } else if (TimerExpired(ReplyTimer) && !NextHandshakeTry()) {
    return Handshake::kGaveUp;
  }
  return Handshake::kPending;
}

void XmodemProtocol::PrepareTransmit() {
  BeginTransmit();
  code_ = 0;
  ResetCounters();
  CheckType = 1;
  ShowFirstStatus();
  std::string name;
  const FileSearch next = NextFile(name);
  if (!next.Found) {
    // A search that ends without a code still must not start a transfer of nothing.
    SetCode(next.Code != 0 ? next.Code : comm::kErrNoFileMatch);
    EndTransfer();
    return;
  }
  PathName = name;
  ForceStatus = true;
  TxState = XSend::kOpenFile;
}

StepResult XmodemProtocol::TransmitStep() { return XmodemTransmitStep(); }

void XmodemProtocol::TxOpenFile() {
  ResetCounters();
  LastBlockRead = false;
  PathName = comm::UpperCase(PathName);
  LogFileHook(*this, kLogSendStart);
  SetCode(OpenForReading());
  if (code_ != 0) {
    TxState = XSend::kFinish;
    return;
  }
  BlockNum = FirstBlockNumber();
  MaxBlockErrors = 5;
  AcksOwed = 0;
  if (Port->InBuffUsed() > 1) Port->FlushInBuffer();
  HandshakeAttempt = 0;
  TxState = NextHandshakeTry() ? XSend::kAwaitHandshake : XSend::kFinish;
}

void XmodemProtocol::TxAwaitHandshake() {
  switch (AwaitHandshake()) {
    case Handshake::kPending: break;
    case Handshake::kTaken:
      StartTimer(TransferTimer, 0);
      FilePos = 0;
      if (GMode) MaxBlockErrors = 0;
      TxState = XSend::kReadBlock;
      break;
    case Handshake::kGaveUp: TxState = XSend::kFinish; break;
  }
}

void XmodemProtocol::TxReadBlock() {
  BlockBytes = BlockLen;
  BlockOffset = 1;
  BlockErrors = 0;
  const BlockRead read = ReadBlock(DataBuffer.get(), BlockBytes);
  LastBlockRead = read.Last;
  SetCode(read.Code);
  if (code_ != 0) {
    TxState = XSend::kFinish;
    return;
  }
  StartTimer(ReplyTimer, TransferWait);
  TxState = XSend::kAwaitRoom;
}

void XmodemProtocol::TxAwaitRoom() {
  if (Port->OutBuffFree() > BlockLen + 5) {
    TxState = XSend::kSendBlock;
  } else if (TimerExpired(ReplyTimer)) {
    code_ = comm::kErrBufferFull;
    TxState = XSend::kFinish;
  }
}

void XmodemProtocol::TxSendBlock() {
  if (BlockBytes == 0) {
    TxState = XSend::kSendFirstEot;
    return;
  }
  if (code_ != 0) {
    SendCancel();
    TxState = XSend::kFinish;
    return;
  }
  code_ = BlockSent(DataBuffer.get());
  if (code_ != 0) {
    Port->FlushOutBuffer();
    TxState = XSend::kFinish;
  } else if (GMode) {
    TxState = XSend::kAwaitBlockReply;
  } else {
    StartTimer(ReplyTimer, 1092);
    TxState = XSend::kAwaitDrain;
  }
  ForceStatus = true;
}

void XmodemProtocol::TxAwaitDrain() {
  if (!TransmitDrained()) return;
  StartTimer(ReplyTimer, BlockWait);
  TxState = XSend::kAwaitBlockReply;
}

void XmodemProtocol::TxAwaitBlockReply() {
  if (!Port->CharReady() && !GMode) {
    if (TimerExpired(ReplyTimer)) {
      CountBlockError();
      TxState = XSend::kSendBlock;
    }
    return;
  }
  if (ProcessBlockReply()) {
    // After a fall-back to short blocks the last buffer may hold more than was sent.
    if (LastBlockRead && BlockBytes <= BlockLen) {
      std::int32_t drain_secs = Port->OutBuffSize() / SafeCharsPerSec();
      StartTimer(ReplyTimer, 2 * comm::SecondsToTicks(drain_secs));
      TxState = XSend::kAwaitLastDrain;
    } else {
      TxState = XSend::kReadBlock;
    }
  } else if (code_ == comm::kErrCancelled) {
    Port->FlushOutBuffer();
    TxState = XSend::kFinish;
  } else if (code_ == comm::kErrTooManyErrors) {
    TxState = XSend::kFinish;  // the stream lost a block; its cancel sequence is on the way
  } else if (CanCount == 0) {
    // A NAK or noise: the block goes again.
    code_ = 0;
    TxState = XSend::kAwaitRoom;
  }
}

void XmodemProtocol::TxAwaitLastDrain() {
  if (TransmitDrained()) TxState = XSend::kSendFirstEot;
}

void XmodemProtocol::TxSendFirstEot() {
  TransmitEot(true);
  StartTimer(ReplyTimer, BlockWait + (GMode ? EotWait : 0));
  TxState = XSend::kAwaitEotReply;
}

void XmodemProtocol::TxSendEot() {
  TransmitEot(false);
  StartTimer(ReplyTimer, BlockWait);
  if (BlockErrors <= MaxBlockErrors) {
    TxState = XSend::kAwaitEotReply;
  } else {
    code_ = comm::kErrTooManyErrors;
    TxState = XSend::kFinish;
  }
}

void XmodemProtocol::TxAwaitEotReply() {
  if (AcksOwed > 0) {
    // Answers to streamed blocks come first; an ACK among them is not the EOT's, and
    // their silence is a block's unanswered wait, which a stream cannot retry.
    if (Port->CharReady()) {
      TakeStreamReply();
      if (code_ == comm::kErrCancelled || code_ == comm::kErrTooManyErrors)
        TxState = XSend::kFinish;
      else
        code_ = 0;
    } else if (TimerExpired(ReplyTimer)) {
      StreamBlockLost();
      TxState = XSend::kFinish;
    }
    return;
  }
  if (Port->CharReady()) {
    TxState = EotReplyReading() ? XSend::kFinish : XSend::kSendEot;
  } else if (TimerExpired(ReplyTimer)) {
    // An unanswered EOT is sent again without counting an error.
    TxState = XSend::kSendEot;
  }
}

void XmodemProtocol::TxFinish() {
  code_ = FinishSend(*this, code_);
  TxState = XSend::kFinished;
}

StepResult XmodemProtocol::XmodemTransmitStep() {
  if (const std::uint16_t code = CheckUserAbort()) {
    code_ = code;
    TxState = XSend::kFinish;
  } else {
    PeriodicStatus();
  }

  switch (TxState) {
    case XSend::kOpenFile: TxOpenFile(); break;
    case XSend::kAwaitHandshake: TxAwaitHandshake(); break;
    case XSend::kReadBlock: TxReadBlock(); break;
    case XSend::kAwaitRoom: TxAwaitRoom(); break;
    case XSend::kSendBlock: TxSendBlock(); break;
    case XSend::kAwaitDrain: TxAwaitDrain(); break;
    case XSend::kAwaitBlockReply: TxAwaitBlockReply(); break;
    case XSend::kAwaitLastDrain: TxAwaitLastDrain(); break;
    case XSend::kSendFirstEot: TxSendFirstEot(); break;
    case XSend::kSendEot: TxSendEot(); break;
    case XSend::kAwaitEotReply: TxAwaitEotReply(); break;
    case XSend::kFinish: TxFinish(); break;
    case XSend::kFinished: break;
  }

  switch (TxState) {
    case XSend::kAwaitHandshake:
    case XSend::kAwaitRoom:
    case XSend::kAwaitDrain:
    case XSend::kAwaitBlockReply:
    case XSend::kAwaitLastDrain:
    case XSend::kAwaitEotReply: return kStepWaiting;
    case XSend::kFinished: return kStepFinished;
    default: return kStepAgain;
  }
}

// --- receiver ---

bool XmodemProtocol::RetryLeft() {
  if (!CountBlockError()) return true;
  code_ = comm::kErrTimeout;
  return false;
}

bool XmodemProtocol::SenderCancelled() {
  EotCount = 0;
  if (++CanCount <= 2) return false;
  SendCancel();
  return true;
}

bool XmodemProtocol::TooMuchJunk() {
  if (JunkBytes <= kJunkLimit) return false;
  SendCancel();
  code_ = comm::kErrTimeout;
  return true;
}

void XmodemProtocol::AcceptEot() {
  Port->PutChar(kAck);
  code_ = comm::kErrEndOfTransfer;
}

std::uint8_t XmodemProtocol::ScanForStartChar() {
  code_ = 0;
  BlockErrors = 0;
  for (std::size_t scanned = 0; scanned < kScanPerStep && Port->CharReady(); ++scanned) {
    std::uint8_t c = 0;
    if (const std::uint16_t code = ReadChar(*Port, c)) {
      code_ = code;
      continue;
    }
    if (c == kSoh || c == kStx) TextBehindData.Clear();
    if (c == kSoh || c == kStx || c == kEot || c == kCan) {
      JunkBytes = 0;
      return c;
    }
    ++JunkBytes;
    // A BBS goes on writing once its sender has ended; when the sender's closing header was
    // lost, that text comes while a header is awaited and is kept for the terminal.
    TextBehindData.Take(c);
    code_ = comm::kErrUnexpectedChar;
    EotCount = 0;
    CanCount = 0;
  }
  return 0;
}

bool XmodemProtocol::CollectBytes(std::uint8_t* buffer, bool restart_timer) {
  // What is already waiting is taken in one step, up to the end of the block: a step still
  // never waits, and a fast line does not cost one pass of the run loop per 9 bytes.
  const std::uint16_t whole = BlockLen + RxOverhead;
  const std::uint16_t before = Collected;
  while (Collected < whole && Port->CharReady()) {
    // What the port holds is copied at once; a port without a buffer goes byte by byte.
    const std::span<const std::uint8_t> held = Port->Buffered();
    if (!held.empty()) {
      const std::size_t n = std::min<std::size_t>(held.size(), whole - Collected);
      std::memcpy(buffer + Collected, held.data(), n);
      Port->Consume(n);
      platform::NoteBusy();
      Collected = static_cast<std::uint16_t>(Collected + n);
      continue;
    }
    std::uint8_t c = 0;
    if (const std::uint16_t code = ReadChar(*Port, c)) {
      code_ = code;
      break;
    }
    buffer[Collected++] = c;
  }
  // The timer restarts once for the bytes of this step (they all arrived by now): a restart
  // per byte read the tick counter per byte, and every eighth of those service points idled
  // a millisecond while the block was already in hand.
  if (Collected != before && restart_timer) StartTimer(ReplyTimer, BlockWait);
  return Collected >= whole;
}

void XmodemProtocol::ReceiveBlock(std::uint8_t* block, std::uint16_t& size, char& reply) {
  code_ = 0;
  reply = static_cast<char>(kNak);
  if (block[1] != static_cast<std::uint8_t>(255 - block[0])) {
    CountBlockError();
    Port->FlushInBuffer();
    SendCancel();
    code_ = comm::kErrBadBlockNumber;
    return;
  }
  const std::uint8_t* data = block + 2;
  BlockCheck = DataCheck(CheckType, data, BlockLen);
  bool good;
  if (CheckType == 3) {
    UpdateBlockCheck(0);
    UpdateBlockCheck(0);
    good = data[BlockLen] == static_cast<std::uint8_t>(BlockCheck >> 8) &&
           data[BlockLen + 1] == static_cast<std::uint8_t>(BlockCheck);
  } else {
    good = data[BlockLen] == static_cast<std::uint8_t>(BlockCheck);
  }
  if (!good) {
    CountBlockError();
    Port->FlushInBuffer();
    code_ = comm::kErrBadCheck;
    return;
  }
  if (block[0] == static_cast<std::uint8_t>(BlockNum - 1)) {
    reply = static_cast<char>(kAck);
    BlockErrors = 0;
    code_ = comm::kErrDuplicateBlock;
    return;
  }
  if (block[0] != static_cast<std::uint8_t>(BlockNum)) {
    SendCancel();
    code_ = comm::kErrBadBlockNumber;
    return;
  }
  reply = static_cast<char>(kAck);
  std::memmove(block, data, BlockLen);
  ++BlockNum;
  BytesTransferred += BlockLen;
  BytesRemaining = std::max<std::int32_t>(BytesRemaining - BlockLen, 0);
  TransferTicks = ElapsedTicks(TransferTimer);
  BlockErrors = 0;
  size = BlockLen;
}

std::uint16_t XmodemProtocol::CheckAndAnswer(std::uint8_t* buffer, std::uint16_t& size) {
  size = 0;
  ReceiveBlock(buffer, size, ReplyChar);
  const std::uint16_t code = code_;
  SendReply(ReplyChar);
  return code;
}

void XmodemProtocol::XmodemPrepareReceive() {
  BeginReceive();
  code_ = 0;
  JunkBytes = 0;
  RxState = XReceive::kOpenFile;
  ResetCounters();
}

void XmodemProtocol::PrepareReceive() { XmodemPrepareReceive(); }

StepResult XmodemProtocol::ReceiveStep() { return XmodemReceiveStep(); }

void XmodemProtocol::RxOpenFile() {
  ShowFirstStatusWith(comm::kStatusOpening);
  if (PathName.empty()) {
    code_ = comm::kErrNoReceiveName;
    EndTransfer();
    RxState = XReceive::kFinished;
    return;
  }
  if (!HasDirectoryPart(PathName) && !DestDir.empty()) {
    std::string dir = DestDir;
    if (dir.back() != ':' && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    PathName = (dir + PathName).substr(0, 79);
  }
  PathName = comm::UpperCase(PathName);
  LogFileHook(*this, kLogReceiveStart);
  if (!AcceptFileHook(*this)) {
    SendCancel();
    code_ = comm::kErrFileRefused;
    RxState = XReceive::kRefuseFile;
    return;
  }
  SetCode(OpenForWriting());
  if (code_ != 0) {
    SendCancel();
    RxState = XReceive::kFinish;
    return;
  }
  FilePos = 0;
  ReplyChar = HandshakeChar();
  SendReply(ReplyChar);
  BlockNum = 1;
  EotCount = 0;
  CanCount = 0;
  MaxBlockErrors = 5;
  StartTimer(ReplyTimer, HandshakeWait);
  FirstBlockPending = true;
  RxOverhead = CheckType == 3 ? 4 : 3;
  RxState = XReceive::kAwaitSender;
}

void XmodemProtocol::RxAwaitSender() {
  if (Port->CharReady()) {
    RxState = XReceive::kAwaitBlockStart;
    return;
  }
  if (!TimerExpired(ReplyTimer)) return;
  if (!RetryLeft()) {
    RxState = XReceive::kFinish;
    return;
  }
  if (ReplyChar == 'C' && BlockErrors > 3) {
    // A sender that never answers 'C' may know only the checksum.
    ReplyChar = static_cast<char>(kNak);
    BlockErrors = 0;
    --RxOverhead;
    CheckType = 1;
  }
  SendReply(ReplyChar);
  StartTimer(ReplyTimer, HandshakeWait);
}

void XmodemProtocol::RxAwaitBlockStart() {
  if (!Port->CharReady()) {
    if (TimerExpired(ReplyTimer)) RxBlockStartTimedOut();
    return;
  }
  if (FirstBlockPending) {
    StartTimer(TransferTimer, 0);
    FirstBlockPending = false;
  }
  switch (std::uint8_t c = ScanForStartChar()) {
    case kSoh:
    case kStx:
      BlockLen = c == kSoh ? 128 : 1024;
      Collected = 0;
      StartTimer(ReplyTimer, BlockWait);
      if (GMode) MaxBlockErrors = 0;
      RxState = XReceive::kAwaitBlockRest;
      break;
    case kCan:
      if (SenderCancelled()) RxState = XReceive::kFinish;
      break;
    case kEot:
      CanCount = 0;
      if (++EotCount > EotNaksWanted) {
        AcceptEot();
        RxState = XReceive::kFinish;
      } else {
        code_ = PutByte(kNak);
        StartTimer(ReplyTimer, BlockWait);
      }
      break;
    default:
      // Noise only. A far side that sends anything but blocks for ever is cut off.
      if (TooMuchJunk() || !RetryLeft()) {
        RxState = XReceive::kFinish;
      } else {
        JunkBytes += Port->InBuffUsed();
        Port->FlushInBuffer();
        code_ = PutByte(kNak);
      }
      break;
  }
}

void XmodemProtocol::RxBlockStartTimedOut() {
  if (EotCount > 0) {
    // The EOT was not repeated: it stands.
    AcceptEot();
    RxState = XReceive::kFinish;
  } else if (!RetryLeft()) {
    RxState = XReceive::kFinish;
  } else if (CanCount > 0) {
    code_ = comm::kErrCancelled;
    RxState = XReceive::kFinish;
  } else {
    SendReply(ReplyChar);
    StartTimer(ReplyTimer, BlockWait);
    RxState = XReceive::kAwaitSender;
  }
}

void XmodemProtocol::RxAwaitBlockRest() {
  if (CollectBytes(DataBuffer.get(), true)) {
    RxState = XReceive::kCheckBlock;
  } else if (TimerExpired(ReplyTimer)) {
    code_ = PutByte(kNak);
    StartTimer(ReplyTimer, BlockWait);
    RxState = XReceive::kAwaitBlockStart;
  }
}

void XmodemProtocol::RxCheckBlock() {
  std::uint16_t size = 0;
  const std::uint16_t code = CheckAndAnswer(DataBuffer.get(), size);
  if (code != 0) {
    code_ = code;
    if (code == comm::kErrBadBlockNumber || GMode) {
      // Out of sequence, or a stream that cannot repeat a block: the transfer ends.
      if (GMode) SendCancel();
      Port->FlushOutBuffer();
      RxState = XReceive::kFinish;
    } else {
      ForceStatus = true;
      hold_status_ = true;
      StartTimer(ReplyTimer, HandshakeWait);
      RxState = XReceive::kAwaitSender;
    }
    return;
  }
  SetCode(WriteBlock(DataBuffer.get(), size));
  if (code_ != 0) {
    SendCancel();
    RxState = XReceive::kFinish;
    return;
  }
  FilePos += size;
  StartTimer(ReplyTimer, BlockWait);
  ForceStatus = true;
  RxState = XReceive::kAwaitBlockStart;
}

void XmodemProtocol::RxRefuseFile() {
  if (const std::uint16_t code = CloseWriting()) SetCode(code);
  LogFileHook(*this, kLogReceiveRefused);
  EndTransfer();
  RxState = XReceive::kFinished;
}

void XmodemProtocol::RxFinish() {
  if (const std::uint16_t code = CloseWriting()) SetCode(code);
  if (code_ == comm::kErrEndOfTransfer) {
    code_ = 0;
    LogFileHook(*this, kLogReceiveOk);
  } else {
    LogFileHook(*this, kLogReceiveFail);
  }
  EndTransfer();
  RxState = XReceive::kFinished;
}

StepResult XmodemProtocol::XmodemReceiveStep() {
  if (const std::uint16_t code = CheckUserAbort()) {
    code_ = code;
    RxState = XReceive::kFinish;
  }
  hold_status_ = false;

  switch (RxState) {
    case XReceive::kOpenFile: RxOpenFile(); break;
    case XReceive::kAwaitSender: RxAwaitSender(); break;
    case XReceive::kAwaitBlockStart: RxAwaitBlockStart(); break;
    case XReceive::kAwaitBlockRest: RxAwaitBlockRest(); break;
    case XReceive::kCheckBlock: RxCheckBlock(); break;
    case XReceive::kRefuseFile: RxRefuseFile(); break;
    case XReceive::kFinish: RxFinish(); break;
    case XReceive::kFinished: break;
  }

  // The status line is left alone while the transfer ends, and in the step of a bad block.
  const bool ending =
      RxState == XReceive::kRefuseFile || RxState == XReceive::kFinish || RxState == XReceive::kFinished;
  if (!ending && !hold_status_) PeriodicStatus();

  switch (RxState) {
    case XReceive::kAwaitSender:
    case XReceive::kAwaitBlockStart:
    case XReceive::kAwaitBlockRest: return kStepWaiting;
    case XReceive::kFinished: return kStepFinished;
    default: return kStepAgain;
  }
}

}  // namespace xfer
