// The single result code of the serial, modem and transfer layers. 0 is success; an
// operation that can fail clears it on entry and leaves a code on failure. Codes reported
// through a port's error operation carry the warning class (code + 10000) unless the port
// strips it during a transfer. Callers compare BaseCode(CommError) with the codes below.
#pragma once

#include <cstdint>

extern std::uint16_t CommError;

namespace comm {

inline constexpr std::uint16_t kWarningClass = 10000;

// The code without its warning class (12923 -> 2923).
constexpr std::uint16_t BaseCode(std::uint16_t code) { return static_cast<std::uint16_t>(code % kWarningClass); }
// The code as reported through a port: base + 10000.
constexpr std::uint16_t Warning(std::uint16_t base) {
  return static_cast<std::uint16_t>(base % kWarningClass + kWarningClass);
}
// True when `code` is `base`, with or without the warning class.
constexpr bool IsCode(std::uint16_t code, std::uint16_t base) { return BaseCode(code) == BaseCode(base); }

// --- port driver and serial port object ---
inline constexpr std::uint16_t kErrNoMemory = 8;           // port record or buffer not allocated
inline constexpr std::uint16_t kErrNoPortSlot = 2900;      // no free table slot or interrupt entry
inline constexpr std::uint16_t kErrOverrun = 2901;         // receive overrun seen
inline constexpr std::uint16_t kErrParity = 2902;          // parity error seen
inline constexpr std::uint16_t kErrFraming = 2903;         // framing error seen
inline constexpr std::uint16_t kErrBlockShort = 2920;      // fewer bytes than asked were available
inline constexpr std::uint16_t kErrBufferFull = 2921;      // rx bytes dropped / no tx room / tx did not drain
inline constexpr std::uint16_t kErrNothingWaiting = 2922;  // nothing at the asked position / no complete string
inline constexpr std::uint16_t kErrTimeout = 2923;         // timed wait or retry timer ran out
inline constexpr std::uint16_t kErrRanDry = 2924;          // buffer emptied before delimiter or limit
inline constexpr std::uint16_t kErrStringTooLong = 2925;   // more than 255 bytes without a delimiter
inline constexpr std::uint16_t kErrAborted = 2926;         // the abort check answered true
inline constexpr std::uint16_t kErrBadSize = 8901;         // buffer size or flow mark out of range
inline constexpr std::uint16_t kErrBadBaud = 8903;         // baud outside 110..115200
inline constexpr std::uint16_t kErrBadArgument = 8904;     // zero length, no delimiters nor limit, ...
inline constexpr std::uint16_t kErrNotSupported = 8905;    // driver entry not bound to a device
inline constexpr std::uint16_t kErrNoUart = 8906;          // no UART answers at the port's address

// --- modem object ---
inline constexpr std::uint16_t kErrModemCommand = 2931;   // command not in the table (reported 12931)
inline constexpr std::uint16_t kErrModemResponse = 9940;  // response not a number / type without code
inline constexpr std::uint16_t kErrModemConnect = 9941;
inline constexpr std::uint16_t kErrModemRing = 9942;
inline constexpr std::uint16_t kErrModemNoCarrier = 9943;
inline constexpr std::uint16_t kErrModemNoDialtone = 9944;
inline constexpr std::uint16_t kErrModemBusy = 9945;
inline constexpr std::uint16_t kErrModemNoAnswer = 9947;
inline constexpr std::uint16_t kErrModemError = 9950;

// --- transfer layers ---
inline constexpr std::uint16_t kErrCancelAtStart = 9901;   // remote CAN while waiting for the receiver
inline constexpr std::uint16_t kErrCancelled = 9902;       // CAN sequence from the remote, or local abort
inline constexpr std::uint16_t kErrDuplicateBlock = 9903;  // reported as 19903
inline constexpr std::uint16_t kErrBadBlockNumber = 9904;
inline constexpr std::uint16_t kErrNoDirectory = 9905;  // file mask: directory missing
inline constexpr std::uint16_t kErrNoFileMatch = 9906;  // file mask: nothing matches
inline constexpr std::uint16_t kErrSubpacketTooLong = 9907;
inline constexpr std::uint16_t kErrEndOfTransfer = 9908;  // internal
inline constexpr std::uint16_t kStatusOpening = 9909;     // internal status value
inline constexpr std::uint16_t kErrRenamed = 9910;        // reported as 19910
inline constexpr std::uint16_t kErrFileExists = 9911;     // reported as 19911
inline constexpr std::uint16_t kErrBadHeaderDate = 9913;  // reported as 19913
inline constexpr std::uint16_t kErrUnexpectedChar = 9914;
inline constexpr std::uint16_t kErrBadCheck = 9915;
inline constexpr std::uint16_t kErrNoFileMask = 9916;
inline constexpr std::uint16_t kErrNoReceiveName = 9917;
inline constexpr std::uint16_t kStatusAsciiUpdate = 9918;  // internal status value
inline constexpr std::uint16_t kErrFileRefused = 9919;     // reported as 19919
inline constexpr std::uint16_t kErrTooManyErrors = 9920;
inline constexpr std::uint16_t kErrTooManyBadSubpackets = 9929;
inline constexpr std::uint16_t kStatusFileSkipped = 9930;  // internal
inline constexpr std::uint16_t kErrSkipAbsent = 9932;
inline constexpr std::uint16_t kErrSkipRefused = 9933;
inline constexpr std::uint16_t kErrZmodemRetries = 9934;
inline constexpr std::uint16_t kErrTxBufferTooSmall = 9936;  // reported as 19936

// The Zmodem framing readers' results (header received or pending, the four subpacket
// ends) are enums of the engine and never travel in CommError.

}  // namespace comm
