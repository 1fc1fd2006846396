/*
 * Gives DOS-style file access on a POSIX host. Names pass through HostPath, which turns a DOS name
 * into a host path and finds existing components whatever their letter case; the system calls then
 * work on that path, and errno values become DOS error codes. DosFile owns one descriptor and
 * holds a flock on it to imitate DOS sharing modes. DosFind reads a directory once in First and
 * hands out the matches through Next. File times travel as packed DOS dates in local time.
 */
#include "platform/dos/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace platform::dos {
namespace {

// Folds ASCII letters only; other bytes must match exactly when names are compared.
char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

int FromErrno(int e) {
  switch (e) {
    case 0: return kOk;
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EEXIST: return kFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EBADF: return kInvalidHandle;
    case EWOULDBLOCK: return kSharingViolation;
    case EIO: return kReadError;
    default: return kAccessDenied;  // EACCES, EPERM, EROFS, EISDIR, ...
  }
}

// Uses lstat, so a symbolic link counts as existing even when its target is gone.
bool HostExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The directory of a host path ("." for a bare name).
std::string ParentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// ENOENT means "file not found" when the directory exists, else "path not found".
int NotFoundKind(const std::string& path) {
  struct stat st;
  std::string parent = ParentOf(path);
  if (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kFileNotFound;
  return kPathNotFound;
}

// Use this rather than FromErrno when a path is at hand: only the path can tell a missing file
// from a missing directory.
int OpenErrno(int e, const std::string& path) {
  if (e == ENOENT) return NotFoundKind(path);
  return FromErrno(e);
}

bool MatchPart(std::string_view name, std::string_view pat) {
  std::size_t j = 0;
  for (char p : pat) {
    if (p == '*') return true;
    if (p == '?') {
      if (j < name.size()) ++j;  // "?" also matches the end of the part
      continue;
    }
    if (j >= name.size() || Fold(name[j]) != Fold(p)) return false;
    ++j;
  }
  return j == name.size();
}

// Splits at the last dot: "a.tar.gz" becomes "a.tar" and "gz". A name without a dot gets an empty
// extension.
void SplitExtension(std::string_view s, std::string_view* base, std::string_view* ext) {
  auto dot = s.find_last_of('.');
  if (dot == std::string_view::npos) {
    *base = s;
    *ext = {};
  } else {
    *base = s.substr(0, dot);
    *ext = s.substr(dot + 1);
  }
}

// Splits a DOS name into its directory part (with the separator) and its last component.
void SplitLast(std::string_view dos, std::string_view* dir, std::string_view* last) {
  // A drive prefix belongs to the directory part even without a separator: "C:FOO.*" splits into
  // "C:" and "FOO.*".
  std::size_t start = 0;
  if (dos.size() >= 2 && dos[1] == ':') start = 2;
  auto sep = dos.find_last_of("\\/");
  if (sep == std::string_view::npos || sep < start) {
    *dir = dos.substr(0, start);
    *last = dos.substr(start);
  } else {
    *dir = dos.substr(0, sep + 1);
    *last = dos.substr(sep + 1);
  }
}

// Follows symbolic links, so a link is described by its target. The read-only attribute reflects
// whether this process may write, not just the mode bits.
int FillEntry(const std::string& path, const std::string& name, FindEntry* e) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return FromErrno(errno);
  e->Name = name;
  e->Attr = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (::access(path.c_str(), W_OK) != 0) e->Attr |= kAttrReadOnly;
  e->Size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
  e->When = PackUnixTime(st.st_mtime);
  return kOk;
}

}  // namespace

// Packs year-1980, month and day into 7, 4 and 5 bits, and hours, minutes and half seconds into 5,
// 6 and 5. Local time 2024-05-17 13:45:31 gives date 0x58B1 and time 0x6DAF; the odd second is
// lost.
PackedDateTime PackUnixTime(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  PackedDateTime p;
  if (::localtime_r(&t, &tm) == nullptr) return p;
  int year = tm.tm_year + 1900;
  if (year < 1980) return p;
  // Seven bits of year end at 2107 (1980 + 127), so later times are held at 31 December 2107,
  // 23:59:58.
  if (year > 2107) {
    p.Date = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
    p.Time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
    return p;
  }
  p.Date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  p.Time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return p;
}

