/*
 * Runs TextViewer over files in a temporary directory and checks its line list, the first and last
 * line shown and the screen. The calls go in a fixed order: LoadTextFile or LoadHelpTopic fills
 * the list, ShowFirstPage draws from its top, and KeyLoop moves through it until a key ends it. A
 * page is 24 rows. The default flavour puts a blank line before a file's text and a status line on
 * row 25; the standalone flavour has neither, and a help topic has no blank line either.
 */
#include "viewer/text_viewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "support/console_screen.h"
#include "support/temp_dir.h"

using support::ScreenRow;
using viewer::TextViewer;
namespace con = platform::console;

namespace {

constexpr int kUp = 256 + 0x48, kDown = 256 + 0x50, kPgUp = 256 + 0x49, kPgDn = 256 + 0x51, kCtrlPgUp = 256 + 0x84,
              kCtrlPgDn = 256 + 0x76, kF1 = 256 + 0x3B, kAltH = 256 + 0x23, kAltS = 256 + 0x1F,
              kAltRightBracket = 256 + 27, kEsc = 27;

std::string NumberedLines(int n, const char* eol = "\r\n") {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "linha " + std::to_string(i) + eol;
  return s;
}

// For a string of blanks find_last_not_of gives npos, and npos + 1 is 0, so the whole string is
// erased.
std::string Trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

class Viewer : public support::ConsoleScreen {
 protected:
  void TearDown() override {
    // The limit is shared by all viewers, so the 64 MiB value is put back for the tests that
    // follow one that lowers it.
    viewer::SetViewerMemoryLimit(64u << 20);
    support::ConsoleScreen::TearDown();
  }
  // Loads, shows the first page, runs the keys and then Esc.
  static void Run(TextViewer& v, const std::string& file, std::initializer_list<int> keys) {
    v.LoadTextFile(file);
    v.ShowFirstPage();
    // Queued after loading, so a message shown by the load cannot take a key meant for KeyLoop.
    Keys(keys);
    Keys({kEsc});
    v.KeyLoop();
  }
  support::TempDir dir_;
};

}  // namespace

// Ten lines and the blank one make 11, fewer than a page, so the moving keys change nothing. The
// file is written in capitals and opened in small letters: the case of the name must not matter.
TEST_F(Viewer, ShortFileStartsWithABlankLineAndDoesNotMove) {
  dir_.Write("CURTO.TXT", NumberedLines(10));
  TextViewer v;
  Run(v, "curto.txt", {kDown, kPgDn, kUp, kPgUp, kDown});
  ASSERT_EQ(v.Lines().size(), 11u);
  EXPECT_EQ(v.TopLine(), 0);
  EXPECT_EQ(v.BottomLine(), 10);
  EXPECT_EQ(Trimmed(ScreenRow(1)), "");
  EXPECT_EQ(Trimmed(ScreenRow(2)), "linha 1");
  EXPECT_EQ(Trimmed(ScreenRow(11)), "linha 10");
  EXPECT_EQ(con::AttrAt(1, 2), 0x1F);  // white on blue
  EXPECT_EQ(Trimmed(ScreenRow(25)),
            std::string("     \x18\x19,PGUP e PGDOWN para movimentacao,ESC para sair e F1 para ajuda"));
  EXPECT_EQ(con::AttrAt(1, 25), 0x71);
  EXPECT_EQ(con::AttrAt(80, 25), 0x71);
}

