// DOS files on the host file system. The program names its files as DOS does; this layer
// maps those names onto POSIX paths and answers the DOS file calls:
//  - "\" and "/" both separate directories; a drive prefix such as "C:" is dropped (the
//    host has one tree; "C:\UP" means "/UP", "C:UP" means "UP" relative to here);
//  - each component is matched case-insensitively (ASCII letters) against what exists, so
//    CHAT.1, chat.1 and Chat.1 are one file; an exact match wins over a folded one, and
//    among folded matches the first in byte order;
//  - find first / next use the DOS wildcard rules on the name and extension separately;
//  - file dates are the DOS packed date and time of the host modification time.
// Every call answers with a DOS error code (DosError), never an exception.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dos {

// DOS error codes (interrupt 21h), plus the few run-time codes that block I/O needs.
enum DosError : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInvalidAccess = 12,
  kSeekError = 25,
  kNoMoreFiles = 18,
  kSharingViolation = 32,
  kFileExists = 80,
  kDiskFull = 101,     // a write that could not place every byte
  kReadError = 100,    // a read that failed on the host
  kFileNotOpen = 103,  // a write to a file that is not open
};

// Access byte of the DOS open call: bits 0-2 the access (0 read, 1 write, 2 read/write),
// bits 4-6 the sharing mode (0 compatibility, 1 deny all, 2 deny write, 3 deny read,
// 4 deny none). The program opens everything with kSharedReadWrite (42h).
inline constexpr std::uint8_t kAccessRead = 0x00;
inline constexpr std::uint8_t kAccessWrite = 0x01;
inline constexpr std::uint8_t kAccessReadWrite = 0x02;
inline constexpr std::uint8_t kShareDenyAll = 0x10;
inline constexpr std::uint8_t kShareDenyWrite = 0x20;
inline constexpr std::uint8_t kShareDenyRead = 0x30;
inline constexpr std::uint8_t kShareDenyNone = 0x40;
inline constexpr std::uint8_t kSharedReadWrite = 0x42;
inline constexpr std::uint8_t kSharedRead = 0x40;

// File attributes of find first / next.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;

// The DOS packed date ((year-1980)<<9 | month<<5 | day) and time (hour<<11 | minute<<5 |
// second/2). Host times before 1980 give 1 January 1980 00:00; after 2107, the last day.
struct PackedDateTime {
  std::uint16_t Date = 0x21;  // 1980-01-01
  std::uint16_t Time = 0;
  // The packed pair as one 32-bit value (date in the high word), as find first gives it.
  std::uint32_t Combined() const { return (std::uint32_t{Date} << 16) | Time; }
};
PackedDateTime PackUnixTime(std::int64_t unix_seconds);  // in local time
std::int64_t UnpackToUnixTime(PackedDateTime packed);    // local time; seconds even

// The host path a DOS name stands for: existing components matched as described above,
// the first component that does not exist and everything after it kept as written.
std::string HostPath(std::string_view dos_name);

// An open DOS file: block reads and writes at a position, like a DOS handle.
class DosFile {
 public:
  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  ~DosFile();  // closes

  // Opens an existing file with a DOS access byte. Deny all / deny write take an exclusive
  // host lock (refused with kSharingViolation while another DosFile holds the file open in
  // such a mode); deny none and compatibility take none.
  int Open(std::string_view name, std::uint8_t access = kSharedReadWrite);
  // Creates the file, or truncates an existing one to 0 bytes; opened read/write.
  int Create(std::string_view name);
  // Creates the file only when it does not exist yet (kFileExists otherwise).
  int CreateNew(std::string_view name);
  // For what the far side sends: creates the file only when nothing at all stands under the
  // name (a symbolic link, even a dangling one, counts: kFileExists), never executable.
  int CreateReceived(std::string_view name);
  // Opens an existing plain file read/write without following a symbolic link under the
  // name (kAccessDenied for a link or anything but a plain file); its execute bits go.
  int OpenReceived(std::string_view name);
  int Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Reads up to count bytes; *got receives how many were read (0 at end of file).
  int Read(void* buffer, std::size_t count, std::size_t* got);
  // Writes every byte or answers kDiskFull (with *written saying how many got out).
  int Write(const void* buffer, std::size_t count, std::size_t* written = nullptr);
  int Seek(std::int64_t position);  // from the start of the file
  std::int64_t Position() const;
  std::int64_t Size() const;  // -1 when not open
  // Cuts the file at the current position (the DOS write of 0 bytes).
  int Truncate();
  int GetDateTime(PackedDateTime* when) const;
  int SetDateTime(PackedDateTime when);
  // The host path the file was opened under.
  const std::string& Path() const { return path_; }

 private:
  int OpenHost(const std::string& path, int flags, std::uint8_t share, unsigned create_mode = 0666);
  int fd_ = -1;
  std::string path_;
};

// One directory entry found by find first / next.
struct FindEntry {
  std::string Name;  // the host name as it exists (not folded)
  std::uint8_t Attr = 0;
  PackedDateTime When;
  std::int64_t Size = 0;
};

// Find first / find next over one directory. The pattern is a DOS name whose last
// component may hold the wildcards "*" and "?" (see MatchesDosPattern). Normal files are
// always found; directories only when attr includes kAttrDirectory. Host entries whose
// names start with "." are not listed (they are hidden on the host).
class DosFind {
 public:
  int First(std::string_view pattern, std::uint8_t attr = 0);
  int Next();  // kNoMoreFiles after the last
  const FindEntry& Entry() const { return entry_; }

 private:
  std::string dir_;
  std::string mask_;
  std::uint8_t attr_ = 0;
  std::size_t next_ = 0;
  std::vector<std::string> names_;
  FindEntry entry_;
};

// DOS wildcard matching, case-insensitive for ASCII letters. The name and the pattern are
// split at their last dot into a base and an extension, matched separately: "?" matches
// any one character or the end of the part, "*" matches the rest of the part, and any
// other character matches itself. "*.*" matches every name; "*" alone only names without
// an extension.
bool MatchesDosPattern(std::string_view name, std::string_view pattern);

// File operations on names.
bool Exists(std::string_view name);  // a file or a directory
// Anything stands under the name: a file, a directory, a device or a symbolic link (a
// dangling one too).
bool NameTaken(std::string_view name);
// Size and date of the plain file under the name, not following a symbolic link:
// kFileNotFound when nothing is there, kAccessDenied when it is not a plain file.
int PlainFileInfo(std::string_view name, std::int64_t* size, PackedDateTime* when);
int FileSize(std::string_view name, std::int64_t* size);
int Rename(std::string_view from, std::string_view to);  // kAccessDenied when `to` exists
int Delete(std::string_view name);
int MakeDirectory(std::string_view name);
int GetFileDateTime(std::string_view name, PackedDateTime* when);
int SetFileDateTime(std::string_view name, PackedDateTime when);
// Free bytes on the file system that holds `name` (a directory or file; "" for the
// current directory); -1 when it cannot be told.
std::int64_t FreeSpace(std::string_view name = "");

}  // namespace platform::dos