// Reads the packed value as local time. Fields out of range are not rejected: mktime normalises
// them, so month 0 becomes December of the year before.
std::int64_t UnpackToUnixTime(PackedDateTime packed) {
  std::tm tm{};
  tm.tm_year = ((packed.Date >> 9) & 0x7F) + 80;
  tm.tm_mon = ((packed.Date >> 5) & 0x0F) - 1;
  tm.tm_mday = packed.Date & 0x1F;
  tm.tm_hour = (packed.Time >> 11) & 0x1F;
  tm.tm_min = (packed.Time >> 5) & 0x3F;
  tm.tm_sec = (packed.Time & 0x1F) * 2;
  // Lets mktime work out whether daylight saving time applied on that date.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

// Drops a drive letter, turns backslashes into slashes and resolves the name one component at a
// time. With only a directory "Data" present, "C:\DATA\new.txt" becomes "/Data/new.txt": the
// existing part takes its host spelling, the new part stays as written. An empty name stays empty,
// while a bare "C:" becomes ".".
std::string HostPath(std::string_view dos_name) {
  std::string s(dos_name);
  if (s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) s.erase(0, 2);
  std::replace(s.begin(), s.end(), '\\', '/');
  if (s.empty()) return dos_name.empty() ? std::string() : std::string(".");
  const bool absolute = s[0] == '/';
  const bool trailing = s.size() > 1 && s.back() == '/';
  std::string out = absolute ? "/" : "";
  // Once a component is not found, nothing below it can exist, so the remaining ones are added
  // without searching.
  bool exists = true;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t end = s.find('/', pos);
    if (end == std::string::npos) end = s.size();
    std::string comp = s.substr(pos, end - pos);
    pos = end + 1;
    if (comp.empty()) continue;
    std::string dir = out.empty() ? "." : out;
    // An exact match wins without reading the directory.
    if (exists && comp != "." && comp != ".." && !HostExists(Join(out, comp))) {
      std::string best;
      if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
          std::string_view n = e->d_name;
          // When several names differ only in case, the smallest in byte order is taken, so the
          // choice does not depend on the order readdir returns: "README" comes before "readme".
          if (EqualsFolded(n, comp) && (best.empty() || n < best)) best = n;
        }
        ::closedir(d);
      }
      if (best.empty())
        exists = false;
      else
        comp = best;
    }
    out = Join(out, comp);
  }
  if (out.empty()) out = ".";
  if (trailing && out.back() != '/') out += '/';
  return out;
}

// --- DosFile ---

DosFile::DosFile(DosFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

// The descriptor has a single owner: the file held here is closed first, and the source is left
// closed.
DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

DosFile::~DosFile() { Close(); }

// Closes the file held before, even if the new open then fails. fd_ and path_ are set only after
// the lock is obtained, so a failure leaves the object closed.
int DosFile::OpenHost(const std::string& path, int flags, std::uint8_t share, unsigned create_mode) {
  Close();
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kAccessDenied;
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(create_mode));
  if (fd < 0) return OpenErrno(errno, path);
  // Deny modes other than "deny none" and compatibility keep others out; every open takes
  // at least a shared lock so that a later exclusive open sees it.
  const int mode = (share >> 4) & 7;
  // Bits 4 to 6 of share hold the sharing mode. Access byte 0x12 has mode 1 and takes an exclusive
  // lock, 0x42 has mode 4 and takes a shared one. LOCK_NB makes a conflict fail at once instead of
  // waiting.
  const int lock = (mode == 0 || mode == 4) ? LOCK_SH : LOCK_EX;
  if (::flock(fd, lock | LOCK_NB) != 0) {
    ::close(fd);
    return kSharingViolation;
  }
  fd_ = fd;
  path_ = path;
  return kOk;
}

// The low three bits choose reading, writing or both; the whole byte goes on to OpenHost, which
// reads the sharing mode from it.
int DosFile::Open(std::string_view name, std::uint8_t access) {
  int flags;
  switch (access & 7) {
    case 0: flags = O_RDONLY; break;
    case 1: flags = O_WRONLY; break;
    case 2: flags = O_RDWR; break;
    default: return kInvalidAccess;
  }
  return OpenHost(HostPath(name), flags, access);
}

int DosFile::Create(std::string_view name) {
  return OpenHost(HostPath(name), O_RDWR | O_CREAT | O_TRUNC, kShareDenyNone);
}

int DosFile::CreateNew(std::string_view name) {
  return OpenHost(HostPath(name), O_RDWR | O_CREAT | O_EXCL, kShareDenyNone);
}

int DosFile::CreateReceived(std::string_view name) {
  // O_EXCL with O_CREAT never follows a link; O_NOFOLLOW says so once more. No execute bits.
  return OpenHost(HostPath(name), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, kShareDenyNone, 0666);
}

