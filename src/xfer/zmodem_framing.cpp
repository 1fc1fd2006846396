// Zmodem framing: block checks, escaping, headers and data subpackets, and the readers
// that assemble them across steps.
#include "xfer/zmodem_framing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "comm/comm_error.h"
#include "comm/crc.h"
#include "comm/tick_timer.h"
#include "xfer/protocol.h"

namespace xfer {

using namespace zm;

namespace {

// Lower case only: ReadHexDigit turns any character outside this set into 0, and HoldsHexHeader
// rejects the digits that contain one.
constexpr char kHexDigits[] = "0123456789abcdef";

// The bytes a run of subpacket data stops at: ZDLE and the flow control characters.
constexpr std::array<bool, 256> kRunStops = [] {
  std::array<bool, 256> t{};
  for (std::uint8_t c : {kZdle, kXon, kXoff, std::uint8_t{0x91}, std::uint8_t{0x93}}) t[c] = true;
  return t;
}();

// The bytes that are always escaped (flow control, ZDLE, and their high-bit forms).
constexpr bool AlwaysEscaped(std::uint8_t c) {
  return c == 0x11 || c == 0x13 || c == 0x10 || c == 0x91 || c == 0x93 || c == 0x90 || c == 0x18;
}

// How a byte goes out: as it is, escaped, or escaped only after "@" (a carriage return
// there would complete a modem escape). One table for each EscapeControls setting, so
// that a whole block is escaped with one look-up per byte.
enum EscapeKind : std::uint8_t { kPlain, kEscaped, kEscapedAfterAt };

// With controls set, the mask 0x60 picks 0x00-0x1F and 0x80-0x9F, which takes in both carriage
// returns (0x0D and 0x8D). They are then always escaped, so kEscapedAfterAt occurs only in the
// table made without controls.
constexpr std::array<std::uint8_t, 256> MakeEscapeKinds(bool controls) {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    const auto c = static_cast<std::uint8_t>(i);
    if ((controls && (c & 0x60) == 0) || AlwaysEscaped(c))
      t[c] = kEscaped;
    else if ((c & 0x7F) == 0x0D)
      t[c] = kEscapedAfterAt;
  }
  return t;
}

constexpr std::array<std::uint8_t, 256> kEscapeKinds = MakeEscapeKinds(false);
constexpr std::array<std::uint8_t, 256> kEscapeKindsWithControls = MakeEscapeKinds(true);

// Escapes n bytes into out (room for 2n); last is the byte that went out before them and
// becomes the last that went out. Returns the length written.
std::size_t EscapeRun(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::uint8_t& last, bool controls) {
  // The table is chosen once per run, so EscapeControls must not change in the middle of a block.
  const std::uint8_t* kinds = controls ? kEscapeKindsWithControls.data() : kEscapeKinds.data();
  std::uint8_t prev = last;
  std::size_t o = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t c = in[i];
    const std::uint8_t kind = kinds[c];
    // The comparison ignores the high bit, so 0x40 and 0xC0 both count as "@". After 0x40 a 0x0D
    // goes out as 0x18 0x4D; after any other byte it goes out unchanged.
    if (kind != kPlain && (kind == kEscaped || (prev & 0x7F) == 0x40)) {
      out[o++] = kZdle;
      c ^= 0x40;
    }
    out[o++] = c;
    // prev holds the byte in its transmitted form, after the XOR, because what matters is what a
    // modem on the line sees.
    prev = c;
  }
  last = prev;
  return o;
}

}  // namespace

// Allocation failure is reported by the return value, not by an exception. The readers and
// builders write through these buffers without testing them, so this must have returned true
// first.
bool ZmodemFraming::Allocate() {
  DataBuffer.reset(new (std::nothrow) std::uint8_t[kDataBufferSize]);
  EscapedBuffer.reset(new (std::nothrow) std::uint8_t[kEscapedBufferSize]);
  if (!DataBuffer || !EscapedBuffer) return false;
  std::fill_n(DataBuffer.get(), kDataBufferSize, 0);
  return true;
}

