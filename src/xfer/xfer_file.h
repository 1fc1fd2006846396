// The DOS-style file services the transfer engines use: DOS names (either slash, each
// component matched case-insensitively against what exists), DOS result codes, packed
// dates, wildcard searches and free space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace xfer {

// DOS result codes the engines test.
inline constexpr int kDosOk = 0;
inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosNoMoreFiles = 18;
inline constexpr int kDosReadFault = 30;
inline constexpr int kDosWriteFault = 29;

// The host path of a DOS name: a drive prefix is dropped, '\' and '/' separate, and each
// component that exists in some letter case is used in that case; the rest as given.
std::string HostPath(std::string_view dos_name);

class XferFile {
 public:
  XferFile() = default;
  XferFile(const XferFile&) = delete;
  XferFile& operator=(const XferFile&) = delete;
  ~XferFile() { Close(); }

  int OpenRead(std::string_view dos_name);
  // An existing file for reading and writing, positioned at 0.
  int OpenUpdate(std::string_view dos_name);
  // Creates the file, or truncates an existing one.
  int Create(std::string_view dos_name);
  int Seek(std::int64_t pos);
  // got/put say how many bytes moved; the result is the DOS code of a failure.
  int Read(std::uint8_t* buffer, std::size_t n, std::size_t& got);
  int Write(const std::uint8_t* buffer, std::size_t n, std::size_t& put);
  std::int64_t Size();
  // The modification time as a DOS packed date and time (local time).
  std::uint32_t PackedDate();
  int SetPackedDate(std::uint32_t packed);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

 private:
  int OpenMode(std::string_view dos_name, const char* mode);
  std::FILE* file_ = nullptr;
  std::string host_;
};

// The state of a wildcard search (plain files only).
struct FindRec {
  std::string name;  // the found name as the file system holds it
  std::int64_t size = 0;
  std::uint32_t time = 0;
  std::vector<std::string> matches;
  std::size_t next = 0;
  std::string dir;
};

// DOS result: 0 found, 18 no (more) match, 3 the directory does not exist.
int FindFirst(std::string_view mask, FindRec& rec);
int FindNext(FindRec& rec);
bool DosFileExists(std::string_view dos_name);
int RenameDosFile(std::string_view from, std::string_view to);
// Free bytes of the file system holding the directory (the current one when empty).
std::uint64_t FreeSpace(std::string_view dos_dir);
// DOS wildcard match of one name (case-insensitive; '*' and '?').
bool WildcardMatch(std::string_view mask, std::string_view name);

}  // namespace xfer
