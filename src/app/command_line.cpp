/*
 * Maps the first parameter to a start option and supplies the texts that the version and help
 * options show. ParseCommandLine folds case through Upper before comparing, so "/manual" and
 * "/MANUAL" choose the same option. ShowParameterHelp prints the rows of ParameterHelpRows on the
 * full screen.
 */
#include "app/command_line.h"

#include <array>

#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "session/startup_state.h"

namespace app {
namespace {
// Folds ASCII a-z only, whatever the locale; accented and other bytes pass through unchanged.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}
}  // namespace

StartOption ParseCommandLine(const std::vector<std::string>& parameters) {
  if (parameters.empty()) return StartOption::kNone;
  const std::string first = Upper(parameters.front());
  if (first == "/MANUAL") return StartOption::kManual;
  if (first == "/VORLI") return StartOption::kVorli;
  if (first == "/REDETECTA") return StartOption::kRedetecta;
  if (first == "--VERSION") return StartOption::kVersion;
  // An empty string as first parameter also lands here; only an empty list gives kNone.
  return StartOption::kHelp;
}

std::string VersionLine() {
  // Blanks padding the version text at its end are cut, so "2.0B  " prints as "vorlink 2.0B".
  std::string version(session::kVersionText);
  while (!version.empty() && version.back() == ' ') version.pop_back();
  return "vorlink " + version;
}

std::span<const std::string_view> ParameterHelpRows() {
  // Static storage keeps the returned span valid after the call.
  static constexpr std::array<std::string_view, 9> kRows = {
      "Ajuda de parâmetros do Vorlink"_cp,
      ""_cp,
      "Parâmetros disponíveis:"_cp,
      "/MANUAL: força configuração manual do programa"_cp,
      "         (desabilita reconhecimento automático do modem)"_cp,
      "/VORLI: disca automaticamente para a Quiriba"_cp,
      "/REDETECTA: cria novamente arquivo de configuração"_cp,
      ""_cp,
      " Qualquer outro parâmetro mostra essa tela"_cp,
  };
  return kRows;
}

void ShowParameterHelp() {
  namespace con = platform::console;
  con::SetWindow(1, 1, con::kColumns, con::kRows);
  con::SetBackground(0);
  con::SetForeground(7);
  con::ClearWindow();
  for (std::string_view row : ParameterHelpRows()) {
    con::WriteText(row);
    con::WriteLineEnd();
  }
}

}  // namespace app