// Check serves both kinds of CRC, and UseCrc32 decides how it is read. Changing UseCrc32 between
// seeding Check and testing it would make the result meaningless.
void ZmodemFraming::UpdateCheck(std::uint8_t b) {
  if (UseCrc32) {
    Check = comm::Crc32Table[(Check ^ b) & 0xFF] ^ (Check >> 8);
  } else {
    Check = comm::Crc16Update(b, static_cast<std::uint16_t>(Check));
  }
}

void ZmodemFraming::SendCheck() {
  if (UseCrc32) {
    // The CRC-32 goes out inverted and low byte first; that order is what makes the receiver's
    // register end at the constant CheckIsGood compares with.
    Check = ~Check;
    for (int i = 0; i < 4; ++i) SendEscaped(static_cast<std::uint8_t>(Check >> (8 * i)));
  } else {
    // The CRC-16 needs two zero bytes pushed through it before it is sent, and it goes high byte
    // first, the reverse of the CRC-32.
    UpdateCheck(0);
    UpdateCheck(0);
    SendEscaped(static_cast<std::uint8_t>(Check >> 8));
    SendEscaped(static_cast<std::uint8_t>(Check));
  }
}

// Expects the received check bytes to have gone through UpdateCheck already. A good CRC-32 then
// leaves a fixed residue, while a good CRC-16 leaves zero. The CRC-16 branch alters Check, so call
// this once per header or subpacket.
bool ZmodemFraming::CheckIsGood() {
  if (UseCrc32) return Check == 0xDEBB20E3u;
  UpdateCheck(0);
  UpdateCheck(0);
  return (Check & 0xFFFF) == 0;
}

// Appends one or two bytes at out + n and advances n. LastSent is shared with the block escaping,
// so the "@" rule also holds across the border between a block and single bytes.
void ZmodemFraming::PutEscapedInto(std::uint8_t c, std::uint8_t* out, std::size_t& n) {
  n += EscapeRun(&c, 1, out + n, LastSent, EscapeControls);
}

void ZmodemFraming::SendEscaped(std::uint8_t c) {
  std::uint8_t out[2];
  std::size_t n = 0;
  PutEscapedInto(c, out, n);
  for (std::size_t i = 0; i < n; ++i) port_.PutChar(out[i]);
}

// Sends nothing but still moves LastSent on, so the returned text has to go out next, before
// anything else is escaped.
std::string ZmodemFraming::EscapeToText(std::uint8_t c) {
  std::uint8_t out[2];
  std::size_t n = 0;
  PutEscapedInto(c, out, n);
  return std::string(reinterpret_cast<char*>(out), n);
}

void ZmodemFraming::SetTxPos(std::uint32_t pos) {
  // Low byte first: position 0x00012345 is stored as 45 23 01 00.
  for (int i = 0; i < 4; ++i) TxHeader[i] = static_cast<std::uint8_t>(pos >> (8 * i));
}

void ZmodemFraming::SendHexHeader(std::uint8_t type) {
  // A hex header is always checked with CRC-16. The setting is put back at the end so that sending
  // one does not change the check used for the binary frames around it.
  bool saved = UseCrc32;
  UseCrc32 = false;
  Check = 0;
  char text[32];
  std::size_t n = 0;
  text[n++] = '*';
  text[n++] = '*';
  text[n++] = static_cast<char>(kZdle);
  text[n++] = 'B';
  auto hex = [&](std::uint8_t b) {
    text[n++] = kHexDigits[b >> 4];
    text[n++] = kHexDigits[b & 15];
  };
  // The hex digits are only the transport form; the CRC runs over the byte values themselves. The
  // whole text is at most 4 + 14 + 3 = 21 characters, which fits the 32 of the buffer.
  hex(type);
  UpdateCheck(type);
  for (std::uint8_t b : TxHeader) {
    hex(b);
    UpdateCheck(b);
  }
  UpdateCheck(0);
  UpdateCheck(0);
  hex(static_cast<std::uint8_t>(Check >> 8));
  hex(static_cast<std::uint8_t>(Check));
  text[n++] = 0x0D;
  text[n++] = static_cast<char>(0x8A);
  if (type != ZFIN && type != ZACK) text[n++] = static_cast<char>(kXon);
  port_.PutString(std::string_view(text, n));
  UseCrc32 = saved;
}

