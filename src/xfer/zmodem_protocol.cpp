// The Zmodem engine: what the receiver and the sender share on top of the framing.
#include "xfer/zmodem_protocol.h"

#include <algorithm>
#include <new>

#include "comm/crc.h"

namespace xfer {

using namespace zm;

// Builds the engine that one transfer runs on and holds the operations its two directions have in
// common. Each step of a transfer goes straight to the receiver or the sender, and these work back
// on the engine's counters, header wait and framing. A wait runs through AwaitHeader, which leaves
// its result in header_ and reply_timed_out_ for HeaderOutcome to turn into a table key. Make is
// the way in, since the framing's buffers must be allocated before any step.
ZmodemProtocol::ZmodemProtocol(TransferPort& port)
    : Protocol(port, 0), Framing(port), receiver_(*this), sender_(*this) {
  ProtocolType = 6;
  CheckType = 4;
  HandshakeWait = 1092;
  HandshakeRetry = 10;
  BlockLen = 1024;
  BlockOverhead = 20;
  TurnDelay = 0;
  TransferWait = 1092;
}

std::unique_ptr<ZmodemProtocol> ZmodemProtocol::Make(TransferPort& port) {
  std::unique_ptr<ZmodemProtocol> p(new (std::nothrow) ZmodemProtocol(port));
  if (!p) {
    port.GotError(comm::kErrNoMemory);
    return nullptr;
  }
  if (!p->Constructed()) return nullptr;
  if (port.OutBuffSize() < kMinTxBuffer) {
    CommError = comm::Warning(comm::kErrTxBufferTooSmall);
    return nullptr;
  }
  if (!p->Framing.Allocate()) {
    port.GotError(comm::kErrNoMemory);
    return nullptr;
  }
  return p;
}

ZmodemProtocol::~ZmodemProtocol() = default;

void ZmodemProtocol::PrepareReceive() { receiver_.Prepare(); }
StepResult ZmodemProtocol::ReceiveStep() { return receiver_.Step(); }
std::uint16_t ZmodemProtocol::OpenForWriting() { return receiver_.OpenForWriting(); }
std::uint16_t ZmodemProtocol::CloseWriting() { return receiver_.CloseWriting(); }
void ZmodemProtocol::PrepareTransmit() { sender_.Prepare(); }
StepResult ZmodemProtocol::TransmitStep() { return sender_.Step(); }

// The engine's own block-check operations (the file CRC of a ZCRC answer) follow the
// check type of the framing.
void ZmodemProtocol::UpdateBlockCheck(std::uint8_t b) {
  if (Framing.UseCrc32) {
    BlockCheck = comm::Crc32Table[(BlockCheck ^ b) & 0xFF] ^ (BlockCheck >> 8);
  } else {
    BlockCheck = comm::Crc16Update(b, static_cast<std::uint16_t>(BlockCheck));
  }
}

// The framing works on its own Check, so the engine's value is lent to it and read back; whatever
// Check held before is lost.
void ZmodemProtocol::SendBlockCheck() {
  Framing.Check = BlockCheck;
  Framing.SendCheck();
  BlockCheck = Framing.Check;
}

bool ZmodemProtocol::VerifyBlockCheck() {
  Framing.Check = BlockCheck;
  const bool good = Framing.CheckIsGood();
  BlockCheck = Framing.Check;
  return good;
}

// With bytes_can_time_out false, an expired timer goes unnoticed while characters are ready, so a
// slow header is not cut off. A header completed in this step wins over an expired timer.
void ZmodemProtocol::AwaitHeader(bool bytes_can_time_out) {
  reply_timed_out_ = false;
  if (Port->CharReady()) {
    header_ = Framing.CheckForHeader();
    if (header_ == HeaderResult::kBadCheck) ++TotalErrors;
    if (bytes_can_time_out && header_ == HeaderResult::kPending) reply_timed_out_ = TimerExpired(reply_timer_);
  } else {
    header_ = HeaderResult::kPending;
    reply_timed_out_ = TimerExpired(reply_timer_);
  }
  // A flood without a header is a failed header, as a time-out is.
  if (header_ == HeaderResult::kFlooded) {
    header_ = HeaderResult::kPending;
    reply_timed_out_ = true;
  }
}

// A cancel yields nothing here, just like a wait that goes on, so callers must test header_ for
// kCancelled themselves.
std::optional<std::uint16_t> ZmodemProtocol::HeaderOutcome() const {
  if (header_ == HeaderResult::kReceived) return Framing.RxType;
  if (header_ == HeaderResult::kBadCheck) return zm::kBadHeader;
  if (reply_timed_out_) return zm::kNoHeader;
  return std::nullopt;
}

SubpacketResult ZmodemProtocol::ReadSubpacket() {
  const SubpacketResult r = Framing.ReadDataSubpacket(BlockLen);
  if (r == SubpacketResult::kBadCheck || r == SubpacketResult::kTooLong) {
    ++TotalErrors;
    ++BlockErrors;
  }
  return r;
}

void ZmodemProtocol::SendSubpacket() {
  Framing.SendDataSubpacket();
  // The position moves on when the data are handed over, not when they are acknowledged.
  FilePos += Framing.DataCount();
  BytesTransferred += Framing.DataCount();
  BytesRemaining = std::max<std::int32_t>(BytesRemaining - Framing.DataCount(), 0);
  ForceStatus = true;
}

void ZmodemProtocol::SendCancel() {
  std::int32_t u = Port->OutBuffUsed();
  // Takes back the bytes still queued, less the framing overhead of each whole block, and must run
  // before the flush empties the queue. With 2100 queued, a BlockLen of 1024 and an overhead of
  // 20, that is 2100 - 2 * 20 = 2060.
  if (u > BlockLen && BlockLen > 0) BytesTransferred -= u - (u / BlockLen) * BlockOverhead;
  if (BytesTransferred < 0) BytesTransferred = 0;
  Port->FlushOutBuffer();
  // Eight CANs, more than the five in a row that count as a cancel, then ten backspaces.
  static constexpr char kCancel[] = "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b\b\b";
  Port->PutString(std::string_view(kCancel, 18));
  Port->DrainTx(1);
  CancelSent = true;
}

void ZmodemProtocol::Cancel() {
  SendCancel();
  Port->GotError(comm::kErrCancelled);
}

}  // namespace xfer