TEST_F(Viewer, PagingOverAHundredLines) {
  dir_.Write("longo.txt", NumberedLines(100, "\n"));
  struct Case {
    std::initializer_list<int> Keys;
    int Top, Bottom;  // 0-based into the list, whose first line is the blank one
  } cases[] = {
      {{kPgDn}, 23, 46},  // the last row of one page is the first row of the next
      {{kPgDn, kPgDn, kPgDn, kPgDn, kPgDn}, 77, 100},
      {{kCtrlPgDn}, 77, 100},
      {{kCtrlPgDn, kDown}, 77, 100},
      {{kCtrlPgDn, kUp, kUp}, 75, 98},
      {{kCtrlPgDn, kPgUp}, 54, 77},
      {{kDown, kDown, kPgUp}, 0, 23},
      {{kCtrlPgDn, kCtrlPgUp}, 0, 23},
      {{kDown, 'P', 'H', kAltRightBracket, kDown}, 1, 24},  // Alt+] (scan 27) ends the viewer
  };
  for (const auto& c : cases) {
    TextViewer v;
    Run(v, "LONGO.TXT", c.Keys);
    EXPECT_EQ(v.TopLine(), c.Top) << "keys: " << c.Keys.size();
    EXPECT_EQ(v.BottomLine(), c.Bottom) << "keys: " << c.Keys.size();
    con::ResetHeadless();
  }
  TextViewer v;
  Run(v, "LONGO.TXT", {kCtrlPgDn});
  EXPECT_EQ(Trimmed(ScreenRow(1)), "linha 77");  // lines 78 to 101 of the list
  EXPECT_EQ(Trimmed(ScreenRow(24)), "linha 100");
}

TEST_F(Viewer, LongLinesAreCutAndTheNextLineFollows) {
  std::string long_line(100, 'x');
  // CR LF, a lone CR and a lone LF each end a line, and 1Ah ends the text, which leaves the blank
  // line and three others. The literal is split after 1A because the d and e that follow are hex
  // digits and would join the escape.
  dir_.Write("a.txt", long_line +
                          "\r\ncurta\rmac\n\x1A"
                          "depois do fim\n");
  TextViewer v;
  Run(v, "A.TXT", {});
  ASSERT_EQ(v.Lines().size(), 4u);
  // The 20 characters past column 80 are dropped, not wrapped onto row 3.
  EXPECT_EQ(ScreenRow(2), std::string(80, 'x'));
  EXPECT_EQ(Trimmed(ScreenRow(3)), "curta");
  EXPECT_EQ(Trimmed(ScreenRow(4)), "mac");
  EXPECT_EQ(Trimmed(ScreenRow(5)), "");
}

// The message takes the q, and the list still holds its blank line, so the page and the keys work
// as for any file. ShowFirstPage resets the last key to 0.
TEST_F(Viewer, MissingFileShowsTheMessageThenABlankPage) {
  TextViewer v;
  Keys({'q'});
  EXPECT_FALSE(v.LoadTextFile("NADA.TXT"));
  EXPECT_EQ(Trimmed(ScreenRow(11, 6, 65)), std::string("Arquivo NADA.TXT não encontrado"_cp));
  EXPECT_EQ(v.Lines().size(), 1u);
  EXPECT_EQ(v.LastKey(), 'q');  // the message's key
  v.ShowFirstPage();
  EXPECT_EQ(v.LastKey(), 0);
  Keys({kDown, kEsc});
  v.KeyLoop();
  EXPECT_EQ(v.TopLine(), 0);
}

TEST_F(Viewer, KeyHelpAndItsEsc) {
  dir_.Write("a.txt", NumberedLines(30));
  TextViewer v;
  v.LoadTextFile("a.txt");
  v.ShowFirstPage();
  // A single Esc has to end both the help and the loop. The text is drawn again in between, which
  // is why row 2 shows it.
  Keys({kF1});
  Keys({kEsc});  // closes the help and the viewer, after the page is redrawn
  v.KeyLoop();
  EXPECT_EQ(Trimmed(ScreenRow(2)), "linha 1");
  EXPECT_EQ(v.LastKey(), kEsc);

  // Another key in the help returns to the text; the help itself is drawn as listed.
  Keys({kAltH});
  // The a only closes the help. The Down after it reaches the text and moves the top to 1.
  Keys({'a', kDown, kEsc});
  v.ShowFirstPage();
  v.KeyLoop();
  EXPECT_EQ(v.TopLine(), 1);
}

