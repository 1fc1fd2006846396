#include "viewer/text_reader.h"

#include "platform/dos/program_data.h"

namespace viewer {

bool TextReader::Open(std::string_view dos_name) {
  have_ = pos_ = 0;
  end_ = false;
  // The help file and the manual are found in the installed data too.
  return file_.Open(platform::ProgramDataPath(dos_name), platform::dos::kSharedRead) == platform::dos::kOk;
}

int TextReader::Peek() {
  if (end_) return -1;
  if (pos_ == have_) {
    pos_ = 0;
    if (file_.Read(buffer_, sizeof buffer_, &have_) != platform::dos::kOk || have_ == 0) {
      have_ = 0;
      end_ = true;
      return -1;
    }
  }
  int c = static_cast<unsigned char>(buffer_[pos_]);
  if (c == 0x1A) {  // Ctrl+Z: the end of a DOS text file
    end_ = true;
    return -1;
  }
  return c;
}

int TextReader::Next() {
  int c = Peek();
  if (c >= 0) ++pos_;
  return c;
}

bool TextReader::ReadLine(std::string* line, std::size_t width) {
  line->clear();
  int c = Next();
  if (c < 0) return false;
  for (; c >= 0; c = Next()) {
    if (c == '\n') break;
    if (c == '\r') {
      if (Peek() == '\n') Next();
      break;
    }
    if (line->size() < width) line->push_back(static_cast<char>(c));
  }
  return true;
}

}  // namespace viewer