void ZmodemFraming::SendBinaryHeader(std::uint8_t type) {
  // The choice made here stays in UseCrc32 after the header has gone out.
  UseCrc32 = Crc32Allowed;
  port_.PutChar(kZpad);
  port_.PutChar(kZdle);
  if (UseCrc32) {
    SendEscaped(kZbin32);
    // Check is seeded after the format byte has been sent, because the CRC covers only the type
    // and the four header bytes.
    Check = 0xFFFFFFFFu;
  } else {
    SendEscaped(kZbin);
    Check = 0;
  }
  SendEscaped(type);
  UpdateCheck(type);
  for (std::uint8_t b : TxHeader) {
    SendEscaped(b);
    UpdateCheck(b);
  }
  SendCheck();
}

// Prepares a subpacket ahead of SendDataSubpacket, which can then send it with little work. The
// CRC is taken over the plain data, before escaping. Data beyond kDataBufferSize is cut off, which
// also keeps the escaped form within twice that size.
void ZmodemFraming::BuildDataSubpacket(const std::uint8_t* data, std::size_t n) {
  UseCrc32 = Crc32Allowed;
  n = std::min(n, kDataBufferSize);
  Check = UseCrc32 ? comm::Crc32Run(0xFFFFFFFFu, data, n) : comm::Crc16Run(0, data, n);
  EscapedLength = static_cast<std::uint16_t>(EscapeRun(data, n, EscapedBuffer.get(), LastSent, EscapeControls));
  // Check and UseCrc32 are overwritten by any header sent between building and sending, so the
  // subpacket keeps its own copies.
  subpacket_check_ = Check;
  subpacket_crc32_ = UseCrc32;
}

void ZmodemFraming::SendDataSubpacket() {
  UseCrc32 = subpacket_crc32_;
  Check = subpacket_check_;
  if (EscapedLength > 0) {
    std::size_t sent = 0;
    port_.PutBlock(EscapedBuffer.get(), EscapedLength, sent);
  }
  const auto end = static_cast<std::uint8_t>(FrameEnd);
  // The frame end byte is part of the CRC, but the ZDLE before it is not. An empty subpacket is
  // therefore just ZDLE, the end byte and the check.
  UpdateCheck(end);
  port_.PutChar(kZdle);
  port_.PutChar(end);
  SendCheck();
  if (FrameEnd == SubpacketEnd::kCrcW) port_.PutChar(kXon);
}

// True means carry on. The fifth CAN in a row raises kErrCancelled; any other byte starts the
// count again. The count is shared with ReadEscapedByte.
bool ZmodemFraming::CountCan(std::uint8_t c) {
  if (c != kCan) {
    can_count_ = 0;
    return true;
  }
  if (++can_count_ < 5) return true;
  port_.GotError(comm::kErrCancelled);
  return false;
}

ZmodemFraming::Escaped ZmodemFraming::ReadHeaderByte(std::uint8_t& c) {
  port_.GetChar(c);
  // Flow control characters are not part of a header; one per call, so that a flood of
  // them is bounded by the caller like any other.
  if (c == kXon || c == kXoff) return Escaped::kIgnored;
  // The high bit is dropped, so a header whose bytes arrive with parity set is still recognised.
  c &= 0x7F;
  return CountCan(c) ? Escaped::kData : Escaped::kCancelled;
}

