#include "term/ansi_bbs_emulator.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/console/console.h"
#include "term/capture_log.h"
#include "term/scrollback.h"

namespace term {

namespace con = platform::console;

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr int kMaxParams = 16;
constexpr int kParamMax = 65535;
// A flood of requests cannot grow the answers without bound: the loop drains them each pass.
constexpr std::size_t kAnswersMax = 256;

// ANSI colour order (black red green yellow blue magenta cyan white) to the console's.
constexpr std::array<std::uint8_t, 8> kConsoleColour = {0, 4, 2, 6, 1, 5, 3, 7};

// The console's 16 colours as the screen shows them, in console order.
struct Rgb {
  int R, G, B;
};
constexpr std::array<Rgb, 16> kPalette = {{{0, 0, 0},
                                           {0, 0, 170},
                                           {0, 170, 0},
                                           {0, 170, 170},
                                           {170, 0, 0},
                                           {170, 0, 170},
                                           {170, 85, 0},
                                           {170, 170, 170},
                                           {85, 85, 85},
                                           {85, 85, 255},
                                           {85, 255, 85},
                                           {85, 255, 255},
                                           {255, 85, 85},
                                           {255, 85, 255},
                                           {255, 255, 85},
                                           {255, 255, 255}}};

// The colours SGR builds the attribute from; kept apart so that 22, 27 and 28 can undo.
struct Rendition {
  std::uint8_t Fg = 7;  // console colour 0-15
  std::uint8_t Bg = 0;  // console colour 0-7
  bool Bold = false, Faint = false, Blink = false, Reverse = false, Conceal = false;

