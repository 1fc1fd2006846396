// Zmodem framing shared by both directions: block checks, escaping, hex and binary
// headers, data subpackets, and resumable readers that take the received characters a
// step at a time. Its results are its own; errors are also reported through the port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "xfer/transfer_port.h"

namespace xfer {

namespace zm {
// Framing characters.
inline constexpr std::uint8_t kZpad = '*';
inline constexpr std::uint8_t kZdle = 0x18;
inline constexpr std::uint8_t kCan = 0x18;
inline constexpr std::uint8_t kZbin = 'A';
inline constexpr std::uint8_t kZhex = 'B';
inline constexpr std::uint8_t kZbin32 = 'C';
inline constexpr std::uint8_t kXon = 0x11;
inline constexpr std::uint8_t kXoff = 0x13;
// Frame ends of data subpackets.
inline constexpr std::uint8_t kZcrcE = 'h';
inline constexpr std::uint8_t kZcrcG = 'i';
inline constexpr std::uint8_t kZcrcQ = 'j';
inline constexpr std::uint8_t kZcrcW = 'k';
// Frame types.
enum FrameType : std::uint8_t {
  ZRQINIT = 0,
  ZRINIT = 1,
  ZSINIT = 2,
  ZACK = 3,
  ZFILE = 4,
  ZSKIP = 5,
  ZNAK = 6,
  ZABORT = 7,
  ZFIN = 8,
  ZRPOS = 9,
  ZDATA = 10,
  ZEOF = 11,
  ZFERR = 12,
  ZCRC = 13,
  ZCHALLENGE = 14,
  ZCOMPL = 15,
  ZCAN = 16,
  ZFREECNT = 17,
  ZCOMMAND = 18,
  ZSTDERR = 19,
};
// ZRINIT capability bits (ZF0).
inline constexpr std::uint8_t kCanFc32 = 0x20;
inline constexpr std::uint8_t kEscCtl = 0x40;
// ZFILE management (ZF1) and conversion (ZF0) values.
inline constexpr std::uint8_t kZmSkipIfAbsent = 0x80;
inline constexpr std::uint8_t kZmNew = 5;
inline constexpr std::uint8_t kZcResume = 3;
}  // namespace zm

// How a data subpacket ends (the value is the character after its ZDLE).
enum class SubpacketEnd : std::uint8_t {
  kCrcE = zm::kZcrcE,
  kCrcG = zm::kZcrcG,
  kCrcQ = zm::kZcrcQ,
  kCrcW = zm::kZcrcW
};
// What the header search has come to.
// kFlooded: kJunkLimit bytes came without a header (reported as a time-out).
enum class HeaderResult : std::uint8_t { kPending, kReceived, kBadCheck, kCancelled, kFlooded };
// What the subpacket reader has come to; kEnded leaves the end in ReceivedEnd.
enum class SubpacketResult : std::uint8_t { kPending, kEnded, kBadCheck, kTooLong, kCancelled };

class ZmodemFraming {
 public:
  static constexpr std::size_t kDataBufferSize = 1024;
  static constexpr std::size_t kEscapedBufferSize = 2048;

  explicit ZmodemFraming(TransferPort& port) : port_(port) {}
  // False when the buffers could not be had.
  bool Allocate();

  // --- block checks (CRC-16 or CRC-32 as UseCrc32 says) over Check ---
  void UpdateCheck(std::uint8_t b);
  void SendCheck();
  bool CheckIsGood();

  // --- sending ---
  void SendHexHeader(std::uint8_t type);
  void SendBinaryHeader(std::uint8_t type);
  void SendEscaped(std::uint8_t c);
  // The one or two characters that carry c.
  std::string EscapeToText(std::uint8_t c);
  // Escapes the data into EscapedBuffer with their check; FrameEnd is added on sending.
  void BuildDataSubpacket(const std::uint8_t* data, std::size_t n);
  void SendDataSubpacket();
  void SetTxPos(std::uint32_t pos);
  void SendAttention();
  // A ZSINIT attention string is kept only when it holds nothing but break (DDh), pause
  // (DEh) and control characters up to its first zero: anything else would be text the
  // sender makes this side write to its own modem (a hang-up and a dial command).
  static bool IsSafeAttention(const std::uint8_t* s, std::size_t n);
  // Whether the bytes hold a whole hex header of that type with a good check (for bytes
  // about to be thrown away, which may still say what the far side is doing).
  static bool HoldsHexHeader(std::string_view bytes, std::uint8_t type);