// Decodes one byte, perhaps over two calls: when the byte after a ZDLE has not arrived,
// escape_pending_ is set and the next call resumes there. The caller makes sure that a character
// is ready or that first_char_ holds one.
ZmodemFraming::Escaped ZmodemFraming::ReadEscapedByte(std::uint8_t& c) {
  if (!escape_pending_) {
    if (have_first_char_) {
      c = first_char_;
      have_first_char_ = false;
    } else {
      port_.GetChar(c);
    }
    if (c == 0x11 || c == 0x13 || c == 0x91 || c == 0x93) return Escaped::kIgnored;
    if (c != kZdle) {
      can_count_ = 0;
      return Escaped::kData;
    }
    // Inside data a ZDLE is also the first CAN of a cancel, so one more is needed.
    if (++can_count_ > 5) {
      port_.GotError(comm::kErrCancelled);
      return Escaped::kCancelled;
    }
  }
  if (!port_.CharReady()) {
    escape_pending_ = true;
    return Escaped::kIncomplete;
  }
  escape_pending_ = false;
  port_.GetChar(c);
  switch (c) {
    case kCan:
      // From a count of 0, six 0x18 in a row are taken as three pairs. The counts after each are
      // 2, 4 and 6: the first two pairs come back as data, the third cancels.
      if (++can_count_ >= 5) {
        port_.GotError(comm::kErrCancelled);
        return Escaped::kCancelled;
      }
      return Escaped::kData;
    case kZcrcE:
    case kZcrcG:
    case kZcrcQ:
    // c keeps the end byte undecoded, since the caller needs it both for the CRC and as
    // ReceivedEnd.
    case kZcrcW: can_count_ = 0; return Escaped::kFrameEnd;
    // These two do not follow the XOR rule, which would turn 'l' into 0x2C and 'm' into 0x2D.
    case 'l': c = 0x7F; break;
    case 'm': c = 0xFF; break;
    default: c ^= 0x40; break;
  }
  can_count_ = 0;
  return Escaped::kData;
}

std::uint8_t ZmodemFraming::ReadHexDigit(bool& cancelled) {
  std::uint8_t c = 0;
  port_.GetChar(c);
  if (!CountCan(c)) cancelled = true;
  for (std::uint8_t i = 0; i < 16; ++i)
    if (kHexDigits[i] == static_cast<char>(c)) return i;
  // A character that is no hex digit reads as 0; the damage is left for the header's CRC to find.
  return 0;
}

bool ZmodemFraming::ReadHexByte(std::uint8_t& b, bool& cancelled) {
  // The high digit waits in hex_byte_ when the low one has not arrived, and hex_pending_ keeps the
  // next call from reading it again. For "3f" this holds 0x30, and the low digit adds 0x0F.
  if (!hex_pending_) hex_byte_ = static_cast<std::uint8_t>(ReadHexDigit(cancelled) << 4);
  if (cancelled) return false;
  if (!port_.CharReady()) {
    hex_pending_ = true;
    return false;
  }
  hex_pending_ = false;
  b = static_cast<std::uint8_t>(hex_byte_ + ReadHexDigit(cancelled));
  return !cancelled;
}

// Shared by the hex and binary readers. Index 0 is the type, 1 to 4 the header bytes, and the rest
// the CRC up to check_end: 6 for two CRC bytes, 8 for four. CRC bytes are not stored, only run
// through Check.
HeaderResult ZmodemFraming::TakeHeaderByte(std::uint8_t b, std::uint8_t& index, std::uint8_t check_end) {
  UpdateCheck(b);
  HeaderResult r = HeaderResult::kPending;
  if (index == 0) {
    RxType = b;
  } else if (index <= 4) {
    RxHeader[index - 1] = b;
  } else if (index == check_end) {
    if (CheckIsGood()) {
      r = HeaderResult::kReceived;
    } else {
      port_.GotError(comm::Warning(comm::kErrBadCheck));
      // The search for the next header starts from scratch; the index is set back to 0 when its
      // format byte is found.
      header_step_ = HeaderStep::kSeekPad;
      r = HeaderResult::kBadCheck;
    }
  }
  ++index;
  return r;
}

HeaderResult ZmodemFraming::ReadHexHeader() {
  if (!port_.CharReady()) return HeaderResult::kPending;
  std::uint8_t b = 0;
  bool cancelled = false;
  if (!ReadHexByte(b, cancelled)) return cancelled ? HeaderResult::kCancelled : HeaderResult::kPending;
  if (hex_index_ == 0) Check = 0;
  // This stays false after the header, so data subpackets that follow a hex header are checked
  // with CRC-16.
  UseCrc32 = false;
  return TakeHeaderByte(b, hex_index_, 6);
}

