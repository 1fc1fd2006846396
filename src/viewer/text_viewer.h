// The text viewer: a text file or one topic of the help file on the whole screen, read
// into memory first, with a 24-line window paged over it. The terminal program uses it for
// "Ler arquivo texto", the manual and F1 in every menu; vorlview is built from it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace viewer {

inline constexpr std::size_t kViewerLineWidth = 80;
inline constexpr int kPageLines = 24;  // BottomLine is TopLine advanced 23 times
inline constexpr const char* kHelpFileName = "vl.hlp";
inline constexpr const char* kDumpFileName = "teste.txt";

// What one display holds: the lines, the view over them and the last key read.
class TextViewer {
 public:
  // The terminal program's viewer, or the stand-alone program's (no blank first line,
  // no status row, windows without titles lit from the bottom right, no Alt+S).
  enum class Flavour { kTerminal, kStandalone };
  explicit TextViewer(Flavour flavour = Flavour::kTerminal) : flavour_(flavour) {}

  // Loaders; false when the file could not be opened (its message has been shown).
  bool LoadTextFile(std::string_view name);
  // False when the help file or the topic is missing (message shown); an empty topic
  // gives true and no lines.
  bool LoadHelpTopic(std::string_view file_name, std::string_view topic);

  void ShowFirstPage();
  void DrawPage() const;
  // Reads keys until the last key is 27 (Esc, or an extended key with scan code 27).
  void KeyLoop();
  // The key-help window (F1, Alt+H); the key that closes it becomes the last key.
  void ShowKeyHelp();
  // Writes every line to teste.txt, each followed by a line end; errors are ignored.
  void DumpLines() const;

  // The view, for callers and tests: line indices into Lines(), -1 for an empty list.
  const std::vector<std::string>& Lines() const { return lines_; }
  int TopLine() const { return top_; }
  int BottomLine() const { return bottom_; }
  std::uint8_t LastKey() const { return last_key_; }
  void Clear();

 private:
  void Append(std::string line);
  bool MemoryLow() const;
  void NotFound(std::string_view name);
  void OpenMessageWindow();
  void LineDown();
  void LineUp();
  void SetBottomFromTop();
  void SetTopFromBottom();

  Flavour flavour_;
  std::vector<std::string> lines_;
  std::size_t used_bytes_ = 0;
  int top_ = -1;
  int bottom_ = -1;
  std::uint8_t last_key_ = 0;
};

// Shows a text file (the name is cut to 80 characters).
void ViewFile(std::string_view name);
// Shows one topic of a help file ("vl.hlp"); returns at once when the topic is empty or
// missing (after its message).
void ShowHelpTopic(std::string_view file_name, std::string_view topic);

// The memory one display may take before reading stops with "Nao ha memoria suficiente
// para ler todo o arquivo" (reading stops while 1000 bytes of it are still free). Tests
// make it small.
void SetViewerMemoryLimit(std::size_t bytes);
std::size_t ViewerMemoryLimit();

}  // namespace viewer
