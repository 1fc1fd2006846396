#include "term/capture_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "platform/dos/service.h"
#include "support/console_screen.h"
#include "support/terminal_line_test.h"
#include "term/online_terminal.h"

namespace {

using support::Ext;
constexpr int kAltL = Ext(38), kAltD = Ext(32);

class CaptureLogFailure : public support::TerminalLineTest {};

// A full disk while the log is on: the log stops with a message and the call goes on (the
// program used to end with an input/output error and drop the line).
TEST_F(CaptureLogFailure, AFullDiskStopsTheLogAndKeepsTheSession) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  bool told = false;
  const int watcher = platform::AddPoller([&] {
    for (int row = 1; row <= platform::console::kRows && !told; ++row)
      told = support::ScreenRow(row).find("Erro de gravação no arquivo de log"_cp) != std::string::npos;
    return false;
  });
  int step = 0;
  port_.OnIdle = [&] {
    switch (step++) {
      case 0:
        for (int k : std::initializer_list<int>{kAltL, '/', 'd', 'e', 'v', '/', 'f', 'u', 'l', 'l', '\r'})
          support::TypeKey(k);
        break;
      case 1: port_.Deliver(std::string(100000, 'a')); break;
      case 2:
        port_.Deliver(
            "\x1b[2J"
            "ainda aqui");
        break;
      case 3: support::TypeKey(kAltD); break;
      default: break;
    }
  };
  bool leave = false;
  term::OnlineTerminal("Fulano", "segredo", leave, false);
  platform::RemovePoller(watcher);
  EXPECT_TRUE(told);
  EXPECT_FALSE(term::LogActive);
  EXPECT_EQ(support::ScreenRow(1, 1, 10), "ainda aqui");
}

}  // namespace