HeaderResult ZmodemFraming::ReadBinaryHeader(bool crc32) {
  if (!port_.CharReady()) return HeaderResult::kPending;
  std::uint8_t b = 0;
  switch (ReadEscapedByte(b)) {
    case Escaped::kCancelled: return HeaderResult::kCancelled;
    case Escaped::kIncomplete:
    case Escaped::kIgnored: return HeaderResult::kPending;
    default: break;  // a frame end inside a header is one more (damaged) byte of it
  }
  // Check is seeded only once a first byte has really been decoded; calls that ended early leave
  // the index at 0 and come through here again.
  if (bin_index_ == 0) {
    UseCrc32 = crc32;
    Check = crc32 ? 0xFFFFFFFFu : 0;
  }
  return TakeHeaderByte(b, bin_index_, crc32 ? 8 : 6);
}

HeaderResult ZmodemFraming::CheckForHeader() {
  HeaderResult r = HeaderResult::kPending;
  for (std::size_t scanned = 0; header_step_ != HeaderStep::kComplete && r == HeaderResult::kPending &&
                                scanned < kScanPerStep && port_.CharReady();
       ++scanned) {
    // Counts over successive calls and is cleared by a complete header, so a line that delivers
    // endless noise ends in kFlooded instead of being scanned forever.
    if (++header_junk_ > kJunkLimit) {
      header_junk_ = 0;
      header_step_ = HeaderStep::kSeekPad;
      port_.GotError(comm::kErrTimeout);
      return HeaderResult::kFlooded;
    }
    // Relies on the order of HeaderStep: the three searching steps come before those that read a
    // header's contents.
    if (header_step_ <= HeaderStep::kSeekFormat) {
      std::uint8_t c = 0;
      const Escaped kind = ReadHeaderByte(c);
      if (kind == Escaped::kCancelled) return HeaderResult::kCancelled;
      if (kind == Escaped::kIgnored) continue;
      switch (header_step_) {
        case HeaderStep::kSeekPad:
          if (c == kZpad) header_step_ = HeaderStep::kSeekZdle;
          break;
        case HeaderStep::kSeekZdle:
          // Another "*" keeps the step where it is, so the two pads of a hex header, or a longer
          // row of them, still lead to the ZDLE.
          if (c == kZdle)
            header_step_ = HeaderStep::kSeekFormat;
          else if (c != kZpad)
            header_step_ = HeaderStep::kSeekPad;
          break;
        default:  // the format after "*" ZDLE
          if (c == kZbin || c == kZbin32) {
            header_step_ = c == kZbin ? HeaderStep::kBinary16 : HeaderStep::kBinary32;
            bin_index_ = 0;
            escape_pending_ = false;
            header_was_hex_ = false;
            r = ReadBinaryHeader(c == kZbin32);
          } else if (c == kZhex) {
            header_step_ = HeaderStep::kHex;
            hex_index_ = 0;
            hex_pending_ = false;
            header_was_hex_ = true;
            r = ReadHexHeader();
          } else {
            header_step_ = HeaderStep::kSeekPad;
          }
          break;
      }
    } else if (header_step_ == HeaderStep::kBinary16 || header_step_ == HeaderStep::kBinary32) {
      r = ReadBinaryHeader(header_step_ == HeaderStep::kBinary32);
    } else {
      r = ReadHexHeader();
    }
    if (r == HeaderResult::kReceived) header_step_ = HeaderStep::kComplete;
  }
  // A complete header is reported at once, even when it was the last thing received.
  if (header_step_ != HeaderStep::kComplete) return r;
  // header_step_ stays at kComplete, so until it is set back, a further call reads nothing and
  // reports the same header again.
  header_junk_ = 0;
  hex_tail_ = header_was_hex_ ? 1 : 0;
  // Only for these two types is the header read as a file position; other types leave RxPos as it
  // was.
  if (RxType == ZDATA || RxType == ZEOF) RxPos = HeaderPos(RxHeader);
  return HeaderResult::kReceived;
}

