/*
 * Turns DOS file requests into calls on the host's file system. Names go through HostPath first,
 * which finds the letter case that exists on disk; opening, searching and renaming then answer
 * with DOS result codes. XferFile pairs a stdio stream with the host path it was opened by: bytes
 * move through the stream, while size and date are asked of the path, so buffered data is flushed
 * before either. A wildcard search lists the directory once in FindFirst, and FindNext hands out
 * that list entry by entry.
 */
#include "xfer/xfer_file.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace xfer {
namespace {

// The casts matter: std::tolower is undefined for negative values, which a plain char above 7Fh
// can have.
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

int ErrorToDos(const std::error_code& ec) {
  if (!ec) return kDosOk;
  if (ec == std::errc::no_such_file_or_directory) return kDosFileNotFound;
  if (ec == std::errc::not_a_directory) return kDosPathNotFound;
  if (ec == std::errc::permission_denied || ec == std::errc::is_a_directory) return kDosAccessDenied;
  // An error without a closer DOS code also counts as access denied, so a failure is never
  // reported as kDosOk.
  return kDosAccessDenied;
}

// Why the last fopen failed, as a DOS code; the parent directory decides 2 or 3.
int OpenFailure(const std::string& host) {
  std::error_code ec;
  fs::path p(host);
  fs::path parent = p.parent_path();
  // An empty parent means a bare name in the current directory, so there is no path to blame.
  if (!parent.empty() && !fs::is_directory(parent, ec)) return kDosPathNotFound;
  if (fs::is_directory(p, ec)) return kDosAccessDenied;
  if (!fs::exists(p, ec)) return kDosFileNotFound;
  return kDosAccessDenied;
}

// Seven bits of year, four of month and five of day sit above five of hour, six of minute and five
// of two-second units. 15 March 2024 13:45:30 gives 44<<9 | 3<<5 | 15 = 586Fh and 13<<11 | 45<<5 |
// 15 = 6DAFh, together 586F6DAFh. An odd second is rounded down.
std::uint32_t PackLocal(std::time_t t) {
  std::tm* tm = std::localtime(&t);
  if (tm == nullptr) return 0;
  int year = tm->tm_year + 1900;
  if (year < 1980) return (1u << 5 | 1u) << 16;  // 1 January 1980: the earliest DOS date
  // The year field ends at 127, which is 2107; a larger one would spill out of the 16-bit date.
  if (year > 2107) year = 2107;
  std::uint32_t date = static_cast<std::uint32_t>(((year - 1980) << 9) | ((tm->tm_mon + 1) << 5) | tm->tm_mday);
  std::uint32_t time =
      static_cast<std::uint32_t>((tm->tm_hour << 11) | (tm->tm_min << 5) | (tm->tm_sec / 2));
  return date << 16 | time;
}

}  // namespace

// With /Down/a.txt on disk, "C:\DOWN\A.TXT" becomes "/Down/a.txt". Doubled and trailing slashes
// disappear, and a bare "C:" gives an empty string, which OpenMode answers with kDosFileNotFound.
std::string HostPath(std::string_view dos_name) {
  std::string name(dos_name);
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
    name.erase(0, 2);
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.empty()) return name;
  std::string out;
  std::size_t i = 0;
  if (name[0] == '/') {
    out = "/";
    i = 1;
  }
  bool resolving = true;  // stop looking once a component is missing
  while (i <= name.size()) {
    std::size_t j = name.find('/', i);
    if (j == std::string::npos) j = name.size();
    std::string comp = name.substr(i, j - i);
    i = j + 1;
    if (comp.empty()) continue;
    std::string dir = out.empty() ? "." : out;
    std::string use = comp;
    if (resolving && comp != "." && comp != "..") {
      std::error_code ec;
      // The exact spelling wins; the directory is scanned only when that is missing. Where several
      // entries differ only in case, the first one listed is taken.
      if (!fs::exists(fs::path(dir) / comp, ec)) {
        bool found = false;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
          std::string entry = it->path().filename().string();
          if (SameNoCase(entry, comp)) {
            use = entry;
            found = true;
            break;
          }
        }
        if (!found) resolving = false;
      }
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out += use;
  }
  return out;
}

// The previous file is closed and its path replaced even if this open then fails.
int XferFile::OpenMode(std::string_view dos_name, const char* mode) {
  Close();
  host_ = HostPath(dos_name);
  if (host_.empty()) return kDosFileNotFound;
  std::error_code ec;
  // Some systems let fopen open a directory for reading, so it is refused beforehand.
  if (fs::is_directory(host_, ec)) return kDosAccessDenied;
  file_ = std::fopen(host_.c_str(), mode);
  return file_ ? kDosOk : OpenFailure(host_);
}

int XferFile::OpenRead(std::string_view dos_name) { return OpenMode(dos_name, "rb"); }
int XferFile::OpenUpdate(std::string_view dos_name) { return OpenMode(dos_name, "r+b"); }
int XferFile::Create(std::string_view dos_name) { return OpenMode(dos_name, "w+b"); }

int XferFile::Seek(std::int64_t pos) {
  if (!file_) return 6;  // invalid handle
  return std::fseek(file_, static_cast<long>(pos), SEEK_SET) == 0 ? kDosOk : 25;  // seek error
}

// End of file is not an error: the result is kDosOk with got below n, or 0.
int XferFile::Read(std::uint8_t* buffer, std::size_t n, std::size_t& got) {
  got = 0;
  if (!file_) return 6;
  got = std::fread(buffer, 1, n, file_);
  if (got < n && std::ferror(file_)) {
    std::clearerr(file_);
    return kDosReadFault;
  }
  return kDosOk;
}

