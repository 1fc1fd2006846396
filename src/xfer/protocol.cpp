/*
 * Runs a transfer by stepping an engine's overrides and gives engines their common file, status
 * and date handling. RunLoop prepares, then repeats the step, calling the idle hook after waiting
 * ones. File data passes through one window, FileBuffer, which starts at file position
 * BufferStart; the engine moves FilePos itself and ReadBlock or WriteBlock shifts the window to
 * follow. A file must be opened before its first block, and a received one must end with
 * CloseWriting, which writes the last window.
 */
#include "xfer/protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "comm/upper_case.h"
#include "platform/dos/civil_date.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "xfer/dos_path.h"

namespace xfer {

namespace dos = platform::dos;

using platform::CivilFromDays;
using platform::DaysFromCivil;

namespace {

void NoStatus(Protocol&, bool, bool) {}
void NoLog(Protocol&, int) {}
bool AcceptAll(Protocol&) { return true; }
void NoIdle(Protocol&) {}

// Years count from 1980 and seconds go in steps of two. 15 March 2024, 10:30:20 packs to date 44
// << 9 | 3 << 5 | 15 = 0x586F and time 10 << 11 | 30 << 5 | 10 = 0x53CA.
std::uint32_t Pack(int year, int month, int day, int hour, int minute, int second) {
  std::uint32_t date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  std::uint32_t time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return date << 16 | time;
}

}  // namespace

std::uint32_t PackedDateOf(const dos::DosFile& file) {
  dos::PackedDateTime when;
  return file.GetDateTime(&when) == dos::kOk ? when.Combined() : 0;
}

Protocol::Protocol(TransferPort& port, std::uint16_t options)
    : Port(&port),
      StatusHook(NoStatus),
      Options(options),
      NextFileHook(MaskNextFile),
      LogFileHook(NoLog),
      AcceptFileHook(AcceptAll),
      IdleHook(NoIdle) {
  CommError = 0;
  CharsPerSec = static_cast<std::uint16_t>(port.Baud() / 10);
  FileBuffer.reset(new (std::nothrow) std::uint8_t[kFileBufferSize]);
  if (!FileBuffer) {
    Port->GotError(comm::kErrNoMemory);
    return;
  }
  constructed_ = true;
}

Protocol::~Protocol() { WorkFile.Close(); }

// Ends the program when an engine is driven into an operation it did not override. Since it never
// returns, the defaults below need no return value.
void Protocol::NotImplemented(const char* what) {
  std::fprintf(stderr, "transfer engine: %s is not implemented by this engine\n", what);
  std::abort();
}

void Protocol::PrepareTransmit() { NotImplemented("PrepareTransmit"); }
StepResult Protocol::TransmitStep() { NotImplemented("TransmitStep"); }
void Protocol::PrepareReceive() { NotImplemented("PrepareReceive"); }
StepResult Protocol::ReceiveStep() { NotImplemented("ReceiveStep"); }
void Protocol::UpdateBlockCheck(std::uint8_t) { NotImplemented("UpdateBlockCheck"); }
void Protocol::SendBlockCheck() { NotImplemented("SendBlockCheck"); }
bool Protocol::VerifyBlockCheck() { NotImplemented("VerifyBlockCheck"); }
void Protocol::SendCancel() { NotImplemented("SendCancel"); }
std::uint8_t Protocol::FirstBlockNumber() { NotImplemented("FirstBlockNumber"); }
char Protocol::HandshakeChar() { NotImplemented("HandshakeChar"); }
bool Protocol::ProcessHandshake() { NotImplemented("ProcessHandshake"); }
bool Protocol::ProcessBlockReply() { NotImplemented("ProcessBlockReply"); }
void Protocol::TransmitBlock(std::uint8_t*, std::uint16_t, std::uint8_t) { NotImplemented("TransmitBlock"); }
void Protocol::TransmitEot(bool) { NotImplemented("TransmitEot"); }
void Protocol::SendReply(char) { NotImplemented("SendReply"); }
void Protocol::ReceiveBlock(std::uint8_t*, std::uint16_t&, char&) { NotImplemented("ReceiveBlock"); }

void Protocol::RunLoop(bool transmit) {
  if (transmit)
    PrepareTransmit();
  else
    PrepareReceive();
  // A failed prepare call is known only by CommError, so a stale code would stop a good transfer;
  // BeginTransmit and BeginReceive clear it for that reason.
  if (CommError != 0) return;
  StepResult r;
  std::uint16_t waiting = 0;
  do {
    r = transmit ? TransmitStep() : ReceiveStep();
    // Bytes already in the port's buffers are work: the service points inside the next step
    // (the abort check's keyboard poll, tick reads) must not wait as if the program were
    // idle, or a streaming receiver gets one block per idle wait. Bytes that a waiting step
    // left where they were (text behind CONNECT during the pause before an invitation) are
    // not: counting them spun a core until the wait ended. The virtual clock keeps its pace
    // per idle pass, so tests see the same timing as before.
    const std::uint16_t now = Port->InBuffUsed();
    if (!platform::HostClock::IsVirtual() && now > 0 && (r != kStepWaiting || now != waiting)) platform::NoteBusy();
    waiting = now;
    if (r == kStepWaiting) IdleHook(*this);
  } while (r != kStepFinished);
}

void Protocol::Transmit() { RunLoop(true); }
void Protocol::Receive() { RunLoop(false); }

// Scales the line rate by the share of file data in a block cycle. With 960 characters a second,
// 1024-byte blocks, overhead 5 and a TurnDelay of 100 ms, the pause costs 96 characters, the cycle
// is 1125, efficiency 91 percent and the rate 873, so 100000 bytes take 114 seconds.
std::int32_t Protocol::EstimateTransferSecs(std::int32_t bytes) {
  if (bytes <= 0) return 0;
  std::int32_t t = static_cast<std::int32_t>(CharsPerSec) * TurnDelay / 1000;
  std::int32_t total = static_cast<std::int32_t>(BlockLen) + BlockOverhead + t;
  if (total <= 0) return 0;
  std::int32_t efficiency = static_cast<std::int32_t>(BlockLen) * 100 / total;
  std::int32_t rate = static_cast<std::int32_t>(CharsPerSec) * efficiency / 100;
  return rate > 0 ? bytes / rate : 0;
}

FileSearch Protocol::NextFile(std::string& name) { return NextFileHook(*this, name); }

void Protocol::Cancel() {
  SendCancel();
  Port->GotError(comm::kErrCancelled);
  ShowLastStatus();
}

void Protocol::ShowStatus(bool starting, bool ending) {
  const std::uint16_t saved = CommError;  // the hook cannot change the transfer's code
  StatusHook(*this, starting, ending);
  CommError = saved;
}

void Protocol::SetFileMask(std::string_view mask) { SearchMask = std::string(mask.substr(0, 79)); }

void Protocol::SetDestDir(std::string_view dir) { DestDir = comm::UpperCase(dir.substr(0, 67)); }

void Protocol::SetReceiveName(std::string_view name) {
  std::string n(name.substr(0, 79));
  if (!DestDir.empty() && JustPathName(n).empty())
    PathName = JoinPath(DestDir, n).substr(0, 79);
  else
    PathName = n;
}

// Times are in ticks, about 18 a second. At 9600 baud with 40000 bytes left, in_flight is 40000 +
// 5000 + 1024 = 46024, so Limit is 1078 + 9 = 1087 ticks, about a minute, and Quiet is 9. At 300
// baud Quiet grows to 38.
Protocol::DiscardTimes Protocol::CancelDiscardTimes(std::int64_t rest) const {
  const std::int64_t cps = std::max<std::int32_t>(Port->Baud() / 10, 1);
  const std::int64_t in_flight = rest > 0 ? std::min(rest + rest / 8 + 1024, kInFlightCap) : kInFlightCap;
  DiscardTimes t;
  // Half a second, or the time of 64 characters on a slow line.
  t.Quiet = static_cast<std::int32_t>(std::max<std::int64_t>(9, 64 * 18 / cps));
  // All of it at the line's speed with a quarter to spare; at least ten seconds, at most
  // two minutes (a second Esc ends it sooner).
  t.Limit = static_cast<std::int32_t>(std::clamp<std::int64_t>(in_flight * 18 * 5 / 4 / cps + t.Quiet, 182, 2184));
  return t;
}

// Tells a new key press from one still held. `released` must start false and be kept between
// calls: an abort test answering yes, yes, no, yes gives true on the fourth call only.
bool Protocol::EscAgain(bool& released) {
  const bool pressed = Port->CheckAbort();
  if (!pressed) released = true;
  return pressed && released;
}

std::string Protocol::GetFileName() const { return JustFileName(PathName); }

// Takes off the file data still waiting in the output buffer. With 10240 bytes counted, 1024-byte
// blocks, overhead 5 and 2058 bytes waiting, that is 10240 - (2058 - 10) = 8192. Less than one
// waiting block is ignored.
std::int32_t Protocol::GetBytesTransferred() {
  std::int32_t u = Port->OutBuffUsed();
  if (u < BlockLen) return BytesTransferred;
  std::int32_t o = BlockLen ? (u / BlockLen) * BlockOverhead : BlockOverhead;
  std::int32_t r = BytesTransferred - (u - o);
  return r > 0 ? r : 0;
}

std::int32_t Protocol::GetBytesRemaining() {
  std::int32_t r = FileSize - GetBytesTransferred();
  return r > 0 ? r : 0;
}

void Protocol::BeginTransmit() {
  FindFirstPending = true;
  Port->SetStripErrorClass(true);
  CommError = 0;
}

void Protocol::BeginReceive() {
  Port->SetStripErrorClass(true);
  CommError = 0;
  CarrierAtStart = Port->Carrier();
}

bool Protocol::FarSideGone() { return CarrierAtStart && !Port->CharReady() && !Port->Carrier(); }

void Protocol::ResetCounters() {
  if (StatusNesting == 0) {
    FileSize = 0;
    BytesRemaining = 0;
  }
  BytesTransferred = 0;
  TransferTicks = 0;
  BlockErrors = 0;
  BlockNum = 0;
  TotalErrors = 0;
}

// Levels nest and only the outermost pair is marked: two calls of this and two of ShowLastStatus
// pass `starting` true on the first and `ending` true on the last.
void Protocol::ShowFirstStatus() {
  ShowStatus(StatusNesting == 0, false);
  ++StatusNesting;
}

void Protocol::ShowStatusWith(std::uint16_t code) {
  WithCodeShown(code, [this] { ShowStatus(false, false); });
}

void Protocol::ShowFirstStatusWith(std::uint16_t code) {
  WithCodeShown(code, [this] { ShowFirstStatus(); });
}

void Protocol::ShowLastStatus() {
  // Cancel closes a level too, so a later closing call can arrive at 0, where the 8-bit level
  // would wrap to 255.
  if (StatusNesting == 0) return;
  --StatusNesting;
  ShowStatus(false, StatusNesting == 0);
}

std::uint16_t Protocol::CheckUserAbort() {
  if (!Port->CheckAbort()) return 0;
  Cancel();
  return comm::kErrCancelled;
}

FileSearch Protocol::MaskNextFile(Protocol& p, std::string& name) {
  if (p.SearchMask.empty()) return {p.Report(comm::kErrNoFileMask), false};
  int result;
  if (p.FindFirstPending) {
    result = p.SearchRec.First(p.SearchMask, kSearchAttr);
    // The host answers "file not found" where DOS said "no more files": both mean that
    // nothing matches the mask.
    if (result == dos::kNoMoreFiles || result == dos::kFileNotFound) {
      // No match on the first search is an error, while running out of names later ends the batch
      // with code 0. FindFirstPending stays set, so another call starts afresh.
      name.clear();
      return {p.Report(comm::kErrNoFileMatch), false};
    }
    p.FindFirstPending = false;
  } else {
    result = p.SearchRec.Next();
  }
  if (result != dos::kOk) {
    name.clear();
    return {result == dos::kPathNotFound ? p.Report(comm::kErrNoDirectory) : std::uint16_t{0}, false};
  }
  name = JoinPath(JustPathName(p.SearchMask), p.SearchRec.Entry().Name);
  return {0, true};
}

std::uint16_t Protocol::OpenForReading() {
  if (FileOpen) return 0;
  if (PathName.empty()) return Report(dos::kFileNotFound);
  int e = WorkFile.Open(PathName, dos::kSharedRead);
  if (e != dos::kOk) return Report(static_cast<std::uint16_t>(e));
  std::int64_t size = WorkFile.Size();
  FileSize = static_cast<std::int32_t>(std::min<std::int64_t>(size, 0x7FFFFFFF));
  BytesRemaining = FileSize;
  ShowStatusWith(0);  // the file's size for the status line; nothing failed
  FileDate = PackedDateOf(WorkFile);
  // An empty window: BufferEnd 0 forces the first ReadBlock to load from the file. FilePos is not
  // touched, so the engine chooses where reading starts.
  BufferStart = BufferEnd = LastPos = 0;
  EofInBuffer = false;
  FileOpen = true;
  return 0;
}

// Serves blocks from the window and reloads when one passes its end. With a window from 0 to 8192,
// 1000 bytes at 8000 keep the last 192, read 8000 more and leave a window from 8000 to 16192.
BlockRead Protocol::ReadBlock(std::uint8_t* block, std::uint16_t& size) {
  if (size > kFileBufferSize) size = kFileBufferSize;
  if (FilePos < 0) FilePos = 0;
  if (FilePos > BufferEnd) BufferEnd = FilePos;
  // A step back, as for a resend, empties the window: FilePos may lie before BufferStart, where
  // the copy below would read outside the buffer.
  if (FilePos < LastPos) BufferEnd = FilePos;
  if (FilePos + size > BufferEnd) {
    // Keep only bytes that really are file data: once the end of file is in the window,
    // the pad bytes after it must never be carried into the next window as data.
    std::int64_t valid_end = EofInBuffer ? std::min(BufferEnd, EofPos) : BufferEnd;
    std::int64_t keep = std::clamp<std::int64_t>(valid_end - FilePos, 0, kFileBufferSize);
    if (keep > 0) std::copy_n(FileBuffer.get() + (FilePos - BufferStart), keep, FileBuffer.get());
    std::size_t want = kFileBufferSize - static_cast<std::size_t>(keep);
    std::size_t got = 0;
    int e = WorkFile.Seek(FilePos + keep);
    if (e == dos::kOk) e = WorkFile.Read(FileBuffer.get() + keep, want, &got);
    if (e != dos::kOk) {
      size = 0;
      return {Report(static_cast<std::uint16_t>(e)), true};
    }
    BufferStart = FilePos;
    BufferEnd = FilePos + kFileBufferSize;
    // A short read marks the end of file. The padding matters because the block is copied at its
    // full requested length: from a 300-byte file, 128 bytes at 256 come with size 44 and 84 pad
    // bytes.
    if (got < want) {
      EofPos = BufferStart + keep + static_cast<std::int64_t>(got);
      std::fill(FileBuffer.get() + keep + got, FileBuffer.get() + kFileBufferSize, kPadByte);
      EofInBuffer = true;
    } else {
      // A window filled exactly does not show the end: for a file of 8192 bytes one more call is
      // needed, which gives size 0 and Last.
      EofInBuffer = false;
    }
  }
  std::copy_n(FileBuffer.get() + (FilePos - BufferStart), size, block);
  LastPos = FilePos;
  if (EofInBuffer && FilePos + size >= EofPos) {
    size = static_cast<std::uint16_t>(std::max<std::int64_t>(EofPos - FilePos, 0));
    return {0, true};
  }
  return {0, false};
}

void Protocol::CloseReading() {
  if (!FileOpen) return;
  WorkFile.Close();
  FileOpen = false;
}

int Protocol::CreateReceivedFile(bool rename) {
  const std::string offered = PathName;
  for (int variant = -1; variant <= 9; ++variant) {
    std::string candidate = variant < 0 ? offered : DollarName(offered, variant);
    if (dos::NameTaken(candidate)) {
      if (!rename) return dos::kFileExists;
      continue;
    }
    int e = WorkFile.CreateReceived(candidate);
    if (e == dos::kFileExists) continue;  // taken meanwhile
    // PathName changes only on success; OpenForWriting detects a rename by comparing it with the
    // offered name.
    if (e == dos::kOk) PathName = candidate;
    return e;
  }
  return dos::kFileExists;
}

std::uint16_t Protocol::OpenForWriting() {
  const std::string offered = PathName;
  int e = CreateReceivedFile(ExistingFileRule != 0);
  if (e != dos::kOk) {
    WorkFile.Close();
    return Report(e == dos::kFileExists ? comm::Warning(comm::kErrFileExists) : static_cast<std::uint16_t>(e));
  }
  // The status line warns of a rename; the file is open all the same.
  ShowStatusWith(PathName != offered ? comm::kErrRenamed : 0);
  // An empty window of full size at file position 0, so the engine must have FilePos at 0 for its
  // first block.
  BufferStart = 0;
  LastPos = 0;
  BufferEnd = kFileBufferSize;
  FileOpen = true;
  return 0;
}

std::uint16_t Protocol::FlushFileBuffer() {
  std::size_t n = static_cast<std::size_t>(std::clamp<std::int64_t>(FilePos - BufferStart, 0, kFileBufferSize));
  if (n == 0) return 0;
  bool lowered = false;
  // RTS down asks the far side to pause during the disk write. It is raised again only if it was
  // up before, and ahead of the error returns, so a failed write cannot leave it down.
  if (Options & kOptRtsLowOnWrite) {
    lowered = Port->RtsRaised();
    if (lowered) Port->SetRts(false);
  }
  std::size_t put = 0;
  int e = WorkFile.Write(FileBuffer.get(), n, &put);
  if (lowered) Port->SetRts(true);
  if (e != dos::kOk && e != dos::kDiskFull) return Report(static_cast<std::uint16_t>(e));
  if (put < n) return Report(dos::kDiskFull);
  return 0;
}

// Gathers blocks and flushes when the next one does not fit, without splitting it: 1024 bytes at
// 8000 first send 8000 bytes to disk, then start a window there. The engine must advance FilePos
// after each success, because the flush length comes from it.
std::uint16_t Protocol::WriteBlock(const std::uint8_t* block, std::uint16_t size) {
  if (!FileOpen) return Report(dos::kFileNotOpen);
  if (size > kFileBufferSize) size = kFileBufferSize;
  if (FilePos + size > BufferEnd) {
    if (const std::uint16_t code = FlushFileBuffer()) return code;
    BufferStart = FilePos;
    BufferEnd = FilePos + kFileBufferSize;
    LastPos = FilePos;
  }
  std::copy_n(block, size, FileBuffer.get() + (FilePos - BufferStart));
  LastPos += size;
  return 0;
}

std::uint16_t Protocol::CloseWriting() {
  if (!FileOpen) return 0;
  // The flush comes before the size is read, so FileSize counts the last window; its code is held
  // while the file is closed, which happens even after a failure.
  const std::uint16_t code = FlushFileBuffer();
  FileSize = static_cast<std::int32_t>(std::clamp<std::int64_t>(WorkFile.Size(), 0, 0x7FFFFFFF));
  FileDate = PackedDateOf(WorkFile);
  WorkFile.Close();
  FileOpen = false;
  return code;
}

std::uint32_t Protocol::DosToUnixTime(std::uint32_t p) {
  std::uint32_t date = p >> 16, time = p & 0xFFFF;
  int year = static_cast<int>(date >> 9) + 1980;
  // Fields out of range are pulled in, not refused: a packed 0, which PackedDateOf gives on
  // failure, becomes 1 January 1980, or 315532800.
  int month = std::clamp(static_cast<int>((date >> 5) & 15), 1, 12);
  int day = std::max(static_cast<int>(date & 31), 1);
  std::int64_t s =
      ((static_cast<std::int64_t>(time >> 11) % 24) * 3600 + ((time >> 5) & 63) * 60 + (time & 31) * 2) % 86400;
  return static_cast<std::uint32_t>(DaysFromCivil(year, month, day) * 86400 + s);
}

std::uint32_t Protocol::UnixToDosTime(std::uint32_t t) {
  static const std::int64_t kFirst = DaysFromCivil(1980, 1, 1) * 86400;
  static const std::int64_t kLast = DaysFromCivil(2107, 12, 31) * 86400 + 86399;
  std::int64_t v = std::clamp<std::int64_t>(t, kFirst, kLast);
  int y, m, d;
  CivilFromDays(v / 86400, y, m, d);
  std::int64_t s = v % 86400;
  return Pack(y, m, d, static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
}

std::uint32_t Protocol::CurrentUnixTime() {
  platform::DosDateTime now = platform::HostClock::Now();
  int year = std::clamp(now.Year, 1980, 2107);
  return DosToUnixTime(Pack(year, now.Month, now.Day, now.Hour, now.Minute, now.Second));
}

std::string Protocol::OctalString(std::uint32_t v) {
  std::string s(12, '0');
  // The 64-bit cast is needed for the twelfth digit, whose shift of 33 is undefined on a 32-bit
  // value. The value 8 gives 000000000010.
  for (int i = 0; i < 12; ++i) s[11 - i] = static_cast<char>('0' + ((static_cast<std::uint64_t>(v) >> (3 * i)) & 7));
  return s;
}

std::string Protocol::TrimNumber(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  while (!s.empty() && (static_cast<unsigned char>(s.front()) <= 32 || s.front() == '0')) s.remove_prefix(1);
  return std::string(s);
}

std::uint32_t Protocol::OctalToLong(std::string_view in) {
  std::string s = TrimNumber(in);
  // Eleven digits hold at most 33 bits, so the sum cannot overflow and the range test can wait
  // until the end: 37777777777 is the largest value kept, 40000000000 gives 0.
  if (s.size() > 11) return 0;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '7') return 0;
    v = v * 8 + static_cast<std::uint64_t>(c - '0');
  }
  return v > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(v);
}