  std::uint8_t Attr() const {
    int f = Fg;
    if (Bold) f |= 0x08;
    if (Faint) f &= 0x07;
    int b = Bg & 0x07;
    if (Reverse) {
      const int old_f = f;
      f = b | (old_f & 0x08);
      b = old_f & 0x07;
    }
    if (Conceal) f = b;
    return static_cast<std::uint8_t>(f | (b << 4) | (Blink ? 0x80 : 0));
  }
};

enum class ParserMode : std::uint8_t { kText, kEscape, kCsi, kString, kStringEscape };

struct SavedCursor {
  int X = 1, Y = 1;
  Rendition Pen;
};

struct State {
  ParserMode Mode = ParserMode::kText;
  // The sequence being read.
  char Marker = 0;         // private marker "<", "=", ">" or "?"
  char Intermediate = 0;   // the last of 20h-2Fh
  bool Malformed = false;  // consumed whole, does nothing
  int Count = 0;           // parameters begun
  std::array<int, kMaxParams> Params{};
  std::uint32_t Joined = 0;  // bit i: parameter i+1 is a sub-parameter of i (a ':' between them)
  // The screen.
  Rendition Pen;
  SavedCursor Saved;
  bool PendingWrap = false;  // the last column was written: the next character wraps first
  bool Autowrap = true;
  int Top = 0, Bottom = 0;  // scroll region in window rows; 0 is the window's edge
  std::uint8_t LastChar = ' ';
  std::string Answers;
};

State state;
State& S() { return state; }

// --- the window ---

struct Geometry {
  int X1, Y1, Width, Height;
};

Geometry Window() {
  const con::Rect r = con::Window();
  return {r.X1, r.Y1, r.X2 - r.X1 + 1, r.Y2 - r.Y1 + 1};
}

std::uint8_t* CellAt(const Geometry& g, int x, int y) {
  return con::ScreenMemory() + ((g.Y1 + y - 2) * con::kColumns + (g.X1 + x - 2)) * 2;
}

void Blank(const Geometry& g, int y, int from_x, int to_x) {
  const std::uint8_t attr = con::TextAttr();
  std::uint8_t* cell = CellAt(g, from_x, y);
  for (int x = from_x; x <= to_x; ++x, cell += 2) {
    cell[0] = ' ';
    cell[1] = attr;
  }
}

void CopyRow(const Geometry& g, int from_y, int to_y) {
  std::memmove(CellAt(g, 1, to_y), CellAt(g, 1, from_y), static_cast<std::size_t>(g.Width) * 2);
}

int RegionTop(const Geometry& g) { return std::min(S().Top == 0 ? 1 : S().Top, g.Height); }
int RegionBottom(const Geometry& g) { return std::min(S().Bottom == 0 ? g.Height : S().Bottom, g.Height); }

// Lines [top, bottom] move up n; the top ones leave. Off the window's top row they go to
// the scrollback.
void ScrollUp(const Geometry& g, int top, int bottom, int n) {
  n = std::min(n, bottom - top + 1);
  if (top == 1)
    for (int i = 0; i < n; ++i) KeepWindowRow(1 + i);
  for (int y = top; y + n <= bottom; ++y) CopyRow(g, y + n, y);
  for (int y = bottom - n + 1; y <= bottom; ++y) Blank(g, y, 1, g.Width);
}

void ScrollDown(const Geometry& g, int top, int bottom, int n) {
  n = std::min(n, bottom - top + 1);
  for (int y = bottom; y - n >= top; --y) CopyRow(g, y - n, y);
  for (int y = top; y < top + n; ++y) Blank(g, y, 1, g.Width);
}

// --- the cursor ---

void MoveTo(const Geometry& g, int x, int y) {
  S().PendingWrap = false;
  con::GotoXY(std::clamp(x, 1, g.Width), std::clamp(y, 1, g.Height));
}

void LineFeed(const Geometry& g) {
  const int y = con::WhereY();
  const int bottom = RegionBottom(g);
  S().PendingWrap = false;
  if (y == bottom)
    ScrollUp(g, RegionTop(g), bottom, 1);
  else if (y < g.Height)
    con::GotoXY(con::WhereX(), y + 1);
}

void ReverseLineFeed(const Geometry& g) {
  const int y = con::WhereY();
  const int top = RegionTop(g);
  S().PendingWrap = false;
  if (y == top)
    ScrollDown(g, top, RegionBottom(g), 1);
  else if (y > 1)
    con::GotoXY(con::WhereX(), y - 1);
}

void Print(std::uint8_t c) {
  State& s = S();
  if (s.PendingWrap && s.Autowrap) {
    s.PendingWrap = false;
    con::GotoXY(1, con::WhereY());
    LineFeed(Window());
  }
  s.LastChar = c;
  if (!con::PutCharAdvance(c)) s.PendingWrap = s.Autowrap;
  if (LogActive) LogChar(c);
}

void Answer(const std::string& text) {
  if (S().Answers.size() + text.size() <= kAnswersMax) S().Answers += text;
}

// --- control characters ---

// True when c is a control that acts (the rest of C0 shows its glyph, as on the PC).
bool Control(std::uint8_t c) {
  switch (c) {
    case 0x00: return true;  // padding
    case 0x07:
      con::WriteChar(c);
      LogChar(c);
      return true;
    case '\b':
      S().PendingWrap = false;
      if (con::WhereX() > 1) con::GotoXY(con::WhereX() - 1, con::WhereY());
      LogChar(c);
      return true;
    case '\t': {
      const Geometry g = Window();
      MoveTo(g, std::min(((con::WhereX() - 1) / 8 + 1) * 8 + 1, g.Width), con::WhereY());
      return true;
    }
    case '\n':
      LineFeed(Window());
      LogChar(c);
      return true;
    case '\r':
      S().PendingWrap = false;
      con::GotoXY(1, con::WhereY());
      LogChar(c);
      return true;
    case 0x0C:
      S().PendingWrap = false;
      con::ClearWindow();
      return true;
    default: return false;
  }
}

// --- control sequences, one handler per final character ---

struct Csi {
  int Count;
  const std::array<int, kMaxParams>& Params;
  std::uint32_t Joined;
  int Param(int i) const { return i < Count ? Params[static_cast<std::size_t>(i)] : 0; }
  // The last index of the group that parameter i begins (i itself unless ':' follows it).
  int GroupEnd(int i) const {
    while (i + 1 < Count && (Joined >> i & 1u) != 0) ++i;
    return i;
  }
  // Counts and positions: missing or 0 is 1.
  int CountAt(int i = 0) const { return std::max(Param(i), 1); }
};

void CUU(const Csi& q) {
  const Geometry g = Window();
  MoveTo(g, con::WhereX(), con::WhereY() - q.CountAt());
}
void CUD(const Csi& q) {
  const Geometry g = Window();
  MoveTo(g, con::WhereX(), con::WhereY() + q.CountAt());
}
void CUF(const Csi& q) {
  const Geometry g = Window();
  MoveTo(g, con::WhereX() + q.CountAt(), con::WhereY());
}
void CUB(const Csi& q) {
  const Geometry g = Window();
  MoveTo(g, con::WhereX() - q.CountAt(), con::WhereY());
}
void CNL(const Csi& q) {
  const Geometry g = Window();
  MoveTo(g, 1, con::WhereY() + q.CountAt());
}
void CPL(const Csi& q) {
  const Geometry g = Window();
  MoveTo(g, 1, con::WhereY() - q.CountAt());
}
void CHA(const Csi& q) {
  const Geometry g = Window();
  MoveTo(g, q.CountAt(), con::WhereY());
}
void VPA(const Csi& q) {
  const Geometry g = Window();
  MoveTo(g, con::WhereX(), q.CountAt());
}
void CUP(const Csi& q) {
  const Geometry g = Window();
  MoveTo(g, q.CountAt(1), q.CountAt(0));
}

void ED(const Csi& q) {
  const Geometry g = Window();
  const int x = con::WhereX(), y = con::WhereY();
  switch (q.Param(0)) {
    case 0:
      Blank(g, y, x, g.Width);
      for (int r = y + 1; r <= g.Height; ++r) Blank(g, r, 1, g.Width);
      break;
    case 1:
      for (int r = 1; r < y; ++r) Blank(g, r, 1, g.Width);
      Blank(g, y, 1, x);
      break;
    case 2:
    case 3:
      // The screens BBSs draw expect the cursor home after a full erase.
      for (int r = 1; r <= g.Height; ++r) Blank(g, r, 1, g.Width);
      MoveTo(g, 1, 1);
      break;
    default: break;
  }
}

void EL(const Csi& q) {
  const Geometry g = Window();
  const int x = con::WhereX(), y = con::WhereY();
  switch (q.Param(0)) {
    case 0: Blank(g, y, x, g.Width); break;
    case 1: Blank(g, y, 1, x); break;
    case 2: Blank(g, y, 1, g.Width); break;
    default: break;
  }
}

void ECH(const Csi& q) {
  const Geometry g = Window();
  const int x = con::WhereX();
  Blank(g, con::WhereY(), x, std::min(x + q.CountAt() - 1, g.Width));
}

// Insert and delete lines work inside the scroll region, from the cursor's row.
void IL(const Csi& q) {
  const Geometry g = Window();
  const int y = con::WhereY();
  if (y < RegionTop(g) || y > RegionBottom(g)) return;
  ScrollDown(g, y, RegionBottom(g), q.CountAt());
  MoveTo(g, 1, y);
}

void DL(const Csi& q) {
  const Geometry g = Window();
  const int y = con::WhereY();
  if (y < RegionTop(g) || y > RegionBottom(g)) return;
  // Lines deleted inside the screen are not scrolled off it: they do not go to the scrollback.
  const int bottom = RegionBottom(g);
  const int n = std::min(q.CountAt(), bottom - y + 1);
  for (int r = y; r + n <= bottom; ++r) CopyRow(g, r + n, r);
  for (int r = bottom - n + 1; r <= bottom; ++r) Blank(g, r, 1, g.Width);
  MoveTo(g, 1, y);
}

void ICH(const Csi& q) {
  const Geometry g = Window();
  const int x = con::WhereX(), y = con::WhereY();
  const int n = std::min(q.CountAt(), g.Width - x + 1);
  std::memmove(CellAt(g, x + n, y), CellAt(g, x, y), static_cast<std::size_t>(g.Width - x + 1 - n) * 2);
  Blank(g, y, x, x + n - 1);
  S().PendingWrap = false;
}

void DCH(const Csi& q) {
  const Geometry g = Window();
  const int x = con::WhereX(), y = con::WhereY();
  const int n = std::min(q.CountAt(), g.Width - x + 1);
  std::memmove(CellAt(g, x, y), CellAt(g, x + n, y), static_cast<std::size_t>(g.Width - x + 1 - n) * 2);
  Blank(g, y, g.Width - n + 1, g.Width);
  S().PendingWrap = false;
}

void REP(const Csi& q) {
  const Geometry g = Window();
  // More than a screenful would only repeat what the screen already shows.
  const int n = std::min(q.CountAt(), g.Width * g.Height);
  for (int i = 0; i < n; ++i) Print(S().LastChar);
}

void SU(const Csi& q) {
  const Geometry g = Window();
  ScrollUp(g, RegionTop(g), RegionBottom(g), q.CountAt());
}
void SD(const Csi& q) {
  const Geometry g = Window();
  ScrollDown(g, RegionTop(g), RegionBottom(g), q.CountAt());
}

void DECSTBM(const Csi& q) {
  const Geometry g = Window();
  const int top = q.CountAt(0);
  const int bottom = q.Param(1) == 0 ? g.Height : std::min(q.Param(1), g.Height);
  if (top >= bottom) return;  // a region of one line or less is refused
  S().Top = top == 1 ? 0 : top;
  S().Bottom = bottom == g.Height ? 0 : bottom;
  MoveTo(g, 1, 1);
}

std::uint8_t SgrColour(const Csi& q, int& i, bool background) {
  // 38/48 take their own arguments: 5;n or 2;r;g;b. An incomplete one takes what is there.
  // Written with colons they are one group, and 2 may carry a colour-space id first
  // (38:2::r:g:b or 38:2:0:r:g:b, beside the shorter 38:2:r:g:b).
  const int end = q.GroupEnd(i);
  if (end != i) {
    const int kind = q.Param(i + 1);
    const int first = i + (kind == 2 && end - i >= 5 ? 3 : 2);
    std::uint8_t c = background ? S().Pen.Bg : S().Pen.Fg;
    if (kind == 5 && end >= i + 2) c = PaletteConsoleColour(std::min(q.Param(first), 255), background);
    if (kind == 2 && end >= first + 2)
      c = NearestConsoleColour(std::min(q.Param(first), 255), std::min(q.Param(first + 1), 255),
                               std::min(q.Param(first + 2), 255), background);
    i = end;
    return c;
  }
  const int kind = q.Param(i + 1);
  if (kind == 5) {
    const std::uint8_t c = PaletteConsoleColour(std::min(q.Param(i + 2), 255), background);
    i += 2;
    return c;
  }
  if (kind == 2) {
    const std::uint8_t c = NearestConsoleColour(std::min(q.Param(i + 2), 255), std::min(q.Param(i + 3), 255),
                                                std::min(q.Param(i + 4), 255), background);
    i += 4;
    return c;
  }
  i += 1;
  return background ? S().Pen.Bg : S().Pen.Fg;
}

void SGR(const Csi& q) {
  Rendition& pen = S().Pen;
  const int count = std::max(q.Count, 1);  // ESC [ m is ESC [ 0 m
  // A parameter's sub-parameters (4:3, a curly underline) belong to it, never stand alone.
  for (int i = 0; i < count; i = q.GroupEnd(i) + 1) {
    const int n = q.Param(i);
    switch (n) {
      case 0: pen = Rendition{}; break;
      case 1:
        pen.Bold = true;
        pen.Faint = false;
        break;
      case 2:
        pen.Faint = true;
        pen.Bold = false;
        break;
      case 5:
      case 6: pen.Blink = true; break;
      case 7: pen.Reverse = true; break;
      case 8: pen.Conceal = true; break;
      case 22:
        pen.Bold = false;
        pen.Faint = false;
        break;
      case 25: pen.Blink = false; break;
      case 27: pen.Reverse = false; break;
      case 28: pen.Conceal = false; break;
      case 38: pen.Fg = SgrColour(q, i, false); break;
      case 48: pen.Bg = SgrColour(q, i, true); break;
      case 39: pen.Fg = 7; break;
      case 49: pen.Bg = 0; break;
      default:
        if (n >= 30 && n <= 37)
          pen.Fg = kConsoleColour[static_cast<std::size_t>(n - 30)];
        else if (n >= 40 && n <= 47)
          pen.Bg = kConsoleColour[static_cast<std::size_t>(n - 40)];
        else if (n >= 90 && n <= 97)
          pen.Fg = kConsoleColour[static_cast<std::size_t>(n - 90)] | 0x08;
        // The console has no bright backgrounds: the colour without its intensity.
        else if (n >= 100 && n <= 107)
          pen.Bg = kConsoleColour[static_cast<std::size_t>(n - 100)];
        break;  // 4, 24 (underline) and the rest: nothing the console can show
    }
  }
  con::SetTextAttr(pen.Attr());
}

void DSR(const Csi& q) {
  if (q.Param(0) == 5) {
    Answer("\x1b[0n");
  } else if (q.Param(0) == 6) {
    Answer("\x1b[" + std::to_string(con::WhereY()) + ";" + std::to_string(con::WhereX()) + "R");
  }
}

void DA(const Csi& q) {
  if (q.Param(0) == 0) Answer("\x1b[?1;0c");
}

void SaveCursor() { S().Saved = {con::WhereX(), con::WhereY(), S().Pen}; }

void RestoreCursor(bool with_pen) {
  const Geometry g = Window();
  if (with_pen) {
    S().Pen = S().Saved.Pen;
    con::SetTextAttr(S().Pen.Attr());
  }
  MoveTo(g, S().Saved.X, S().Saved.Y);
}

void SCOSC(const Csi&) { SaveCursor(); }
void SCORC(const Csi&) { RestoreCursor(false); }

// Private modes: ?25 cursor visible, ?7 auto-wrap; the others are taken and ignored.
void SetPrivateMode(const Csi& q, bool on) {
  for (int i = 0; i < std::max(q.Count, 1); ++i) {
    switch (q.Param(i)) {
      case 25: con::SetCursorVisible(on); break;
      case 7:
        S().Autowrap = on;
        if (!on) S().PendingWrap = false;
        break;
      default: break;
    }
  }
}

void DECSET(const Csi& q) { SetPrivateMode(q, true); }
void DECRST(const Csi& q) { SetPrivateMode(q, false); }

using Handler = void (*)(const Csi&);

struct Entry {
  char Final;
  char Marker;
  Handler Run;
};

constexpr Entry kSequences[] = {
    {'A', 0, CUU}, {'B', 0, CUD},   {'C', 0, CUF},   {'D', 0, CUB},      {'E', 0, CNL},      {'F', 0, CPL},
    {'G', 0, CHA}, {'`', 0, CHA},   {'H', 0, CUP},   {'f', 0, CUP},      {'d', 0, VPA},      {'J', 0, ED},
    {'K', 0, EL},  {'X', 0, ECH},   {'L', 0, IL},    {'M', 0, DL},       {'@', 0, ICH},      {'P', 0, DCH},
    {'b', 0, REP}, {'S', 0, SU},    {'T', 0, SD},    {'r', 0, DECSTBM},  {'m', 0, SGR},      {'n', 0, DSR},
    {'c', 0, DA},  {'s', 0, SCOSC}, {'u', 0, SCORC}, {'h', '?', DECSET}, {'l', '?', DECRST},
};

// Final characters 40h-7Eh, without and with the "?" marker.
struct Dispatch {
  std::array<Handler, 0x3F> Plain{};
  std::array<Handler, 0x3F> Query{};
};

constexpr Dispatch MakeDispatch() {
  Dispatch d;
  for (const Entry& e : kSequences)
    (e.Marker == '?' ? d.Query : d.Plain)[static_cast<std::size_t>(e.Final - 0x40)] = e.Run;
  return d;
}

constexpr Dispatch kDispatch = MakeDispatch();

void RunSequence(std::uint8_t final) {
  State& s = S();
  if (s.Malformed || s.Intermediate != 0) return;
  const std::size_t slot = static_cast<std::size_t>(final - 0x40);
  Handler run = nullptr;
  if (s.Marker == 0)
    run = kDispatch.Plain[slot];
  else if (s.Marker == '?')
    run = kDispatch.Query[slot];
  if (run != nullptr) run(Csi{s.Count, s.Params, s.Joined});
}

// --- escape sequences other than CSI ---

void Reset() {
  State& s = S();
  s.Pen = Rendition{};
  s.Saved = SavedCursor{};
  s.PendingWrap = false;
  s.Autowrap = true;
  s.Top = s.Bottom = 0;
  s.LastChar = ' ';
}

void RunEscape(std::uint8_t final) {
  const Geometry g = Window();
  switch (final) {
    case '7': SaveCursor(); break;         // DECSC
    case '8': RestoreCursor(true); break;  // DECRC
    case 'D': LineFeed(g); break;          // IND
    case 'E':
      con::GotoXY(1, con::WhereY());
      LineFeed(g);
      break;                              // NEL
    case 'M': ReverseLineFeed(g); break;  // RI
    case 'c':                             // RIS
      Reset();
      con::SetTextAttr(S().Pen.Attr());
      con::SetCursorVisible(true);
      con::ClearWindow();
      break;
    default: break;
  }
}

void BeginSequence(ParserMode mode) {
  State& s = S();
  s.Mode = mode;
  s.Marker = 0;
  s.Intermediate = 0;
  s.Malformed = false;
  s.Count = 0;
  s.Params.fill(0);
  s.Joined = 0;
}

void Escape(std::uint8_t c) {
  State& s = S();
  if (c >= 0x20 && c <= 0x2F) {
    s.Intermediate = static_cast<char>(c);
    return;
  }
  if (s.Intermediate == 0) {
    switch (c) {
      case '[': BeginSequence(ParserMode::kCsi); return;
      case ']':
      case 'P':
      case 'X':
      case '^':
      case '_': s.Mode = ParserMode::kString; return;
      default: break;
    }
  }
  s.Mode = ParserMode::kText;
  if (s.Intermediate == 0) RunEscape(c);
}

void Sequence(std::uint8_t c) {
  State& s = S();
  if (c >= '0' && c <= '9') {
    if (s.Count == 0) s.Count = 1;
    if (s.Count <= kMaxParams) {
      int& p = s.Params[static_cast<std::size_t>(s.Count - 1)];
      p = std::min(p * 10 + (c - '0'), kParamMax);
    }
  } else if (c == ';' || c == ':') {
    // Parameters beyond the first 16 are counted and dropped.
    if (s.Count == 0) s.Count = 1;
    if (c == ':' && s.Count < kMaxParams) s.Joined |= 1u << (s.Count - 1);
    if (s.Count <= kMaxParams) ++s.Count;
  } else if (c >= 0x3C && c <= 0x3F) {
    if (s.Count == 0 && s.Marker == 0 && s.Intermediate == 0)
      s.Marker = static_cast<char>(c);
    else
      s.Malformed = true;
  } else if (c >= 0x20 && c <= 0x2F) {
    s.Intermediate = static_cast<char>(c);
  } else if (c >= 0x40 && c <= 0x7E) {
    s.Mode = ParserMode::kText;
    s.Count = std::min(s.Count, kMaxParams);
    RunSequence(c);
  }
  // Anything else (DEL, bytes above 7Fh) is swallowed with the sequence.
}

}  // namespace

