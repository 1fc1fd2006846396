/*
 * Loads a text file or one help topic into a list of lines and pages through it until Esc.
 * ViewFile and ShowHelpTopic hide the cursor, load, show the first page and run KeyLoop. top_ and
 * bottom_ are the indexes of the first and last line on screen, and DrawPage repaints the whole
 * screen from them after a move. last_key_ carries the latest key between the methods and ends the
 * loop when it is Esc. The flavour decides the frame lighting, status line, key help and line
 * dump.
 */
#include "viewer/text_viewer.h"

#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "ui/screen_utilities.h"
#include "ui/text_window.h"
#include "viewer/text_reader.h"

namespace viewer {
namespace con = platform::console;

namespace {

constexpr std::size_t kDefaultMemoryLimit = 64u << 20;
constexpr std::size_t kMemoryReserve = 1000;
// What one line costs: its text with the length byte, two list pointers, the heap
// block's own header.
constexpr std::size_t kLineOverhead = 1 + 2 * sizeof(void*) + 8;
constexpr std::uint8_t kNormalAttr = 0x07;

std::size_t memory_limit = kDefaultMemoryLimit;

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kScanUp = 0x48, kScanDown = 0x50, kScanPgUp = 0x49, kScanPgDn = 0x51, kScanCtrlPgUp = 0x84,
                       kScanCtrlPgDn = 0x76, kScanF1 = 0x3B, kScanAltH = 0x23, kScanAltS = 0x1F;

// Frame cells of a window opened with OpenTextWindow, repainted with the light from the
// bottom right (the stand-alone viewer's windows).
void RelightFromBottomRight(int x1, int x2, int y1, int y2) {
  auto set = [](int x, int y, int fg) {
    std::uint8_t attr = static_cast<std::uint8_t>((con::AttrAt(x, y) & 0xF0) | fg);
    con::PutCell(x, y, con::CharAt(x, y), attr);
  };
  for (int x = x1 + 1; x <= x2 - 4; ++x) {
    set(x, y1, ui::kBlack);
    set(x, y2 - 1, ui::kWhite);
  }
  // The columns are painted after the rows and include the corner cells, so both left corners end
  // up black and both right ones white.
  for (int y = y1; y <= y2 - 1; ++y) {
    set(x1 + 1, y, ui::kBlack);
    set(x2 - 4, y, ui::kWhite);
  }
}

// The key stays queued, so after LoadTextFile's memory message KeyLoop reads it as its first
// command.
void WaitForKeyWithoutReading() {
  while (!con::KeyPressed()) platform::IdleWait(10);
}

}  // namespace

void SetViewerMemoryLimit(std::size_t bytes) { memory_limit = bytes; }
std::size_t ViewerMemoryLimit() { return memory_limit; }

void TextViewer::Clear() {
  lines_.clear();
  used_bytes_ = 0;
  top_ = bottom_ = -1;
  last_key_ = 0;
}

void TextViewer::Append(std::string line) {
  if (line.size() > kViewerLineWidth) line.resize(kViewerLineWidth);
  // The size is taken after the cut, so only kept text counts, and before the move, which leaves
  // line unspecified.
  used_bytes_ += line.size() + kLineOverhead;
  lines_.push_back(std::move(line));
}

// Asked after each Append, so the line that crosses the limit stays in the list. With 8-byte
// pointers an 80-character line counts 80 + 25 = 105 bytes; under the default limit of 67,108,864
// loading stops once the sum passes 67,107,864.
bool TextViewer::MemoryLow() const { return used_bytes_ + kMemoryReserve > memory_limit; }

// The inside, columns 6 to 65 of rows 11 and 12, is left as the output window, so the caller's
// text lands there.
void TextViewer::OpenMessageWindow() {
  ui::OpenTextWindow(2, 70, 10, 15, "");
  if (flavour_ == Flavour::kStandalone) RelightFromBottomRight(2, 70, 10, 15);
}

// The not-found message, a second, a key, then the normal attribute again.
void TextViewer::NotFound(std::string_view name) {
  ui::ClearDesktop();
  OpenMessageWindow();
  con::WriteText("Arquivo "_cp);
  con::WriteText(name);
  con::WriteText(" não encontrado"_cp);
  con::WriteLineEnd();
  platform::SleepMs(1000);
  last_key_ = con::ReadKey();
  con::SetTextAttr(kNormalAttr);
}

bool TextViewer::LoadTextFile(std::string_view name) {
  // This comes before the open, so ViewFile has one line to show even when the file cannot be
  // opened.
  if (flavour_ == Flavour::kTerminal) Append("");  // every file view starts with a blank line
  TextReader reader;
  if (!reader.Open(name)) {
    NotFound(name);
    return false;
  }
  std::string line;
  while (reader.ReadLine(&line, kViewerLineWidth)) {
    Append(line);
    if (MemoryLow()) {
      OpenMessageWindow();
      con::WriteText("Nao ha memoria suficiente para ler todo o arquivo"_cp);
      con::WriteLineEnd();
      WaitForKeyWithoutReading();
      break;
    }
  }
  return true;
}

bool TextViewer::LoadHelpTopic(std::string_view file_name, std::string_view topic) {
  TextReader reader;
  if (!reader.Open(file_name)) {
    NotFound(file_name);
    return false;
  }
  // The whole line must match, case included: topic MENU needs exactly TOPICO MENU. The loading
  // loop goes on with the same reader, right behind this header, up to the end marker or the end
  // of the file.
  const std::string start = "TOPICO " + std::string(topic);
  std::string line;
  bool found = false;
  while (reader.ReadLine(&line, kViewerLineWidth))
    if (line == start) {
      found = true;
      break;
    }
  if (!found) {
    ui::ClearDesktop();
    OpenMessageWindow();
    con::WriteText("Tópico do help não encontrado"_cp);
    con::WriteLineEnd();
    con::ReadKey();
    return false;
  }
  while (reader.ReadLine(&line, kViewerLineWidth)) {
    if (line == "FIM DE TOPICO") break;
    Append(line);
    if (MemoryLow()) {
      OpenMessageWindow();
      con::WriteText("Nao ha memoria suficiente para ler todo o arquivo"_cp);
      con::WriteLineEnd();
      last_key_ = con::ReadKey();
      break;
    }
  }
  return true;
}

// The page takes up to kPageLines - 1 lines after top_, fewer when the text ends first. For an
// empty list both indexes stay -1.
void TextViewer::SetBottomFromTop() {
  bottom_ = top_;
  for (int i = 0; i < kPageLines - 1 && bottom_ + 1 < static_cast<int>(lines_.size()); ++i) ++bottom_;
}

void TextViewer::SetTopFromBottom() {
  top_ = bottom_;
  for (int i = 0; i < kPageLines - 1 && top_ > 0; ++i) --top_;
}

void TextViewer::ShowFirstPage() {
  top_ = lines_.empty() ? -1 : 0;
  SetBottomFromTop();
  DrawPage();
  // The key that closed a message may have been Esc; left here it would end KeyLoop before its
  // first read.
  last_key_ = 0;
}

void TextViewer::DrawPage() const {
  // This also makes the whole screen the output window again; after a message or the key help,
  // positions would otherwise count from that smaller window.
  ui::ClearDesktop();
  con::SetForeground(ui::kWhite);
  if (top_ >= 0) {
    int row = 1;
    for (int i = top_; i <= bottom_; ++i, ++row) {
      con::GotoXY(1, row);  // an 80-character line fills its row; the next starts afresh
      con::WriteText(lines_[static_cast<std::size_t>(i)]);
    }
  }
  if (flavour_ == Flavour::kTerminal) {
    con::GotoXY(1, 25);
    con::SetForeground(ui::kBlue);
    con::SetBackground(ui::kLightGrey);
    con::WriteText("     \x18\x19,PGUP e PGDOWN para movimentacao,ESC para sair e F1 para ajuda          "_cp);
    ui::PutLastCell(' ');
    con::SetForeground(ui::kWhite);
    con::SetBackground(ui::kBlue);
  }
  con::GotoXY(1, 1);
}

void TextViewer::ShowKeyHelp() {
  ui::OpenTextWindow(9, 71, 3, 23, flavour_ == Flavour::kTerminal ? "Ajuda"_cp : ""_cp);
  if (flavour_ == Flavour::kStandalone) RelightFromBottomRight(9, 71, 3, 23);
  con::SetForeground(ui::kBlack);
  static const std::string_view kTerminalLines[] = {
      "\r\n"_cp,
      "ESC          - sai do programa"_cp,
      "\x19            - desce uma linha"_cp,
      "\x18            - sobe uma linha "_cp,
      "Page Down    - desce uma página"_cp,
      "Page Up      - sobe uma página"_cp,
      "Home         - começo da linha"_cp,
      "^page up     - vai para o começo do texto"_cp,
      "^page down   - vai para o final do texto"_cp,
      "^ =control     "_cp,
  };
  static const std::string_view kStandaloneLines[] = {
      "ESC          - sai do programa"_cp,
      "Page Down    - desce uma página"_cp,
      "Page Up      - sobe uma página"_cp,
      "Home         - começo da linha"_cp,
      "End          - final da linha"_cp,
      "^home        - vai para o começo da tela"_cp,
      "^end         - vai para o final da tela "_cp,
      "^page up     - vai para o começo do texto"_cp,
      "^page down   - vai para o final do texto"_cp,
      "^ =control     "_cp,
  };
  // Both tables must keep the same number of entries, now ten. Only arrays of one type pass
  // through the conditional as an array; with different lengths they would decay to pointers,
  // which a range-for cannot walk.
  for (std::string_view line : flavour_ == Flavour::kTerminal ? kTerminalLines : kStandaloneLines) {
    con::WriteText(line);
    con::WriteLineEnd();
  }
  // Esc pressed here closes the help and, through last_key_, ends KeyLoop too.
  last_key_ = con::ReadKey();
}

// There is no bounds check here: KeyLoop calls this only while bottom_ is not the last line.
// Moving both indexes together keeps the page height.
void TextViewer::LineDown() {
  ++top_;
  ++bottom_;
}

void TextViewer::LineUp() {
  --top_;
  --bottom_;
}

void TextViewer::KeyLoop() {
  // FirstLine and LastLine; both none (-1) for an empty list, so nothing moves then.
  const int first = lines_.empty() ? -1 : 0;
  const int last = static_cast<int>(lines_.size()) - 1;
  while (last_key_ != kEsc) {
    last_key_ = con::ReadKey();
    if (last_key_ != 0) continue;  // an ordinary character does nothing; Esc ends the loop
    // An extended key arrives as 0 followed by its scan code. Both halves are read in one pass, or
    // the scan code would be taken for an ordinary character.
    last_key_ = con::ReadKey();
    switch (last_key_) {
      case kScanUp:
        if (top_ != first) {
          LineUp();
          DrawPage();
        }
        break;
      case kScanDown:
        if (bottom_ != last) {
          LineDown();
          DrawPage();
        }
        break;
      case kScanPgUp:
        if (top_ != first) {
          for (int i = 0; i < kPageLines - 1 && top_ != first; ++i) LineUp();
          DrawPage();
        }
        break;
      case kScanPgDn:
        if (bottom_ != last) {
          // A full step is one line short of a page, so the old bottom line becomes the new top
          // line. Near the end the step is cut short, and the last page stays full.
          for (int i = 0; i < kPageLines - 1 && bottom_ != last; ++i) LineDown();
          DrawPage();
        }
        break;
      case kScanCtrlPgUp:
        top_ = first;
        SetBottomFromTop();
        DrawPage();
        break;
      case kScanCtrlPgDn:
        bottom_ = last;
        SetTopFromBottom();
        DrawPage();
        break;
      case kScanF1:
      case kScanAltH:
        ShowKeyHelp();
        DrawPage();
        break;
      case kScanAltS:
        if (flavour_ == Flavour::kTerminal) DumpLines();
        break;
      default: break;
    }
  }
}

// Writes the whole list, not just the visible page. The dump of a file view begins with an empty
// line, the one LoadTextFile put first. If the file cannot be created the key has no effect.
void TextViewer::DumpLines() const {
  platform::dos::DosFile f;
  if (f.Create(kDumpFileName) != platform::dos::kOk) return;
  std::string out;
  for (const std::string& line : lines_) out += line + "\r\n";
  f.Write(out.data(), out.size());
  f.Close();
}

void ViewFile(std::string_view name) {
  TextViewer v(TextViewer::Flavour::kTerminal);
  std::string shown(name.substr(0, kViewerLineWidth));
  ui::HideCursor();
  v.LoadTextFile(shown);
  v.ShowFirstPage();
  v.KeyLoop();
  ui::ShowCursor();
}

void ShowHelpTopic(std::string_view file_name, std::string_view topic) {
  TextViewer v(TextViewer::Flavour::kTerminal);
  std::string shown(file_name.substr(0, kViewerLineWidth));
  ui::HideCursor();
  // A missing file, an unknown topic or one without lines leaves the list empty, as no blank line
  // is put ahead of help text.
  v.LoadHelpTopic(shown, topic);
  if (v.Lines().empty()) return;  // nothing is shown
  v.ShowFirstPage();
  v.KeyLoop();
  ui::ShowCursor();
}

}  // namespace viewer
