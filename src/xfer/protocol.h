// The abstract transfer engine. Every engine is a polled state machine: Transmit and
// Receive prepare and then call the engine's step until it reports that it has finished.
// This class holds what all engines share: counters and status calls for the progress
// window, the cancel path, time estimates, the hooks, and the buffered file side.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "comm/comm_error.h"
#include "comm/tick_timer.h"
#include "platform/dos/dos_file.h"
#include "xfer/transfer_port.h"

namespace xfer {

using comm::TickTimer;

// Step results shared by every engine.
enum StepResult : int { kStepAgain = 0, kStepWaiting = 1, kStepFinished = 2 };

// LogFileHook action codes.
enum LogAction : int {
  kLogReceiveStart = 0,
  kLogReceiveOk = 1,
  kLogReceiveFail = 2,
  kLogReceiveRefused = 3,
  kLogSendStart = 4,
  kLogSendOk = 5,
  kLogSendFail = 6,
  kLogSendSkipped = 7,
};

// Options bits the engines test.
inline constexpr std::uint16_t kOptYmodemFullPath = 0x0001;
inline constexpr std::uint16_t kOptYmodemKeepPath = 0x0002;
inline constexpr std::uint16_t kOptRtsLowOnWrite = 0x0004;
inline constexpr std::uint16_t kOptAsciiStopAtEof = 0x0800;

inline constexpr std::size_t kFileBufferSize = 8192;
// Plain files of every kind (read-only, hidden, system, archive) for the upload search.
inline constexpr std::uint8_t kSearchAttr = 0x27;
inline constexpr std::uint8_t kPadByte = 0x1A;
// The most received bytes one receive step scans while it looks for a header or a block
// start, so that Esc is seen between steps however fast the far side floods the line.
inline constexpr std::size_t kScanPerStep = 1024;
// A run of received bytes this long without a valid header or block start counts as a
// failed header (Zmodem) or ends the wait (Xmodem, Ymodem): junk cannot hold a transfer.
inline constexpr std::uint32_t kJunkLimit = 1u << 20;

// What the shared file and search steps come to. A code is 0 when the step worked, else
// the code it reported through the port; the engine acts on it or ends the transfer with it.
struct BlockRead {
  std::uint16_t Code = 0;
  bool Last = false;  // the block reaches the end of the file
};
struct FileSearch {
  std::uint16_t Code = 0;  // why the search failed; 0 when it just has no more names
  bool Found = false;
};
struct FileCheck {
  std::uint16_t Code = 0;
  std::uint32_t Crc = 0;
};

// The DOS packed date and time of an open file (0 when it cannot be read).
std::uint32_t PackedDateOf(const platform::dos::DosFile& file);

class Protocol {
 public:
  using StatusHookFn = void (*)(Protocol& engine, bool starting, bool ending);
  using NextFileHookFn = FileSearch (*)(Protocol& engine, std::string& name);
  using LogFileHookFn = void (*)(Protocol& engine, int action);
  using AcceptFileHookFn = bool (*)(Protocol& engine);
  using IdleHookFn = void (*)(Protocol& engine);

  Protocol(TransferPort& port, std::uint16_t options);
  virtual ~Protocol();
  Protocol(const Protocol&) = delete;
  Protocol& operator=(const Protocol&) = delete;

  // False when the constructor could not get its buffers (the caller then has no engine;
  // the engines' factories return nullptr).
  bool Constructed() const { return constructed_; }

