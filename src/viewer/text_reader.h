// Reads a DOS text file line by line: a line ends at CR LF, LF or CR; Ctrl+Z ends the
// file; only the first `width` characters of a line are kept, the rest is skipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dos/dos_file.h"

namespace viewer {

class TextReader {
 public:
  bool Open(std::string_view dos_name);
  // False at the end of the file (a last line without a line end is still a line).
  bool ReadLine(std::string* line, std::size_t width);

 private:
  int Next();  // the next byte, or -1 at the end
  int Peek();

  platform::dos::DosFile file_;
  char buffer_[4096];
  std::size_t have_ = 0;
  std::size_t pos_ = 0;
  bool end_ = false;
};

}  // namespace viewer