// Opens an existing regular file for reading and writing, refusing links, directories and devices.
int DosFile::OpenReceived(std::string_view name) {
  std::string path = HostPath(name);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return OpenErrno(errno, path);
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  // The name may come to mean something else after the lstat. O_NOFOLLOW refuses a link put there
  // meanwhile, O_NONBLOCK keeps a FIFO from blocking the open, and the fstat below checks what was
  // really opened.
  int rc = OpenHost(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK, kShareDenyNone);
  if (rc != kOk) return rc;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    return kAccessDenied;
  }
  // Removes execute, setuid, setgid and sticky bits, keeping the read and write permissions.
  if ((st.st_mode & 07111) != 0) ::fchmod(fd_, st.st_mode & 0666);
  return kOk;
}

// Closing a closed file succeeds. fd_ is cleared even when close reports an error, so the same
// number is not closed twice; by then it could belong to another file.
int DosFile::Close() {
  if (fd_ < 0) return kOk;
  int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 ? kOk : FromErrno(errno);
}

// Repeats short reads until count bytes are there or the file ends. Reaching the end is not an
// error: the caller sees kOk with *got below count.
int DosFile::Read(void* buffer, std::size_t count, std::size_t* got) {
  *got = 0;
  if (fd_ < 0) return kInvalidHandle;
  auto* p = static_cast<char*>(buffer);
  while (*got < count) {
    ssize_t n = ::read(fd_, p + *got, count - *got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EBADF ? kInvalidHandle : kReadError;
    }
    if (n == 0) break;
    *got += static_cast<std::size_t>(n);
  }
  return kOk;
}

// Repeats short writes; written may be null, and otherwise also reports the bytes stored before a
// failure. A count of 0 changes nothing; cutting the file is left to Truncate.
int DosFile::Write(const void* buffer, std::size_t count, std::size_t* written) {
  std::size_t done = 0;
  if (written) *written = 0;
  if (fd_ < 0) return kInvalidHandle;
  const auto* p = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = ::write(fd_, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (written) *written = done;
      return errno == EBADF                                         ? kInvalidHandle
             : errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? kDiskFull
                                                                    : kAccessDenied;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (written) *written = done;
  return done == count ? kOk : kDiskFull;
}

// Positions beyond the end are accepted; the file grows only when something is written there.
int DosFile::Seek(std::int64_t position) {
  if (fd_ < 0) return kInvalidHandle;
  if (position < 0) return kSeekError;
  return ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0 ? kSeekError : kOk;
}

std::int64_t DosFile::Position() const {
  if (fd_ < 0) return -1;
  return static_cast<std::int64_t>(::lseek(fd_, 0, SEEK_CUR));
}

std::int64_t DosFile::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

// Cuts the file at the current position, so Seek comes first. A position beyond the end extends
// the file with zero bytes instead.
int DosFile::Truncate() {
  if (fd_ < 0) return kInvalidHandle;
  off_t here = ::lseek(fd_, 0, SEEK_CUR);
  if (here < 0 || ::ftruncate(fd_, here) != 0) return FromErrno(errno);
  return kOk;
}

int DosFile::GetDateTime(PackedDateTime* when) const {
  struct stat st;
  if (fd_ < 0) return kInvalidHandle;
  if (::fstat(fd_, &st) != 0) return FromErrno(errno);
  *when = PackUnixTime(st.st_mtime);
  return kOk;
}

// Sets access and modification time alike, to the two-second precision of the packed form.
int DosFile::SetDateTime(PackedDateTime when) {
  if (fd_ < 0) return kInvalidHandle;
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(UnpackToUnixTime(when));
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  return ::futimens(fd_, ts) == 0 ? kOk : FromErrno(errno);
}

// --- find first / next ---

bool MatchesDosPattern(std::string_view name, std::string_view pattern) {
  std::string_view nb, ne, pb, pe;
  SplitExtension(name, &nb, &ne);
  SplitExtension(pattern, &pb, &pe);
  // Base and extension are matched separately, so "*.*" also finds "README", whose extension is
  // empty, while "*" finds only names without an extension.
  return MatchPart(nb, pb) && MatchPart(ne, pe);
}

// Collects the matching names before returning the first, so files created or deleted between
// calls do not disturb the search. An empty mask, as in "C:\DATA\", means "*.*".
int DosFind::First(std::string_view pattern, std::uint8_t attr) {
  std::string_view dir, mask;
  SplitLast(pattern, &dir, &mask);
  dir_ = dir.empty() ? std::string(".") : HostPath(dir);
  if (dir_.empty()) dir_ = ".";
  mask_ = mask.empty() ? std::string("*.*") : std::string(mask);
  attr_ = attr;
  names_.clear();
  next_ = 0;
  DIR* d = ::opendir(dir_.c_str());
  if (d == nullptr) return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : FromErrno(errno);
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    // Skips "." and ".." along with the host's hidden files.
    if (n.empty() || n[0] == '.') continue;
    if (MatchesDosPattern(n, mask_)) names_.emplace_back(n);
  }
  ::closedir(d);
  // readdir returns names in no fixed order; sorting makes the results repeatable.
  std::sort(names_.begin(), names_.end());
  int rc = Next();
  // An empty result is reported as kFileNotFound here, whereas Next reports the end of a search as
  // kNoMoreFiles.
  return rc == kNoMoreFiles ? kFileNotFound : rc;
}

