// The ZFILE subpacket: the offered file's name, size and date, built by the sender and
// read by the receiver.
#include <algorithm>
#include <cstring>

#include "comm/upper_case.h"
#include "xfer/dos_path.h"
#include "xfer/zmodem_protocol.h"

namespace xfer {

std::string ZmodemProtocol::SafeReceivedName(std::string_view offered) {
  // Only the name part is kept; control characters could hide or forge a name on screen
  // and in the file system, so they become '_'; a name that is empty or only dots would
  // name the directory itself or its parent, so it gets a fixed name.
  std::string name = JustFileName(offered);
  for (char& c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '_';
  }
  if (name.find_first_not_of('.') == std::string::npos) name = "SEMNOME.DAT";
  return name;
}

void ZmodemProtocol::ParseFileInfo() {
  const std::uint8_t* d = Framing.DataBuffer.get();
  const std::size_t n = std::min<std::size_t>(Framing.DataCount(), kDataBufferSize);
  std::size_t i = 0;
  // Name: up to the first zero byte, at most 254 bytes.
  std::string name;
  while (i < n && d[i] != 0) {
    if (name.size() < 254) name += static_cast<char>(d[i]);
    ++i;
  }
  ++i;  // the terminator (absent when the subpacket ends here)
  std::replace(name.begin(), name.end(), '/', '\\');
  name = comm::UpperCase(name);
  PathName = JoinPath(DestDir, SafeReceivedName(name)).substr(0, 79);

  // Size: up to the next zero byte or space; what was not received is absent.
  std::string size_text;
  while (i < n && d[i] != 0 && d[i] != ' ') {
    if (size_text.size() < 255) size_text += static_cast<char>(d[i]);
    ++i;
  }
  ++i;
  std::int64_t size = 0;
  bool valid = !size_text.empty();
  for (char c : size_text) {
    if (c < '0' || c > '9') {
      valid = false;
      break;
    }
    size = size * 10 + (c - '0');
    if (size > 0x7FFFFFFF) {
      valid = false;
      break;
    }
  }
  FileSize = valid ? static_cast<std::int32_t>(size) : 0;
  BytesRemaining = FileSize;
  BytesTransferred = 0;

  std::string date_text;
  while (i < n && d[i] != 0 && d[i] != ' ') {
    if (date_text.size() < 255) date_text += static_cast<char>(d[i]);
    ++i;
  }
  date_text = TrimNumber(date_text);
  FileDate = date_text.empty() ? CurrentUnixTime() : OctalToLong(date_text);
}

void ZmodemProtocol::BuildFileInfo() {
  std::uint8_t* d = Framing.DataBuffer.get();
  std::fill_n(d, kDataBufferSize, 0);
  std::string name = JustFileName(PathName);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  std::string info = name;
  info += '\0';
  info += std::to_string(FileSize);
  if (FileDate != 0) {
    info += ' ';
    info += OctalString(DosToUnixTime(FileDate));
    info += '\0';
  }
  std::size_t n = std::min(info.size(), kDataBufferSize);
  std::memcpy(d, info.data(), n);
  Framing.SetDataCount(static_cast<std::uint16_t>(n));
  BytesRemaining = FileSize;
  BytesTransferred = 0;
}

}  // namespace xfer