// ShowKeyHelp waits for one key and records it as the last key. The default window has a title and
// starts its list on row 6; the standalone one has no title and starts on row 4.
TEST_F(Viewer, KeyHelpWindows) {
  TextViewer terminal;
  Keys({'x'});
  terminal.ShowKeyHelp();
  EXPECT_EQ(terminal.LastKey(), 'x');
  EXPECT_EQ(ScreenRow(3, 35, 41), " Ajuda ");
  EXPECT_EQ(Trimmed(ScreenRow(5, 13, 66)), "");
  EXPECT_EQ(Trimmed(ScreenRow(6, 13, 66)), "ESC          - sai do programa");
  EXPECT_EQ(Trimmed(ScreenRow(7, 13, 66)), "\x19            - desce uma linha");
  EXPECT_EQ(Trimmed(ScreenRow(14, 13, 66)), "^ =control");
  EXPECT_EQ(support::Fg(10, 3), 15);  // lit from the top left
  EXPECT_EQ(support::Fg(67, 10), 0);

  TextViewer standalone(TextViewer::Flavour::kStandalone);
  Keys({'y'});
  standalone.ShowKeyHelp();
  EXPECT_EQ(ScreenRow(3, 11, 66), std::string(56, '\xC4'));  // no title
  EXPECT_EQ(Trimmed(ScreenRow(4, 13, 66)), "ESC          - sai do programa");
  EXPECT_EQ(Trimmed(ScreenRow(8, 13, 66)), "End          - final da linha");
  EXPECT_EQ(Trimmed(ScreenRow(13, 13, 66)), "^ =control");
  struct Cell {
    int X, Y, Fg;
  } light[] = {{10, 3, 0}, {30, 3, 0}, {10, 10, 0}, {10, 22, 0}, {67, 3, 15}, {67, 10, 15}, {30, 22, 15}, {67, 22, 15}};
  for (const auto& c : light) EXPECT_EQ(support::Fg(c.X, c.Y), c.Fg) << c.X << "," << c.Y;
  EXPECT_EQ(support::Bg(30, 22), 7);
  EXPECT_EQ(con::CharAt(69, 23), 0xDB);  // the shadow
}

// The dump writes CR LF after each line although the source has bare LFs, and the blank first line
// gives the leading pair.
TEST_F(Viewer, AltSDumpsTheListWithItsBlankFirstLine) {
  dir_.Write("a.txt", "um\ndois\n");
  TextViewer v;
  Run(v, "a.txt", {kAltS});
  EXPECT_EQ(dir_.Read("teste.txt"), "\r\num\r\ndois\r\n");
  TextViewer standalone(TextViewer::Flavour::kStandalone);
  // The first viewer's dump has to go, or the check that the standalone flavour writes none would
  // find it.
  std::filesystem::remove(dir_.path() / "teste.txt");
  Run(standalone, "a.txt", {kAltS});
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "teste.txt"));
}

TEST_F(Viewer, StandaloneThirtyLines) {
  dir_.Write("trinta.txt", NumberedLines(30));
  TextViewer v(TextViewer::Flavour::kStandalone);
  Run(v, "TRINTA.TXT", {});
  EXPECT_EQ(Trimmed(ScreenRow(1)), "linha 1");
  EXPECT_EQ(Trimmed(ScreenRow(24)), "linha 24");
  EXPECT_EQ(Trimmed(ScreenRow(25)), "");
  // The mask keeps the background bits alone; the foreground of a blank row does not matter.
  EXPECT_EQ(con::AttrAt(1, 25) & 0x70, 0x10);  // row 25 stays blue
  TextViewer w(TextViewer::Flavour::kStandalone);
  Run(w, "TRINTA.TXT", {kCtrlPgDn});
  EXPECT_EQ(Trimmed(ScreenRow(1)), "linha 7");
  EXPECT_EQ(Trimmed(ScreenRow(24)), "linha 30");
}

// Without the blank line the list is really empty. Top and bottom are then -1, and no key may move
// them or read a line.
TEST_F(Viewer, StandaloneEmptyFileShowsAnEmptyPageAndNothingMoves) {
  dir_.Write("vazio.txt", "");
  TextViewer v(TextViewer::Flavour::kStandalone);
  Run(v, "vazio.txt", {kUp, kPgUp, kDown, kPgDn, kCtrlPgDn, kCtrlPgUp, kUp});
  EXPECT_TRUE(v.Lines().empty());
  EXPECT_EQ(v.TopLine(), -1);
  EXPECT_EQ(v.BottomLine(), -1);
  for (int r : {1, 12, 25}) EXPECT_EQ(Trimmed(ScreenRow(r)), "") << r;
  EXPECT_EQ(con::AttrAt(40, 12), 0x10);
}