// The fast path of ReadDataSubpacket: decodes straight from the port's buffer and leaves anything
// special to ReadEscapedByte. For example 41 18 51 42 yields 41 11 42, consumes four bytes and
// costs three of the budget. False means nothing was taken and no state has changed.
bool ZmodemFraming::TakeDataRun(std::uint16_t limit, std::size_t& budget) {
  const std::span<const std::uint8_t> in = port_.Buffered();
  const std::uint8_t* p = in.data();
  const std::size_t n = in.size();
  if (n == 0) return false;
  std::uint8_t* out = DataBuffer.get();
  const std::uint16_t start = data_count_;
  std::uint16_t count = start;
  std::size_t steps = budget;
  std::size_t i = 0;
  for (;;) {
    // Plain bytes are copied as they are, up to the next byte that needs a look.
    const std::size_t room = std::min({n - i, steps, static_cast<std::size_t>(limit - count)});
    std::size_t j = 0;
    while (j < room && !kRunStops[p[i + j]]) ++j;
    std::memcpy(out + count, p + i, j);
    i += j;
    count = static_cast<std::uint16_t>(count + j);
    steps -= j;
    // When the limit, the budget or the input is used up, room is 0 and the loop ends here, so the
    // escape below can neither write past the limit nor take steps below zero. A flow control
    // character also stops the run.
    if (j == room || p[i] != kZdle) break;
    // A ZDLE is also the first CAN of a cancel: after four, ReadEscapedByte counts it.
    if (i + 1 >= n || (i == 0 && can_count_ >= 5)) break;
    const std::uint8_t e = p[i + 1];
    // A possible cancel and a frame end stay in the port's buffer, ZDLE included, for the slow
    // path to read whole.
    if (e == kCan || (e >= kZcrcE && e <= kZcrcW)) break;
    out[count++] = e == 'l' ? 0x7F : e == 'm' ? 0xFF : static_cast<std::uint8_t>(e ^ 0x40);
    i += 2;
    --steps;
  }
  if (i == 0) return false;
  if (start == 0) Check = UseCrc32 ? 0xFFFFFFFFu : 0;
  // One CRC pass over the decoded bytes gives the same Check as UpdateCheck byte by byte, so fast
  // and slow path can alternate within a subpacket.
  Check = UseCrc32 ? comm::Crc32Run(Check, out + start, count - start)
                   : comm::Crc16Run(static_cast<std::uint16_t>(Check), out + start, count - start);
  // p points into the port's buffer, so the bytes are released only after the last use of it.
  port_.Consume(i);
  can_count_ = 0;
  data_count_ = count;
  budget = steps;
  return true;
}

// Progress is kept in members (data_count_, reading_check_, crc_index_, hex_tail_), so after
// kPending the caller simply calls again. Data stops at the smaller of block_len and the buffer
// size.
SubpacketResult ZmodemFraming::ReadDataSubpacket(std::uint16_t block_len) {
  const std::uint16_t limit = std::min<std::uint16_t>(block_len, kDataBufferSize);
  // More than a whole escaped subpacket per call, but never unbounded: a flood of flow
  // control characters (which are skipped) must not keep the step from ending.
  std::size_t budget = 4 * kScanPerStep;
  while ((have_first_char_ || port_.CharReady()) && budget > 0) {
    if (!reading_check_ && hex_tail_ == 0 && !escape_pending_ && !have_first_char_ && TakeDataRun(limit, budget))
      continue;
    --budget;
    if (hex_tail_ != 0 && !escape_pending_ && !have_first_char_) {
      // Data after a hex header start after its carriage return and line feed.
      std::uint8_t c = 0;
      port_.GetChar(c);
      if (hex_tail_ == 1 && (c & 0x7F) == 0x0D) {
        hex_tail_ = 2;
        continue;
      }
      if (hex_tail_ == 2 && (c & 0x7F) == 0x0A) {
        hex_tail_ = 0;
        continue;
      }
      // Neither the expected carriage return nor line feed: this byte already belongs to the data.
      // It goes back through first_char_, so that ReadEscapedByte still treats it as a ZDLE or
      // flow control character if it is one.
      hex_tail_ = 0;
      first_char_ = c;
      have_first_char_ = true;
    }
    if (data_count_ == 0 && !reading_check_ && !escape_pending_) Check = UseCrc32 ? 0xFFFFFFFFu : 0;
    std::uint8_t c = 0;
    const Escaped kind = ReadEscapedByte(c);
    if (kind == Escaped::kIncomplete || kind == Escaped::kIgnored) continue;
    if (kind == Escaped::kCancelled) return SubpacketResult::kCancelled;
    // Everything decoded goes through the CRC: data, the frame end byte and then the received
    // check bytes, as CheckIsGood expects.
    UpdateCheck(c);
    if (!reading_check_) {
      if (kind == Escaped::kFrameEnd) {
        reading_check_ = true;
        crc_index_ = 0;
        ReceivedEnd = static_cast<SubpacketEnd>(c);
      } else {
        if (data_count_ >= limit) {
          // Too long: data_count_ stays within the buffer, the rest is not taken.
          port_.GotError(comm::Warning(comm::kErrSubpacketTooLong));
          return SubpacketResult::kTooLong;
        }
        DataBuffer[data_count_++] = c;
      }
    } else {
      // The check bytes are counted after unescaping, since the sender escapes them too; on the
      // line they may take up to twice as many characters.
      ++crc_index_;
      if (crc_index_ >= (UseCrc32 ? 4 : 2)) {
        if (CheckIsGood()) return SubpacketResult::kEnded;
        port_.GotError(comm::Warning(comm::kErrBadCheck));
        return SubpacketResult::kBadCheck;
      }
    }
  }
  return SubpacketResult::kPending;
}