  // --- receiving ---
  // The header search over at most kScanPerStep bytes, resumed where the last call
  // stopped. A bad check, a cancel and a flood are also reported through the port. A
  // complete header is reported again by every call until StartHeader.
  HeaderResult CheckForHeader();
  // The search looks for a new header: a partial one is dropped, a complete one has been
  // dealt with.
  void StartHeader() { header_step_ = HeaderStep::kSeekPad; }
  bool HeaderComplete() const { return header_step_ == HeaderStep::kComplete; }
  // Bytes have come since the search was last restarted (junk, or part of a header).
  bool HeaderSearchHasBytes() const { return header_junk_ != 0 || header_step_ != HeaderStep::kSeekPad; }
  // A new wait: the bytes that may come without a header before a flood are counted anew.
  void ResetJunkCount() { header_junk_ = 0; }
  // The subpacket reader, resumed where the last call stopped; more than block_len data
  // bytes is too long.
  SubpacketResult ReadDataSubpacket(std::uint16_t block_len);
  // The reader starts on a new subpacket.
  void StartSubpacket() {
    data_count_ = 0;
    reading_check_ = false;
  }
  bool SubpacketBegun() const { return data_count_ != 0 || reading_check_; }
  // The CANs seen so far no longer count toward a cancel.
  void ResetCancelCount() { can_count_ = 0; }
  // The data bytes in DataBuffer: those of the subpacket read so far, or those put there
  // to be sent.
  std::uint16_t DataCount() const { return data_count_; }
  void SetDataCount(std::uint16_t n) { data_count_ = n; }
  // The position carried by a header's four bytes (byte 0 least significant).
  static std::uint32_t HeaderPos(const std::uint8_t* h) {
    return std::uint32_t{h[0]} | std::uint32_t{h[1]} << 8 | std::uint32_t{h[2]} << 16 | std::uint32_t{h[3]} << 24;
  }

  // --- fields ---
  std::uint32_t Check = 0;
  bool UseCrc32 = true;
  bool Crc32Allowed = true;  // the far side takes CRC-32
  bool EscapeControls = false;
  std::uint8_t LastSent = 0;
  std::uint8_t TxHeader[4] = {};
  std::uint8_t RxType = 0;
  std::uint8_t RxHeader[4] = {};
  std::uint32_t RxPos = 0;  // of the last ZDATA or ZEOF
  std::uint8_t AttnString[32] = {};
  SubpacketEnd FrameEnd = SubpacketEnd::kCrcW;  // of the subpacket being sent
  SubpacketEnd ReceivedEnd = SubpacketEnd::kCrcW;
  std::unique_ptr<std::uint8_t[]> DataBuffer;
  std::unique_ptr<std::uint8_t[]> EscapedBuffer;
  std::uint16_t EscapedLength = 0;

 private:
  // Where the header search is: the lead-in ("*", ZDLE, the format), a binary header with
  // CRC-16 or CRC-32, a hex header, or complete.
  enum class HeaderStep : std::uint8_t { kSeekPad, kSeekZdle, kSeekFormat, kBinary16, kBinary32, kHex, kComplete };
  // What one call of a byte reader took off the line.
  enum class Escaped : std::uint8_t { kData, kFrameEnd, kIgnored, kIncomplete, kCancelled };
  // False at the fifth CAN in a row (the cancel is reported).
  bool CountCan(std::uint8_t c);
  // One byte of a header's lead-in: kIgnored for a flow control character.
  Escaped ReadHeaderByte(std::uint8_t& c);
  Escaped ReadEscapedByte(std::uint8_t& c);
  // Data bytes of a subpacket straight from the port's buffer: plain bytes and escaped
  // ones, up to the first that needs ReadEscapedByte (flow control, a CAN, a frame end,
  // an escape cut by the buffer's end) or the limit; each costs one step of the budget,
  // as it does byte by byte. False when it took nothing.
  bool TakeDataRun(std::uint16_t limit, std::size_t& budget);
  std::uint8_t ReadHexDigit(bool& cancelled);
  bool ReadHexByte(std::uint8_t& b, bool& cancelled);
  HeaderResult ReadHexHeader();
  HeaderResult ReadBinaryHeader(bool crc32);
  // One byte of a header: kReceived once its check has been verified.
  HeaderResult TakeHeaderByte(std::uint8_t b, std::uint8_t& index, std::uint8_t check_end);
  void PutEscapedInto(std::uint8_t c, std::uint8_t* out, std::size_t& n);

  TransferPort& port_;
  HeaderStep header_step_ = HeaderStep::kSeekPad;
  std::uint8_t hex_index_ = 0;  // of the header byte being read
  std::uint8_t bin_index_ = 0;
  std::uint8_t can_count_ = 0;     // CANs in a row
  std::uint32_t header_junk_ = 0;  // bytes scanned since the last header
  std::uint16_t data_count_ = 0;
  bool reading_check_ = false;  // the subpacket's data have ended, its check is coming
  std::uint8_t hex_byte_ = 0;
  bool hex_pending_ = false;
  bool escape_pending_ = false;
  std::uint8_t crc_index_ = 0;
  // The check of the prepared subpacket, kept apart so that a header sent before the
  // subpacket goes out cannot disturb it.
  std::uint32_t subpacket_check_ = 0;
  bool subpacket_crc32_ = true;
  // After a hex header: 1 its carriage return, 2 its line feed may still come before the
  // data of a subpacket; the first other character is kept for the subpacket reader.
  std::uint8_t hex_tail_ = 0;
  bool header_was_hex_ = false;
  bool have_first_char_ = false;
  std::uint8_t first_char_ = 0;
};

}  // namespace xfer