// On an open file a failed write shows as put below n, not in the result, so callers must compare
// the two.
int XferFile::Write(const std::uint8_t* buffer, std::size_t n, std::size_t& put) {
  put = 0;
  if (!file_) return 6;
  if (n == 0) return kDosOk;
  put = std::fwrite(buffer, 1, n, file_);
  // Push the bytes to the file system now so that a full disk shows at this write.
  if (std::fflush(file_) != 0) {
    std::clearerr(file_);
    // fwrite may have buffered all n bytes before the flush failed; put must not then claim
    // success.
    if (put == n) put = 0;
  }
  return kDosOk;
}

std::int64_t XferFile::Size() {
  if (!file_) return 0;
  std::fflush(file_);
  std::error_code ec;
  auto s = fs::file_size(host_, ec);
  return ec ? 0 : static_cast<std::int64_t>(s);
}

std::uint32_t XferFile::PackedDate() {
  if (host_.empty()) return 0;
  if (file_) std::fflush(file_);
  std::error_code ec;
  auto ft = fs::last_write_time(host_, ec);
  if (ec) return 0;
  auto sys = std::chrono::file_clock::to_sys(ft);
  return PackLocal(std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(sys)));
}

int XferFile::SetPackedDate(std::uint32_t packed) {
  if (host_.empty()) return 6;
  if (file_) std::fflush(file_);
  std::tm tm{};
  std::uint32_t date = packed >> 16, time = packed & 0xFFFF;
  tm.tm_year = static_cast<int>((date >> 9) + 1980 - 1900);
  tm.tm_mon = static_cast<int>(((date >> 5) & 15)) - 1;
  tm.tm_mday = static_cast<int>(date & 31);
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_min = static_cast<int>((time >> 5) & 63);
  tm.tm_sec = static_cast<int>((time & 31) * 2);
  // Lets mktime work out whether daylight saving applied on that date, since the packed form does
  // not say.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return 1;
  std::error_code ec;
  auto sys = std::chrono::system_clock::from_time_t(t);
  fs::last_write_time(host_, std::chrono::file_clock::from_sys(sys), ec);
  return ErrorToDos(ec);
}

// host_ is kept, so the date can still be read or set after closing.
void XferFile::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

bool WildcardMatch(std::string_view mask, std::string_view name) {
  // "*.*" and a trailing ".*" also take names without an extension, as DOS does.
  if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
    return WildcardMatch(mask.substr(0, mask.size() - 2), name);
  // star is the last '*' seen and mark the name position its run has reached. On a mismatch the
  // run grows by one character and matching resumes behind the star. For "A*.TXT" and "ab.c.txt"
  // the first '.' fails at 'c', so the run grows until it covers "b.c".
  std::size_t m = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || SameNoCase(mask.substr(m, 1), name.substr(n, 1)))) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      star = m++;
      mark = n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

int FindFirst(std::string_view mask, FindRec& rec) {
  rec = FindRec{};
  std::string m(mask);
  std::replace(m.begin(), m.end(), '\\', '/');
  if (m.size() >= 2 && m[1] == ':' && std::isalpha(static_cast<unsigned char>(m[0]))) m.erase(0, 2);
  std::size_t slash = m.rfind('/');
  // A slash at position 0 is kept, so "\A.TXT" searches the root and not the current directory.
  std::string dir = slash == std::string::npos ? "" : m.substr(0, slash == 0 ? 1 : slash);
  std::string pattern = slash == std::string::npos ? m : m.substr(slash + 1);
  std::string host_dir = dir.empty() ? "." : HostPath(dir);
  std::error_code ec;
  if (!fs::is_directory(host_dir, ec)) return kDosPathNotFound;
  for (fs::directory_iterator it(host_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    std::string entry = it->path().filename().string();
    if (WildcardMatch(pattern, entry)) rec.matches.push_back(entry);
  }
  // Directory order is unspecified; sorting makes the sequence repeatable.
  std::sort(rec.matches.begin(), rec.matches.end());
  rec.dir = host_dir;
  return FindNext(rec);
}

int FindNext(FindRec& rec) {
  if (rec.next >= rec.matches.size()) return kDosNoMoreFiles;
  rec.name = rec.matches[rec.next++];
  std::error_code ec;
  fs::path p = fs::path(rec.dir) / rec.name;
  rec.size = static_cast<std::int64_t>(fs::file_size(p, ec));
  return kDosOk;
}

// Only regular files count, and a mask with wildcards is true if at least one file matches.
bool DosFileExists(std::string_view dos_name) {
  FindRec rec;
  return FindFirst(dos_name, rec) == kDosOk;
}

int RenameDosFile(std::string_view from, std::string_view to) {
  std::error_code ec;
  std::string src = HostPath(from);
  std::string dst = HostPath(to);
  // fs::rename may silently replace an existing target. As HostPath ignores case, a rename that
  // changes only letter case is refused here too.
  if (fs::exists(dst, ec)) return kDosAccessDenied;
  fs::rename(src, dst, ec);
  return ErrorToDos(ec);
}

std::uint64_t FreeSpace(std::string_view dos_dir) {
  std::string host = dos_dir.empty() ? "." : HostPath(dos_dir);
  std::error_code ec;
  auto info = fs::space(host, ec);
  // A failed query gives 0, the same as a full disk.
  return ec ? 0 : info.available;
}

}  // namespace xfer
