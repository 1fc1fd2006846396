// What the receiver makes of a ZFILE offer: the local name, size and date.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dos/host_clock.h"
#include "support/loop_port.h"
#include "support/virtual_clock.h"
#include "xfer/zmodem_protocol.h"

namespace {

using xfer::ZmodemProtocol;

struct InfoCase {
  std::string Offer;  // the subpacket's bytes
  std::string Path;   // PathName with DestDir C:\DL
  std::int32_t Size;
  std::uint32_t Date;  // 1 = the current time
};

TEST(ZmodemFileInfo, NamesStayInsideTheDownloadDirectory) {
  using namespace std::string_literals;
  const InfoCase cases[] = {
      {"dir/sub/a.txt\0"
       "1234 14712345670 100644\0"s,
       "C:\\DL\\A.TXT", 1234, 014712345670},
      {"../../etc/passwd\0"
       "5\0"s,
       "C:\\DL\\PASSWD", 5, 1},
      {"C:\\WINDOWS\\win.ini\0"
       "7 0\0"s,
       "C:\\DL\\WIN.INI", 7, 1},  // "0" trims to nothing
      {"..\0"
       "1\0"s,
       "C:\\DL\\SEMNOME.DAT", 1, 1},
      {".\0"s, "C:\\DL\\SEMNOME.DAT", 0, 1},
      {"\0"
       "12\0"s,
       "C:\\DL\\SEMNOME.DAT", 12, 1},
      {"dir/\0"
       "12\0"s,
       "C:\\DL\\SEMNOME.DAT", 12, 1},
      {"a\x01"
       "b\x1b[2J\0"s,
       "C:\\DL\\A_B_[2J", 0, 1},
      {"name.only"s, "C:\\DL\\NAME.ONLY", 0, 1},  // no terminator, no size
      {"f\0"
       "12x\0"s,
       "C:\\DL\\F", 0, 1},  // not a number
      {"f\0"
       "2147483648\0"s,
       "C:\\DL\\F", 0, 1},  // beyond 2^31 - 1
      {"f\0"
       "2147483647 2\0"s,
       "C:\\DL\\F", 2147483647, 2},
      {"f\0"
       "10 778\0"s,
       "C:\\DL\\F", 10, 0},  // a date that is not octal
      {"f\0"
       "10 37777777777\0"s,
       "C:\\DL\\F", 10, 0xFFFFFFFF},
  };
  support::VirtualClock clock;
  platform::HostClock::SetVirtual({2026, 3, 4, 5, 6, 8, 0, 3});
  for (const auto& c : cases) {
    testsupport::LoopPort port;
    auto z = ZmodemProtocol::Make(port);
    z->SetDestDir("c:\\dl");
    // Earlier bytes in the buffer must not be read as this offer's fields.
    std::memset(z->Framing.DataBuffer.get(), '5', ZmodemProtocol::kDataBufferSize);
    std::memcpy(z->Framing.DataBuffer.get(), c.Offer.data(), c.Offer.size());
    z->Framing.SetDataCount(static_cast<std::uint16_t>(c.Offer.size()));
    z->ParseFileInfo();
    EXPECT_EQ(z->PathName, c.Path) << c.Offer;
    EXPECT_EQ(z->FileSize, c.Size) << c.Offer;
    std::uint32_t date = c.Date == 1 ? ZmodemProtocol::CurrentUnixTime() : c.Date;
    EXPECT_EQ(z->FileDate, date) << c.Offer;
  }
}

}  // namespace