TEST_F(Viewer, MemoryStopKeepsWhatWasRead) {
  dir_.Write("a.txt", NumberedLines(100));
  viewer::SetViewerMemoryLimit(1000 + 10 * 40);
  TextViewer v;
  Keys({'k'});  // the key the message waits for (it stays for the viewer)
  v.LoadTextFile("a.txt");
  // The bounds are loose on purpose: loading must stop well before 100 lines yet keep more than
  // the first two, whatever one line costs.
  EXPECT_GT(v.Lines().size(), 2u);
  EXPECT_LT(v.Lines().size(), 20u);
  EXPECT_NE(ScreenRow(11).find("Nao ha memoria suficiente para ler todo o arquivo"), std::string::npos);
  EXPECT_EQ(con::QueuedKeys(), 1);
}

TEST_F(Viewer, HelpTopicSearch) {
  // The name has to match to the end of the line and in the same case, so the entry with a
  // trailing space is passed over. Of the two that do match, the first wins.
  dir_.Write("VL.HLP",
             "fora de topico\n"
             "TOPICO PRINCIPAL \n"  // a trailing space: not the topic
             "errado\n"
             "FIM DE TOPICO\n"
             "TOPICO PRINCIPAL\n"
             "certo 1\n"
             "certo 2\n"
             "FIM DE TOPICO\n"
             "TOPICO PRINCIPAL\n"
             "segundo\n"
             "FIM DE TOPICO\n"
             "TOPICO UMA\n"
             "uma linha so\n"
             "FIM DE TOPICO\n"
             "TOPICO VAZIO\n"
             "FIM DE TOPICO\n"
             "TOPICO ULTIMO\n"
             "sem fim\n");
  struct Case {
    const char* Topic;
    std::vector<std::string> Lines;
    bool Found;
  } cases[] = {
      {"PRINCIPAL", {"certo 1", "certo 2"}, true},
      {"UMA", {"uma linha so"}, true},
      {"VAZIO", {}, true},
      {"ULTIMO", {"sem fim"}, true},  // the end of the file ends the topic
      {"principal", {}, false},
      {"NENHUM", {}, false},
  };
  for (const auto& c : cases) {
    TextViewer v;
    // The message waits for a key, so one is queued just for the topics that are missing.
    if (!c.Found) Keys({'x'});
    EXPECT_EQ(v.LoadHelpTopic("vl.hlp", c.Topic), c.Found) << c.Topic;
    EXPECT_EQ(v.Lines(), c.Lines) << c.Topic;
    if (!c.Found) {
      EXPECT_EQ(Trimmed(ScreenRow(11, 6, 65)), std::string("Tópico do help não encontrado"_cp));
    }
  }
  TextViewer v;
  v.LoadHelpTopic("vl.hlp", "UMA");
  v.ShowFirstPage();
  EXPECT_EQ(Trimmed(ScreenRow(1)), "uma linha so");  // shown once, on row 1
  EXPECT_EQ(Trimmed(ScreenRow(2)), "");
}

// An empty topic returns without opening the viewer. A missing file shows its message, takes the x
// and returns as well; an empty queue shows that the key was used there.
TEST_F(Viewer, ShowHelpTopicReturnsAtOnceWhenThereIsNothingToShow) {
  dir_.Write("vl.hlp", "TOPICO VAZIO\nFIM DE TOPICO\n");
  viewer::ShowHelpTopic("vl.hlp", "VAZIO");  // no key needed
  Keys({'x'});
  viewer::ShowHelpTopic("falta.hlp", "VAZIO");
  EXPECT_EQ(Trimmed(ScreenRow(11, 6, 65)), std::string("Arquivo falta.hlp não encontrado"_cp));
  EXPECT_EQ(con::QueuedKeys(), 0);
}
