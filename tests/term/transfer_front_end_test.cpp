#include "term/transfer_front_end.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/console/cp860.h"
#include "support/console_screen.h"
#include "support/loop_port.h"
#include "support/peer_line.h"
#include "support/temp_dir.h"
#include "ui/screen_utilities.h"

namespace {

using support::ScreenRow;
using testsupport::LoopPort;

class Engine : public xfer::Protocol {
 public:
  explicit Engine(LoopPort& port) : Protocol(port, 0) {}
};

TEST(TransferProgress, EstimateBarAndSpeedFigures) {
  EXPECT_EQ(term::EstimateText(0), "  0:00");
  EXPECT_EQ(term::EstimateText(754), " 12:34");
  EXPECT_EQ(term::EstimateText(6000 * 60 + 5), "6000:05");  // never cut
  EXPECT_EQ(term::BarLength(500, 1000), 15);
  EXPECT_EQ(term::BarLength(1000, 1000), 30);
  EXPECT_EQ(term::BarLength(2000, 1000), 30);
  EXPECT_EQ(term::BarLength(0, 0), 0);
  EXPECT_EQ(term::BarLength(10, 0), 0);
  LoopPort port;
  Engine e(port);
  e.BytesTransferred = 3640;
  e.TransferTicks = 91;
  EXPECT_EQ(static_cast<int>(term::CharsPerSecond(e)), 728);
  e.InitialFilePos = 1000;
  EXPECT_EQ(static_cast<int>(term::CharsPerSecond(e)), 528);
  e.TransferTicks = 0;
  EXPECT_EQ(term::CharsPerSecond(e), 0);
}

// A receive of ARQUIVO.ZIP as the progress window sees it; each test sets the figures.
class ProgressWindow : public support::ConsoleScreen {
 protected:
  void SetUp() override {
    ConsoleScreen::SetUp();
    ui::AllocateScreenBuffer();
    term::ProtocolTitle = "Zmodem";
    e_.PathName = "C:\\DL\\ARQUIVO.ZIP";
    e_.BlockLen = 1024;
  }
  LoopPort port_;
  Engine e_{port_};
};

TEST_F(ProgressWindow, ReceiveWindowShowsTheFigures) {
  e_.FileSize = 10000;
  e_.BytesTransferred = 5000;
  e_.CharsPerSec = 100;
  e_.TransferTicks = 91;
  term::ReceiveProgress(e_, true, false);
  // The window's inside starts at column 14, row 9.
  EXPECT_EQ(ScreenRow(9, 14, 33), "Arquivo: ARQUIVO.ZIP");
  EXPECT_EQ(ScreenRow(10, 14, 43), "Bytes recebidos:      5000 de ");
  EXPECT_EQ(ScreenRow(11, 14, 45), "Tempo estimado:  0:50   1000 CPS");
  EXPECT_EQ(ScreenRow(13, 14, 18), std::string("0%\xb3\xb2\xb2"));
  EXPECT_EQ(support::Bg(17, 13), 0);
  EXPECT_EQ(support::Fg(17, 13), 3);
  EXPECT_EQ(ScreenRow(13, 31, 32), std::string("\xb0 "));  // 15 cells, then blank
  EXPECT_NE(ScreenRow(15, 14, 62).find("Pressione ESC para abortar"), std::string::npos);
  term::ReceiveProgress(e_, false, true);
  EXPECT_EQ(ScreenRow(9).find("Arquivo"), std::string::npos);  // the screen is back
}

// Figures wider than their fields (a fast line's CPS, a long estimate) must not leave
// letters behind once they get shorter.
TEST_F(ProgressWindow, ShorterFiguresLeaveNothingBehind) {
  e_.FileSize = 90000000;
  e_.CharsPerSec = 10;
  e_.BytesTransferred = 2000000;
  e_.TransferTicks = 1;  // 36 400 000 CPS, and an estimate of days
  term::ReceiveProgress(e_, true, false);
  ASSERT_NE(ScreenRow(11, 14, 62).find("36400000 CPS"), std::string::npos);
  e_.BytesTransferred = e_.FileSize;
  e_.TransferTicks = 0;
  term::ReceiveProgress(e_, false, false);
  EXPECT_EQ(ScreenRow(11, 14, 62), "Tempo estimado:  0:00      0 CPS" + std::string(17, ' '));
}

TEST_F(ProgressWindow, EscAbortsOtherKeysAreSwallowed) {
  Keys({'a', 256 + 72});
  EXPECT_FALSE(term::EscPressed());
  EXPECT_FALSE(term::EscPressed());
  EXPECT_FALSE(term::EscPressed());
  EXPECT_EQ(platform::console::QueuedKeys(), 0);
  Keys({27});
  EXPECT_TRUE(term::EscPressed());
}

TEST(QwkRename, OldPacketsMakeRoomInTheDownloadDirectory) {
  support::TempDir dir;
  std::filesystem::create_directories(dir.path() / "dl");
  dir.Write("dl/VORLI.QWK", "old");
  dir.Write("dl/VORLI.QW0", "older");
  dir.Write("VORLI.QWK", "current directory: untouched");
  LoopPort port;
  Engine e(port);
  e.PathName = (dir.path() / "dl" / "VORLI.QWK").string();
  EXPECT_TRUE(term::QwkRenameHook(e));
  EXPECT_EQ(dir.Read("dl/VORLI.QW1"), "old");
  EXPECT_EQ(dir.Read("dl/VORLI.QW0"), "older");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "dl" / "VORLI.QWK"));
  EXPECT_EQ(dir.Read("VORLI.QWK"), "current directory: untouched");
  // Every digit taken: nothing is renamed and the file is still accepted.
  for (char d = '0'; d <= '9'; ++d) dir.Write(std::string("dl/VORLI.QW") + d, "x");
  dir.Write("dl/VORLI.QWK", "new old");
  EXPECT_TRUE(term::QwkRenameHook(e));
  EXPECT_EQ(dir.Read("dl/VORLI.QWK"), "new old");
}

}  // namespace