  // --- virtual operations, in table order ---
  virtual void PrepareTransmit();
  virtual StepResult TransmitStep();
  virtual void Transmit();
  virtual void PrepareReceive();
  virtual StepResult ReceiveStep();
  virtual void Receive();
  virtual std::int32_t EstimateTransferSecs(std::int32_t bytes);
  virtual void UpdateBlockCheck(std::uint8_t byte);
  virtual void SendBlockCheck();
  virtual bool VerifyBlockCheck();
  virtual void SendCancel();
  virtual std::uint8_t FirstBlockNumber();
  virtual char HandshakeChar();
  virtual bool ProcessHandshake();
  virtual FileSearch NextFile(std::string& name);
  virtual std::uint16_t OpenForReading();
  // Reads the block at FilePos; size in: bytes wanted (at most 8192), out: bytes of data.
  virtual BlockRead ReadBlock(std::uint8_t* block, std::uint16_t& size);
  virtual void CloseReading();
  virtual bool ProcessBlockReply();
  virtual void TransmitBlock(std::uint8_t* block, std::uint16_t size, std::uint8_t block_type);
  virtual void TransmitEot(bool first);
  virtual void SendReply(char c);
  // The code is 0 also when the file was opened under another name (the status hook saw
  // the rename warning).
  virtual std::uint16_t OpenForWriting();
  // Appends the block at FilePos (= LastPos); a code when it failed.
  virtual std::uint16_t WriteBlock(const std::uint8_t* block, std::uint16_t size);
  // A code when the last buffered bytes could not be written.
  virtual std::uint16_t CloseWriting();
  virtual void ReceiveBlock(std::uint8_t* block, std::uint16_t& size, char& reply);
  virtual void Cancel();
  virtual void ShowStatus(bool starting, bool ending);

  // --- what the front-end uses ---
  void SetStatusHook(StatusHookFn hook) { StatusHook = hook; }
  void SetAcceptFileHook(AcceptFileHookFn hook) { AcceptFileHook = hook; }
  // A speed below 10 (a modem model of 0 in a hand-made setup) keeps the port's speed, so
  // that the engines never divide by a rate of 0.
  void SetLineSpeed(std::int32_t baud) {
    if (baud >= 10) CharsPerSec = static_cast<std::uint16_t>(std::min<std::int32_t>(baud / 10, 65535));
  }
  void SetFileMask(std::string_view mask);
  void SetDestDir(std::string_view dir);
  void SetReceiveName(std::string_view name);
  std::string GetFileName() const;
  std::int32_t GetFileSize() const { return FileSize; }
  std::int32_t GetBytesTransferred();
  std::int32_t GetBytesRemaining();
  std::int32_t GetElapsedTicks() const { return TransferTicks; }
  std::int32_t GetInitialFilePos() const { return InitialFilePos; }

  // --- for the engines ---
  void BeginTransmit();
  void BeginReceive();
  // Receiver with nothing on the line: true when the far side's carrier, there when the
  // receive began, has gone, so nothing more can come (a line without carrier never is).
  bool FarSideGone();
  void ResetCounters();
  void ShowFirstStatus();
  void ShowLastStatus();
  // Status calls that show the hook `code` in CommError, where the hook reads the
  // transfer's code; CommError is put back after. The first call of a transfer that opens
  // a file shows the opening value (kStatusOpening).
  void ShowStatusWith(std::uint16_t code);
  void ShowFirstStatusWith(std::uint16_t code);
  // kErrCancelled after the user's abort (the cancel is sent and shown), else 0.
  std::uint16_t CheckUserAbort();
  // The default NextFileHook: the next match of SearchMask.
  static FileSearch MaskNextFile(Protocol& engine, std::string& name);

  // File-header conversions of the batch protocols.
  static std::uint32_t DosToUnixTime(std::uint32_t packed);
  // Clamped to what a DOS date holds (1980-2107).
  static std::uint32_t UnixToDosTime(std::uint32_t seconds);
  static std::uint32_t CurrentUnixTime();
  static std::string OctalString(std::uint32_t value);
  // Octal values that fit in 32 bits; anything else is 0.
  static std::uint32_t OctalToLong(std::string_view s);
  static std::string TrimNumber(std::string_view s);
  // How long a receiver takes the far side's data off the line after its cancel: until
  // the line has been quiet for `Quiet`, never longer than `Limit` (ticks). The data in
  // flight arrives at the line's speed (line-speed emulation paces it), and no more of it
  // can come than the rest of the file (`rest` bytes, 0 when unknown) or kInFlightCap,
  // what the buffers between the far side's program and this one hold at most.
  struct DiscardTimes {
    std::int32_t Quiet = 0;
    std::int32_t Limit = 0;
  };
  static constexpr std::int64_t kInFlightCap = 256 * 1024;
  DiscardTimes CancelDiscardTimes(std::int64_t rest) const;
  // While the data in flight is dropped: true on an Esc pressed after the one that
  // cancelled (`released` notes that the abort test has answered no since).
  bool EscAgain(bool& released);