FileCheck Protocol::FileCrc32(const std::string& name, std::int32_t n) {
  bool whole = n <= 0;
  // A buffer and file of its own leave the transfer's window alone, but BlockCheck is shared, so a
  // block check in progress is lost.
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kFileBufferSize]);
  if (!buffer) return {Report(comm::Warning(comm::kErrNoMemory)), 0};
  dos::DosFile file;
  int e = file.Open(name, dos::kSharedRead);
  if (e != dos::kOk) return {Report(comm::Warning(static_cast<std::uint16_t>(e))), BlockCheck};
  BlockCheck = 0xFFFFFFFFu;
  std::int64_t counted = 0;
  for (;;) {
    std::size_t got = 0;
    if (file.Read(buffer.get(), kFileBufferSize, &got) != dos::kOk) break;
    if (!whole) {
      counted += static_cast<std::int64_t>(got);
      // Trims the last read to n: for 10000 bytes of a longer file, the second 8192 bring counted
      // to 16384, and 8192 - 6384 = 1808 are used.
      if (counted > n) got -= static_cast<std::size_t>(counted - n);
    }
    for (std::size_t i = 0; i < got; ++i) UpdateBlockCheck(buffer[i]);
    if (got == 0 || (!whole && counted >= n)) break;
  }
  return {0, BlockCheck};
}

}  // namespace xfer