namespace {

// The automatic download as the terminal starts it: the far side writes text and then
// runs sz; ZmodemDownload receives into the download directory and reports the outcome.
class AutomaticDownload : public support::ConsoleScreen {
 protected:
  // The far side runs `script` in up/, where the file `name` holds `data`; the download
  // goes to baixados/.
  std::unique_ptr<zpeer::PeerLine> Download(const std::string& name, const std::string& data,
                                            const std::string& script) {
    std::filesystem::create_directories(dir_.path() / "up");
    std::filesystem::create_directories(dir_.path() / "baixados");
    dir_.Write("up/" + name, data);
    auto peer = std::make_unique<zpeer::PeerLine>("cd " + (dir_.path() / "up").string() + " && " + script);
    if (!peer->ok()) return nullptr;
    ui::AllocateScreenBuffer();
    session::SetupRecord setup;
    setup.DownloadPath = (dir_.path() / "baixados").string();
    setup.ModemModel = 28800;
    term::SetTransferPort(&peer->port(), setup);
    term::ZmodemDownload();
    return peer;
  }
  support::TempDir dir_;
};

TEST_F(AutomaticDownload, TextThenSzLandsInTheDownloadDirectory) {
  if (!std::filesystem::exists("/usr/bin/sz")) GTEST_SKIP() << "lrzsz is not installed";
  std::string data(50000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + 7);
  auto peer = Download("Pacote.zip", data, "printf 'Bem-vindo ao BBS\\r\\nEnviando...\\r\\n' && exec sz -q Pacote.zip");
  ASSERT_TRUE(peer);
  EXPECT_EQ(dir_.Read("baixados/PACOTE.ZIP"), data);
  bool reported = false;
  for (int row = 1; row <= 25; ++row)
    if (ScreenRow(row).find("Transferência completada"_cp) != std::string::npos) reported = true;
  EXPECT_TRUE(reported);
  EXPECT_EQ(term::CurrentProtocol, nullptr);
}

// The BBS's text right after the transfer reaches the terminal whole, wherever the end of
// the transfer left it: taken by the engine, read ahead by the transfer's line, or still
// waiting on the port.
TEST_F(AutomaticDownload, TextRightAfterTheTransferIsTheTerminals) {
  if (!std::filesystem::exists("/usr/bin/sz")) GTEST_SKIP() << "lrzsz is not installed";
  term::TextAfterTransfer().clear();
  auto peer = Download("Pacote.zip", std::string(3000, 'p'),
                       "sz -q Pacote.zip && printf '\\r\\nFim do envio\\r\\n' && exec sleep 1");
  ASSERT_TRUE(peer);
  EXPECT_EQ(dir_.Read("baixados/PACOTE.ZIP"), std::string(3000, 'p'));
  peer->WaitForExit(5000);
  std::string text = term::TextAfterTransfer();
  while (peer->port().CharReady()) {
    std::uint8_t c = 0;
    peer->port().GetChar(c);
    text.push_back(static_cast<char>(c));
  }
  EXPECT_NE(text.find("Fim do envio\r\n"), std::string::npos) << text;
  term::TextAfterTransfer().clear();
}

}  // namespace

namespace {

TEST(FatalProtocolError, EndsTheProgramWithAFailureCode) {
  EXPECT_EXIT(term::FatalProtocolError("Erro na inicializacao do protocol ", 8), ::testing::ExitedWithCode(1),
              "Erro na inicializacao do protocol : 8");
}

}  // namespace