// Accepts control characters, DEL and the two codes that SendAttention carries out itself, 0xDD
// and 0xDE. Printable text is refused: 03 DE passes, 03 41 does not. Checking ends at the first
// zero, so an empty string passes.
bool ZmodemFraming::IsSafeAttention(const std::uint8_t* s, std::size_t n) {
  for (std::size_t i = 0; i < n && s[i] != 0; ++i)
    if (s[i] >= 0x20 && s[i] != 0x7F && s[i] != 0xDD && s[i] != 0xDE) return false;
  return true;
}

bool ZmodemFraming::HoldsHexHeader(std::string_view bytes, std::uint8_t type) {
  // "**" ZDLE "B", then the type, four header bytes and the CRC-16 as 14 hex digits.
  static constexpr char kLeadText[] = {kZpad, kZdle, kZhex};
  // The length is given explicitly because kLeadText has no terminating zero.
  constexpr std::string_view kLead(kLeadText, sizeof kLeadText);
  for (std::size_t at = bytes.find(kLead); at != std::string_view::npos; at = bytes.find(kLead, at + 1)) {
    const std::string_view digits = bytes.substr(at + kLead.size(), 14);
    // Any later match would have even fewer characters after it, so the search can end.
    if (digits.size() < 14) break;
    std::uint8_t h[7];
    bool hex = true;
    for (std::size_t i = 0; i < 14 && hex; ++i) {
      const char* d = std::strchr(kHexDigits, digits[i]);
      // strchr also finds the terminating zero of kHexDigits, so a zero byte has to be excluded
      // separately.
      hex = d != nullptr && digits[i] != 0;
      if (hex) h[i / 2] = static_cast<std::uint8_t>(i % 2 ? h[i / 2] | (d - kHexDigits) : (d - kHexDigits) << 4);
    }
    // The CRC runs over all seven bytes, its own two included, and comes to 0 when they agree.
    // Text that merely looks like a header is passed over and the search goes on.
    if (hex && h[0] == type && comm::Crc16Block(h, sizeof h) == 0) return true;
  }
  return false;
}

void ZmodemFraming::SendAttention() {
  // The string may fill the whole array without a terminating zero, so the size is tested before
  // the byte is read.
  for (std::size_t i = 0; i < sizeof AttnString && AttnString[i] != 0; ++i) {
    std::uint8_t b = AttnString[i];
    if (b == 0xDD) {
      port_.SendBreak();
    } else if (b == 0xDE) {
      comm::DelayTicks(18);
    } else {
      port_.PutChar(b);
      // After a port error the rest of the string is not sent.
      if (CommError != 0) break;
    }
  }
}

}  // namespace xfer
