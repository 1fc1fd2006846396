/*
 * Feeds parameter lists to the parser and compares the option it picks, then has the help drawn on
 * the headless screen and reads the cells and the cursor back. The tests share no state, and the
 * second resets the screen before it draws.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/console/cp860.h"

using app::StartOption;
namespace con = platform::console;

TEST(CommandLine, FirstParameterInAnyCaseChoosesTheOption) {
  struct Case {
    std::vector<std::string> Params;
    StartOption Option;
  } cases[] = {
      {{}, StartOption::kNone},
      {{"/MANUAL"}, StartOption::kManual},
      {{"/manual"}, StartOption::kManual},
      {{"/Vorli", "/MANUAL"}, StartOption::kVorli},  // further parameters are ignored
      {{"/vOrLi", "extra"}, StartOption::kVorli},
      {{"/REDETECTA"}, StartOption::kRedetecta},
      {{"/redetecta"}, StartOption::kRedetecta},
      {{"/?"}, StartOption::kHelp},
      {{"?"}, StartOption::kHelp},
      {{"MANUAL"}, StartOption::kHelp},
      {{"/MANUALX"}, StartOption::kHelp},
      {{""}, StartOption::kHelp},
      {{"--version"}, StartOption::kVersion},
      {{"--help"}, StartOption::kHelp},
      {{"-version"}, StartOption::kHelp},
  };
  for (const auto& c : cases) {
    // Calling front() on an empty vector is undefined, so the list without parameters gets a label
    // of its own.
    std::string shown = c.Params.empty() ? "(none)" : c.Params.front();
    EXPECT_EQ(app::ParseCommandLine(c.Params), c.Option) << shown;
  }
}

TEST(CommandLine, ParameterHelpShowsNineRowsOnBlack) {
  con::ResetHeadless();
  app::ShowParameterHelp();
  auto row = [](int r) {
    std::string s;
    for (int c = 1; c <= 80; ++c) s.push_back(static_cast<char>(con::CharAt(c, r)));
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string
    // goes: rows 2 and 10 come back as "".
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  };
  EXPECT_EQ(row(1), std::string("Ajuda de parâmetros do Vorlink"_cp));
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(4), std::string("/MANUAL: força configuração manual do programa"_cp));
  EXPECT_EQ(row(5), std::string("         (desabilita reconhecimento automático do modem)"_cp));
  EXPECT_EQ(row(9), std::string(" Qualquer outro parâmetro mostra essa tela"_cp));
  EXPECT_EQ(row(10), "");
  EXPECT_EQ(con::AttrAt(1, 1), 0x07);
  EXPECT_EQ(con::AttrAt(80, 25), 0x07);
  EXPECT_EQ(con::WhereX(), 1);
  EXPECT_EQ(con::WhereY(), 10);
}