// Attributes are looked up only now, so they are current. Directories are returned only if the
// search asked for them; entry_ keeps the previous match when nothing is left.
int DosFind::Next() {
  while (next_ < names_.size()) {
    const std::string& n = names_[next_++];
    FindEntry e;
    if (FillEntry(Join(dir_, n), n, &e) != kOk) continue;  // vanished meanwhile
    if ((e.Attr & kAttrDirectory) && !(attr_ & kAttrDirectory)) continue;
    entry_ = e;
    return kOk;
  }
  return kNoMoreFiles;
}

// --- operations on names ---

bool Exists(std::string_view name) {
  struct stat st;
  return ::stat(HostPath(name).c_str(), &st) == 0;
}

// Differs from Exists for a symbolic link without a target: Exists says no, but the name is still
// taken.
bool NameTaken(std::string_view name) { return HostExists(HostPath(name)); }

// Does not follow links, and accepts regular files only. The outputs are written only on success.
int PlainFileInfo(std::string_view name, std::int64_t* size, PackedDateTime* when) {
  struct stat st;
  std::string path = HostPath(name);
  if (::lstat(path.c_str(), &st) != 0) return OpenErrno(errno, path);
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  *size = static_cast<std::int64_t>(st.st_size);
  *when = PackUnixTime(st.st_mtime);
  return kOk;
}

int FileSize(std::string_view name, std::int64_t* size) {
  struct stat st;
  std::string path = HostPath(name);
  if (::stat(path.c_str(), &st) != 0) return OpenErrno(errno, path);
  *size = static_cast<std::int64_t>(st.st_size);
  return kOk;
}

int Rename(std::string_view from, std::string_view to) {
  std::string a = HostPath(from), b = HostPath(to);
  if (!HostExists(a)) return NotFoundKind(a);
  if (HostExists(b)) return kAccessDenied;  // DOS never replaces a file by renaming
  // The source was just seen to exist, so ENOENT is judged by the target: renaming into a missing
  // directory gives kPathNotFound.
  return ::rename(a.c_str(), b.c_str()) == 0 ? kOk : OpenErrno(errno, b);
}

int Delete(std::string_view name) {
  std::string path = HostPath(name);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kAccessDenied;
  return ::unlink(path.c_str()) == 0 ? kOk : OpenErrno(errno, path);
}

int MakeDirectory(std::string_view name) {
  std::string path = HostPath(name);
  if (::mkdir(path.c_str(), 0777) == 0) return kOk;
  // An existing name gives kAccessDenied here, not the kFileExists that FromErrno would choose.
  return errno == EEXIST ? kAccessDenied : OpenErrno(errno, path);
}

int GetFileDateTime(std::string_view name, PackedDateTime* when) {
  struct stat st;
  std::string path = HostPath(name);
  if (::stat(path.c_str(), &st) != 0) return OpenErrno(errno, path);
  *when = PackUnixTime(st.st_mtime);
  return kOk;
}

int SetFileDateTime(std::string_view name, PackedDateTime when) {
  std::string path = HostPath(name);
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(UnpackToUnixTime(when));
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0 ? kOk : OpenErrno(errno, path);
}

// Counts the blocks open to ordinary users, without those reserved for the superuser. An empty
// name means the current directory and is handled here because HostPath would return it empty; -1
// means failure.
std::int64_t FreeSpace(std::string_view name) {
  std::string path = name.empty() ? std::string(".") : HostPath(name);
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) return -1;
  return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

}  // namespace platform::dos