std::uint8_t NearestConsoleColour(int red, int green, int blue, bool dark_only) {
  std::uint8_t best = 0;
  long best_distance = -1;
  for (std::size_t i = 0; i < (dark_only ? 8u : 16u); ++i) {
    const long dr = red - kPalette[i].R, dg = green - kPalette[i].G, db = blue - kPalette[i].B;
    const long d = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || d < best_distance) {
      best_distance = d;
      best = static_cast<std::uint8_t>(i);
    }
  }
  return best;
}

std::uint8_t PaletteConsoleColour(int index, bool dark_only) {
  if (index < 16) {
    const auto c =
        static_cast<std::uint8_t>(kConsoleColour[static_cast<std::size_t>(index & 7)] | (index >= 8 ? 8 : 0));
    if (!dark_only || c < 8) return c;
    const Rgb& rgb = kPalette[c];
    return NearestConsoleColour(rgb.R, rgb.G, rgb.B, true);
  }
  if (index < 232) {
    static constexpr int kLevel[6] = {0, 95, 135, 175, 215, 255};
    const int i = index - 16;
    return NearestConsoleColour(kLevel[i / 36], kLevel[(i / 6) % 6], kLevel[i % 6], dark_only);
  }
  const int grey = 8 + 10 * (index - 232);
  return NearestConsoleColour(grey, grey, grey, dark_only);
}