  // The check value (per UpdateBlockCheck, from FFFFFFFFh, not inverted) of the first n
  // bytes of the file (n = 0: all of it).
  FileCheck FileCrc32(const std::string& name, std::int32_t n);

  // --- fields (order and meaning as the framework defines them) ---
  TransferPort* Port;
  std::uint8_t ProtocolType = 0;
  std::int32_t FileSize = 0;
  std::uint32_t FileDate = 0;
  StatusHookFn StatusHook;
  std::uint32_t BlockCheck = 0;
  std::uint8_t CheckType = 0;
  std::uint16_t HandshakeWait = 182;
  std::uint8_t HandshakeRetry = 10;
  std::uint16_t HandshakeAttempt = 0;
  std::uint16_t BlockLen = 128;
  std::uint16_t BlockNum = 0;
  std::uint16_t Options;
  std::uint16_t TransferWait = 1092;
  std::int32_t InitialFilePos = 0;
  std::string PathName;
  NextFileHookFn NextFileHook;
  platform::dos::DosFind SearchRec;
  std::string SearchMask;
  bool FindFirstPending = false;
  std::string DestDir;
  LogFileHookFn LogFileHook;
  AcceptFileHookFn AcceptFileHook;
  IdleHookFn IdleHook;
  std::int32_t BytesRemaining = 0;
  std::int32_t BytesTransferred = 0;
  std::uint16_t BlockErrors = 0;
  std::uint16_t TotalErrors = 0;
  bool CarrierAtStart = false;
  TickTimer TransferTimer;
  std::int32_t TransferTicks = 0;
  std::uint8_t StatusNesting = 0;
  std::uint8_t EotNaksWanted = 1;
  std::uint16_t CharsPerSec = 0;
  std::uint16_t BlockOverhead = 0;
  std::uint16_t TurnDelay = 0;
  TickTimer StatusTimer;
  bool ForceStatus = false;
  std::uint16_t StatusInterval = 91;
  // File side. Positions are 64-bit so that no sum of a position and a size can wrap.
  platform::dos::DosFile WorkFile;
  std::unique_ptr<std::uint8_t[]> FileBuffer;
  std::int64_t BufferStart = 0;
  std::int64_t BufferEnd = 0;
  std::int64_t LastPos = 0;
  std::int64_t FilePos = 0;
  std::int64_t EofPos = 0;
  bool EofInBuffer = false;
  // What OpenForWriting does when the name is taken: 0 refuses (19911), any other value
  // takes the first free '$' name. An existing file is never replaced.
  std::uint8_t ExistingFileRule = 0;
  bool FileOpen = false;

 protected:
  // Prepares, then repeats the step until it reports the end.
  void RunLoop(bool transmit);
  // Reports `code` through the port and gives it back, for the steps that return it.
  std::uint16_t Report(std::uint16_t code) {
    Port->GotError(code);
    return code;
  }
  // Writes FileBuffer[0, FilePos - BufferStart) at the file's position; a code when it failed.
  std::uint16_t FlushFileBuffer();
  // Creates the received file under PathName, or, when `rename` allows it and something
  // already stands under that name, under the first free '$' variant (PathName then names
  // it). An existing file, directory or link is never opened. The DOS code: kFileExists
  // when no name is free.
  int CreateReceivedFile(bool rename);
  [[noreturn]] static void NotImplemented(const char* what);

 private:
  template <typename StatusCall>
  void WithCodeShown(std::uint16_t code, StatusCall call) {
    const std::uint16_t saved = CommError;
    CommError = code;
    call();
    CommError = saved;
  }
  bool constructed_ = false;
};

}  // namespace xfer
