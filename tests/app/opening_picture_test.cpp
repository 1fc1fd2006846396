/*
 * Compares the opening picture's image, the text laid over it and the farewell window with the
 * expected characters and attributes. The multitasker fakes set what DetectMultitasker finds; it
 * leaves the result in session variables, and row 17 of the picture tells it, so detection has to
 * run after the fakes are set and before the picture is drawn.
 */
#include "app/opening_picture.h"

#include <gtest/gtest.h>

#include <string>

#include "app/detect_multitasker.h"
#include "app/exit_program.h"
#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "platform/dos/multitasker.h"
#include "session/startup_state.h"

namespace con = platform::console;
namespace mt = platform::multitasker;

namespace {

std::string PictureRow(int row, int from, int to) {
  std::string s;
  // A cell takes two bytes, the character and then its attribute: row 17, column 38 is at (16 * 80
  // + 37) * 2 = 2634, its attribute at 2635.
  for (int c = from; c <= to; ++c) s.push_back(static_cast<char>(app::kOpeningPicture[((row - 1) * 80 + c - 1) * 2]));
  return s;
}

std::string ScreenRow(int row, int from, int to) {
  std::string s;
  for (int c = from; c <= to; ++c) s.push_back(static_cast<char>(con::CharAt(c, row)));
  return s;
}

class OpeningPicture : public ::testing::Test {
 protected:
  void SetUp() override { con::ResetHeadless(); }
  // The session variables outlive the test, so detection runs again once the fakes are cleared.
  void TearDown() override {
    mt::SetTestDesqview(0);
    mt::SetTestWindows(0, 0);
    app::DetectMultitasker();
  }
};

}  // namespace

TEST_F(OpeningPicture, ImageLeavesRoomForTheVersionAndTheNotes) {
  EXPECT_EQ(PictureRow(17, 31, 37), std::string("Versão "_cp));
  EXPECT_EQ(PictureRow(17, 38, 61), std::string(24, ' '));
  EXPECT_NE(PictureRow(22, 1, 80).find("- Pressione Enter para continuar -"), std::string::npos);
  EXPECT_EQ(app::kOpeningPicture[((17 - 1) * 80 + 37) * 2 + 1] & 0x70, 0x70);  // a grey panel under the text
}

TEST_F(OpeningPicture, Row17TellsTheMultitasker) {
  struct Case {
    std::uint16_t Desqview;
    std::uint8_t WindowsMajor;
    std::string Row17;
    // The major number is in the high byte and the minor in the low one: Windows 3 with 10 gives
    // 030Ah.
    std::uint16_t Version;
  } cases[] = {
      {0, 0, "2.0B                    ", 0},
      {0x0225, 0, "2.0B Rodando sob DV     ", 0x0225},
      {0, 3, "2.0B Rodando sob Windows", 0x0300 | 10},
      {0x0225, 3, "2.0B Rodando sob DV     ", 0x0225},  // Windows is not asked inside DESQview
  };
  for (const auto& c : cases) {
    mt::SetTestDesqview(c.Desqview);
    mt::SetTestWindows(c.WindowsMajor, 10);
    app::DetectMultitasker();
    EXPECT_EQ(session::MultitaskerVersion, c.Version) << c.Row17;
    app::ShowOpeningPicture();
    EXPECT_EQ(ScreenRow(17, 38, 61), c.Row17);
    EXPECT_EQ(con::AttrAt(38, 17), 0x70);
    EXPECT_EQ(ScreenRow(17, 31, 37), std::string("Versão "_cp));
  }
  // The last case left DESQview set, under which Windows is not asked; the values below would then
  // pass untested.
  mt::SetTestDesqview(0);
  for (std::uint8_t al : {0x00, 0x80, 0x01, 0xFF}) {
    mt::SetTestWindows(al, 0);
    app::DetectMultitasker();
    EXPECT_FALSE(session::UnderWindows) << int(al);
  }
}

TEST_F(OpeningPicture, FarewellWindowBlinksBlackOnGrey) {
  app::ShowFarewell();
  std::string row5;
  for (int c = 20; c <= 48; ++c) row5.push_back(static_cast<char>(con::CharAt(c, 5)));
  EXPECT_EQ(row5, " Obrigado por usar o Vorlink!");
  EXPECT_EQ(con::AttrAt(21, 5), 0xF0);  // blink, black on light grey
  EXPECT_EQ(con::CharAt(17, 3), 0xDA);  // the frame of OpenTextWindow(16, 66, 3, 9)
  EXPECT_EQ(con::CharAt(62, 8), 0xD9);
  EXPECT_EQ(con::AttrAt(1, 1), 0x10);  // the desktop around it
}
