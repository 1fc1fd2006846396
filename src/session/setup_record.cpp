/*
 * Converts the configuration between SetupRecord and a fixed little-endian byte image, and moves
 * that image to and from the setup file. Encoding and decoding share one offset table, so a field
 * must be added to both and to the table. The Try functions return the first failing code; their
 * wrappers work on MainSetup and pass a failure to InputOutputError, which does not return. The
 * first-run save leaves its file open in a shared static until CloseSetupFile.
 */
#include "session/setup_record.h"

#include <cstring>

#include "platform/dos/dos_file.h"
#include "session/io_error.h"

namespace session {
namespace dos = platform::dos;

namespace {

// Field offsets of the stored record.
enum : std::size_t {
  // Fields are packed without padding. A text takes a length byte plus its full capacity: the user
  // name fills 12 to 42, one length byte and 30 characters, so the dial time sits at 43.
  kOffPortNumber = 0,
  kOffPortSpeed = 2,
  kOffModemModel = 6,
  kOffPortIrq = 10,
  kOffUserName = 12,
  kOffDialTime = 43,
  kOffDialPrefix = 44,
  kOffInitString = 75,
  kOffAutoLogin = 106,
  kOffDownloadPath = 107,
  kOffUploadPath = 158,
  kOffFlowControl = 209,
  kOffCrashRecovery = 210,
  kOffRenameQwk = 211,
  kOffLongDistance = 212,
  kOffReserved = 213,
};
static_assert(kOffReserved + 4 == kSetupRecordSize);

// Low byte first whatever the host's order: 0x1234 is stored as 34 12.
void Put16(SetupBytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(SetupBytes& b, std::size_t at, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}
std::uint16_t Get16(const SetupBytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::int32_t Get32(const SetupBytes& b, std::size_t at) {
  std::uint32_t u = 0;
  // Widened to unsigned before the shift: 0x80 moved up 24 bits as an int would land in the sign
  // bit.
  for (int i = 0; i < 4; ++i) u |= std::uint32_t{b[at + i]} << (8 * i);
  return static_cast<std::int32_t>(u);
}
// Writes all N characters, not just the first Length, so bytes behind the text's end survive a
// load and save.
template <std::size_t N>
void PutText(SetupBytes& b, std::size_t at, const ShortText<N>& t) {
  b[at] = t.Length;
  std::memcpy(&b[at + 1], t.Chars.data(), N);
}
template <std::size_t N>
void GetText(const SetupBytes& b, std::size_t at, ShortText<N>& t) {
  // A stored length beyond the capacity is cut to it: with N = 30, a length byte of 200 becomes
  // 30.
  t.Length = static_cast<std::uint8_t>(std::min<std::size_t>(b[at], N));
  std::memcpy(t.Chars.data(), &b[at + 1], N);
}

// setup.cin left open by the first-run save.
dos::DosFile& SetupFile() {
  static dos::DosFile file;
  return file;
}

int WriteRecord(dos::DosFile& f, const SetupRecord& record) {
  SetupBytes bytes = EncodeSetup(record);
  if (int rc = f.Seek(0)) return rc;
  return f.Write(bytes.data(), bytes.size());
}

void OrReport(int rc) {
  if (rc != dos::kOk) InputOutputError(rc, kSetupFileName);
}

}  // namespace

SetupBytes EncodeSetup(const SetupRecord& r) {
  SetupBytes b{};
  Put16(b, kOffPortNumber, r.PortNumber);
  Put32(b, kOffPortSpeed, r.PortSpeed);
  Put32(b, kOffModemModel, r.ModemModel);
  Put16(b, kOffPortIrq, r.PortIrq);
  PutText(b, kOffUserName, r.UserName);
  b[kOffDialTime] = r.DialTime;
  PutText(b, kOffDialPrefix, r.DialPrefix);
  PutText(b, kOffInitString, r.InitString);
  b[kOffAutoLogin] = r.AutoLogin;
  PutText(b, kOffDownloadPath, r.DownloadPath);
  PutText(b, kOffUploadPath, r.UploadPath);
  b[kOffFlowControl] = r.FlowControl;
  b[kOffCrashRecovery] = r.CrashRecovery;
  b[kOffRenameQwk] = r.RenameQwk;
  b[kOffLongDistance] = r.LongDistance;
  // Carried through unchanged in both directions, so a save keeps what the file held there.
  std::memcpy(&b[kOffReserved], r.Reserved.data(), r.Reserved.size());
  return b;
}

SetupRecord DecodeSetup(const SetupBytes& b) {
  SetupRecord r;
  r.PortNumber = Get16(b, kOffPortNumber);
  r.PortSpeed = Get32(b, kOffPortSpeed);
  r.ModemModel = Get32(b, kOffModemModel);
  r.PortIrq = Get16(b, kOffPortIrq);
  GetText(b, kOffUserName, r.UserName);
  r.DialTime = b[kOffDialTime];
  GetText(b, kOffDialPrefix, r.DialPrefix);
  GetText(b, kOffInitString, r.InitString);
  r.AutoLogin = b[kOffAutoLogin];
  GetText(b, kOffDownloadPath, r.DownloadPath);
  GetText(b, kOffUploadPath, r.UploadPath);
  r.FlowControl = b[kOffFlowControl];
  r.CrashRecovery = b[kOffCrashRecovery];
  r.RenameQwk = b[kOffRenameQwk];
  r.LongDistance = b[kOffLongDistance];
  std::memcpy(r.Reserved.data(), &b[kOffReserved], r.Reserved.size());
  return r;
}

SetupRecord& MainSetup() {
  static SetupRecord record;
  return record;
}

// Touches only these fields; port, modem model, user name, upload path, flow control and long
// distance keep what the record already holds.
void SetDefaults(SetupRecord& r) {
  r.DialTime = 35;
  r.DialPrefix = "AT DP";
  r.InitString = "AT ZE0";
  r.AutoLogin = 0;
  r.DownloadPath = "";
  r.CrashRecovery = 1;
  r.RenameQwk = 1;
}

int TryLoadSetup(SetupRecord& into) {
  dos::DosFile f;
  if (int rc = f.Open(kSetupFileName, dos::kSharedReadWrite)) return rc;
  SetupBytes bytes{};
  std::size_t got = 0;
  if (int rc = f.Read(bytes.data(), bytes.size(), &got)) return rc;
  // A file shorter than the record fails here with the caller's record still untouched; bytes
  // beyond the record are ignored.
  if (got != bytes.size()) return dos::kReadError;
  into = DecodeSetup(bytes);
  return f.Close();
}

int LoadSetup() {
  SetupRecord loaded;
  int rc = TryLoadSetup(loaded);
  // A missing file goes back to the caller with MainSetup unchanged; other failures end the
  // program in OrReport.
  if (rc == dos::kFileNotFound || rc == dos::kPathNotFound) return rc;
  OrReport(rc);
  MainSetup() = loaded;
  return dos::kOk;
}

int TrySaveSetup(const SetupRecord& record) {
  dos::DosFile f;
  if (int rc = f.Open(kSetupFileName, dos::kSharedReadWrite)) return rc;
  if (int rc = WriteRecord(f, record)) return rc;
  return f.Close();
}

int TrySaveSetupModemMenu(const SetupRecord& record) {
  dos::DosFile f;
  // Any failed open leads to Create, whose code is the one returned if that fails too.
  if (f.Open(kSetupFileName, dos::kSharedReadWrite) != dos::kOk) {
    if (int rc = f.Create(kSetupFileName)) return rc;
  }
  if (int rc = WriteRecord(f, record)) return rc;
  return f.Close();
}

int TrySaveSetupFirstRun(const SetupRecord& record) {
  dos::DosFile& f = SetupFile();
  if (int rc = f.Create(kSetupFileName)) return rc;
  if (int rc = WriteRecord(f, record)) return rc;
  // Closing and reopening leaves the static file open in shared read-write mode.
  if (int rc = f.Close()) return rc;
  return f.Open(kSetupFileName, dos::kSharedReadWrite);
}

void SaveSetup() { OrReport(TrySaveSetup(MainSetup())); }
void SaveSetupModemMenu() { OrReport(TrySaveSetupModemMenu(MainSetup())); }
void SaveSetupFirstRun() { OrReport(TrySaveSetupFirstRun(MainSetup())); }

void CloseSetupFile() { SetupFile().Close(); }

}  // namespace session