void AnsiBbsWrite(std::uint8_t c) {
  State& s = S();
  switch (s.Mode) {
    case ParserMode::kText:
      if (c == kEsc) {
        BeginSequence(ParserMode::kEscape);
      } else if (c >= 0x20 || !Control(c)) {
        Print(c);
      }
      return;
    case ParserMode::kString:
      // Title and device strings end with BEL or ESC \ and show nothing.
      if (c == 0x07)
        s.Mode = ParserMode::kText;
      else if (c == kEsc)
        s.Mode = ParserMode::kStringEscape;
      return;
    case ParserMode::kStringEscape:
      // ESC \ ends the string; ESC and anything else ends it and begins a new sequence.
      if (c == '\\') {
        s.Mode = ParserMode::kText;
      } else {
        BeginSequence(ParserMode::kEscape);
        AnsiBbsWrite(c);
      }
      return;
    case ParserMode::kEscape:
    case ParserMode::kCsi:
      if (c == kEsc) {
        BeginSequence(ParserMode::kEscape);
      } else if (c == 0x18 || c == 0x1A) {
        s.Mode = ParserMode::kText;  // CAN and SUB cancel the sequence
      } else if (c < 0x20) {
        Control(c);  // controls inside a sequence act at once
      } else if (s.Mode == ParserMode::kEscape) {
        Escape(c);
      } else {
        Sequence(c);
      }
      return;
  }
}

std::string& AnsiBbsAnswers() { return S().Answers; }

void ResetAnsiBbsEmulator() {
  Reset();
  BeginSequence(ParserMode::kText);
  S().Answers.clear();
}

}  // namespace term
