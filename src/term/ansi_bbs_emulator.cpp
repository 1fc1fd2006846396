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
  int r, g, b;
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
  std::uint8_t fg = 7;  // console colour 0-15
  std::uint8_t bg = 0;  // console colour 0-7
  bool bold = false, faint = false, blink = false, reverse = false, conceal = false;

  std::uint8_t Attr() const {
    int f = fg;
    if (bold) f |= 0x08;
    if (faint) f &= 0x07;
    int b = bg & 0x07;
    if (reverse) {
      const int old_f = f;
      f = b | (old_f & 0x08);
      b = old_f & 0x07;
    }
    if (conceal) f = b;
    return static_cast<std::uint8_t>(f | (b << 4) | (blink ? 0x80 : 0));
  }
};

enum class ParserMode : std::uint8_t { kText, kEscape, kCsi, kString, kStringEscape };

struct SavedCursor {
  int x = 1, y = 1;
  Rendition pen;
};

struct State {
  ParserMode mode = ParserMode::kText;
  // The sequence being read.
  char marker = 0;         // private marker "<", "=", ">" or "?"
  char intermediate = 0;   // the last of 20h-2Fh
  bool malformed = false;  // consumed whole, does nothing
  int count = 0;           // parameters begun
  std::array<int, kMaxParams> params{};
  std::uint32_t joined = 0;  // bit i: parameter i+1 is a sub-parameter of i (a ':' between them)
  // The screen.
  Rendition pen;
  SavedCursor saved;
  bool pending_wrap = false;  // the last column was written: the next character wraps first
  bool autowrap = true;
  int top = 0, bottom = 0;  // scroll region in window rows; 0 is the window's edge
  std::uint8_t last_char = ' ';
  std::string answers;
};

State state;
State& S() { return state; }

// --- the window ---

struct Geometry {
  int x1, y1, width, height;
};

Geometry Window() {
  const con::Rect r = con::Window();
  return {r.X1, r.Y1, r.X2 - r.X1 + 1, r.Y2 - r.Y1 + 1};
}

std::uint8_t* CellAt(const Geometry& g, int x, int y) {
  return con::ScreenMemory() + ((g.y1 + y - 2) * con::kColumns + (g.x1 + x - 2)) * 2;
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
  std::memmove(CellAt(g, 1, to_y), CellAt(g, 1, from_y), static_cast<std::size_t>(g.width) * 2);
}

int RegionTop(const Geometry& g) { return std::min(S().top == 0 ? 1 : S().top, g.height); }
int RegionBottom(const Geometry& g) { return std::min(S().bottom == 0 ? g.height : S().bottom, g.height); }

// Lines [top, bottom] move up n; the top ones leave. Off the window's top row they go to
// the scrollback.
void ScrollUp(const Geometry& g, int top, int bottom, int n) {
  n = std::min(n, bottom - top + 1);
  if (top == 1)
    for (int i = 0; i < n; ++i) KeepWindowRow(1 + i);
  for (int y = top; y + n <= bottom; ++y) CopyRow(g, y + n, y);
  for (int y = bottom - n + 1; y <= bottom; ++y) Blank(g, y, 1, g.width);
}

void ScrollDown(const Geometry& g, int top, int bottom, int n) {
  n = std::min(n, bottom - top + 1);
  for (int y = bottom; y - n >= top; --y) CopyRow(g, y - n, y);
  for (int y = top; y < top + n; ++y) Blank(g, y, 1, g.width);
}

// --- the cursor ---

void MoveTo(const Geometry& g, int x, int y) {
  S().pending_wrap = false;
  con::GotoXY(std::clamp(x, 1, g.width), std::clamp(y, 1, g.height));
}

void LineFeed(const Geometry& g) {
  const int y = con::WhereY();
  const int bottom = RegionBottom(g);
  S().pending_wrap = false;
  if (y == bottom)
    ScrollUp(g, RegionTop(g), bottom, 1);
  else if (y < g.height)
    con::GotoXY(con::WhereX(), y + 1);
}

void ReverseLineFeed(const Geometry& g) {
  const int y = con::WhereY();
  const int top = RegionTop(g);
  S().pending_wrap = false;
  if (y == top)
    ScrollDown(g, top, RegionBottom(g), 1);
  else if (y > 1)
    con::GotoXY(con::WhereX(), y - 1);
}

void Print(std::uint8_t c) {
  State& s = S();
  if (s.pending_wrap && s.autowrap) {
    s.pending_wrap = false;
    con::GotoXY(1, con::WhereY());
    LineFeed(Window());
  }
  s.last_char = c;
  if (!con::PutCharAdvance(c)) s.pending_wrap = s.autowrap;
  if (LogActive) LogChar(c);
}

void Answer(const std::string& text) {
  if (S().answers.size() + text.size() <= kAnswersMax) S().answers += text;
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
      S().pending_wrap = false;
      if (con::WhereX() > 1) con::GotoXY(con::WhereX() - 1, con::WhereY());
      LogChar(c);
      return true;
    case '\t': {
      const Geometry g = Window();
      MoveTo(g, std::min(((con::WhereX() - 1) / 8 + 1) * 8 + 1, g.width), con::WhereY());
      return true;
    }
    case '\n':
      LineFeed(Window());
      LogChar(c);
      return true;
    case '\r':
      S().pending_wrap = false;
      con::GotoXY(1, con::WhereY());
      LogChar(c);
      return true;
    case 0x0C:
      S().pending_wrap = false;
      con::ClearWindow();
      return true;
    default: return false;
  }
}

// --- control sequences, one handler per final character ---

struct Csi {
  int count;
  const std::array<int, kMaxParams>& params;
  std::uint32_t joined;
  int Param(int i) const { return i < count ? params[static_cast<std::size_t>(i)] : 0; }
  // The last index of the group that parameter i begins (i itself unless ':' follows it).
  int GroupEnd(int i) const {
    while (i + 1 < count && (joined >> i & 1u) != 0) ++i;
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
      Blank(g, y, x, g.width);
      for (int r = y + 1; r <= g.height; ++r) Blank(g, r, 1, g.width);
      break;
    case 1:
      for (int r = 1; r < y; ++r) Blank(g, r, 1, g.width);
      Blank(g, y, 1, x);
      break;
    case 2:
    case 3:
      // The screens BBSs draw expect the cursor home after a full erase.
      for (int r = 1; r <= g.height; ++r) Blank(g, r, 1, g.width);
      MoveTo(g, 1, 1);
      break;
    default: break;
  }
}

void EL(const Csi& q) {
  const Geometry g = Window();
  const int x = con::WhereX(), y = con::WhereY();
  switch (q.Param(0)) {
    case 0: Blank(g, y, x, g.width); break;
    case 1: Blank(g, y, 1, x); break;
    case 2: Blank(g, y, 1, g.width); break;
    default: break;
  }
}

void ECH(const Csi& q) {
  const Geometry g = Window();
  const int x = con::WhereX();
  Blank(g, con::WhereY(), x, std::min(x + q.CountAt() - 1, g.width));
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
  for (int r = bottom - n + 1; r <= bottom; ++r) Blank(g, r, 1, g.width);
  MoveTo(g, 1, y);
}

void ICH(const Csi& q) {
  const Geometry g = Window();
  const int x = con::WhereX(), y = con::WhereY();
  const int n = std::min(q.CountAt(), g.width - x + 1);
  std::memmove(CellAt(g, x + n, y), CellAt(g, x, y), static_cast<std::size_t>(g.width - x + 1 - n) * 2);
  Blank(g, y, x, x + n - 1);
  S().pending_wrap = false;
}

void DCH(const Csi& q) {
  const Geometry g = Window();
  const int x = con::WhereX(), y = con::WhereY();
  const int n = std::min(q.CountAt(), g.width - x + 1);
  std::memmove(CellAt(g, x, y), CellAt(g, x + n, y), static_cast<std::size_t>(g.width - x + 1 - n) * 2);
  Blank(g, y, g.width - n + 1, g.width);
  S().pending_wrap = false;
}

void REP(const Csi& q) {
  const Geometry g = Window();
  // More than a screenful would only repeat what the screen already shows.
  const int n = std::min(q.CountAt(), g.width * g.height);
  for (int i = 0; i < n; ++i) Print(S().last_char);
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
  const int bottom = q.Param(1) == 0 ? g.height : std::min(q.Param(1), g.height);
  if (top >= bottom) return;  // a region of one line or less is refused
  S().top = top == 1 ? 0 : top;
  S().bottom = bottom == g.height ? 0 : bottom;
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
    std::uint8_t c = background ? S().pen.bg : S().pen.fg;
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
  return background ? S().pen.bg : S().pen.fg;
}

void SGR(const Csi& q) {
  Rendition& pen = S().pen;
  const int count = std::max(q.count, 1);  // ESC [ m is ESC [ 0 m
  // A parameter's sub-parameters (4:3, a curly underline) belong to it, never stand alone.
  for (int i = 0; i < count; i = q.GroupEnd(i) + 1) {
    const int n = q.Param(i);
    switch (n) {
      case 0: pen = Rendition{}; break;
      case 1:
        pen.bold = true;
        pen.faint = false;
        break;
      case 2:
        pen.faint = true;
        pen.bold = false;
        break;
      case 5:
      case 6: pen.blink = true; break;
      case 7: pen.reverse = true; break;
      case 8: pen.conceal = true; break;
      case 22:
        pen.bold = false;
        pen.faint = false;
        break;
      case 25: pen.blink = false; break;
      case 27: pen.reverse = false; break;
      case 28: pen.conceal = false; break;
      case 38: pen.fg = SgrColour(q, i, false); break;
      case 48: pen.bg = SgrColour(q, i, true); break;
      case 39: pen.fg = 7; break;
      case 49: pen.bg = 0; break;
      default:
        if (n >= 30 && n <= 37)
          pen.fg = kConsoleColour[static_cast<std::size_t>(n - 30)];
        else if (n >= 40 && n <= 47)
          pen.bg = kConsoleColour[static_cast<std::size_t>(n - 40)];
        else if (n >= 90 && n <= 97)
          pen.fg = kConsoleColour[static_cast<std::size_t>(n - 90)] | 0x08;
        // The console has no bright backgrounds: the colour without its intensity.
        else if (n >= 100 && n <= 107)
          pen.bg = kConsoleColour[static_cast<std::size_t>(n - 100)];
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

void SaveCursor() { S().saved = {con::WhereX(), con::WhereY(), S().pen}; }

void RestoreCursor(bool with_pen) {
  const Geometry g = Window();
  if (with_pen) {
    S().pen = S().saved.pen;
    con::SetTextAttr(S().pen.Attr());
  }
  MoveTo(g, S().saved.x, S().saved.y);
}

void SCOSC(const Csi&) { SaveCursor(); }
void SCORC(const Csi&) { RestoreCursor(false); }

// Private modes: ?25 cursor visible, ?7 auto-wrap; the others are taken and ignored.
void SetPrivateMode(const Csi& q, bool on) {
  for (int i = 0; i < std::max(q.count, 1); ++i) {
    switch (q.Param(i)) {
      case 25: con::SetCursorVisible(on); break;
      case 7:
        S().autowrap = on;
        if (!on) S().pending_wrap = false;
        break;
      default: break;
    }
  }
}

void DECSET(const Csi& q) { SetPrivateMode(q, true); }
void DECRST(const Csi& q) { SetPrivateMode(q, false); }

using Handler = void (*)(const Csi&);

struct Entry {
  char final;
  char marker;
  Handler run;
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
  std::array<Handler, 0x3F> plain{};
  std::array<Handler, 0x3F> query{};
};

constexpr Dispatch MakeDispatch() {
  Dispatch d;
  for (const Entry& e : kSequences)
    (e.marker == '?' ? d.query : d.plain)[static_cast<std::size_t>(e.final - 0x40)] = e.run;
  return d;
}

constexpr Dispatch kDispatch = MakeDispatch();

void RunSequence(std::uint8_t final) {
  State& s = S();
  if (s.malformed || s.intermediate != 0) return;
  const std::size_t slot = static_cast<std::size_t>(final - 0x40);
  Handler run = nullptr;
  if (s.marker == 0)
    run = kDispatch.plain[slot];
  else if (s.marker == '?')
    run = kDispatch.query[slot];
  if (run != nullptr) run(Csi{s.count, s.params, s.joined});
}

// --- escape sequences other than CSI ---

void Reset() {
  State& s = S();
  s.pen = Rendition{};
  s.saved = SavedCursor{};
  s.pending_wrap = false;
  s.autowrap = true;
  s.top = s.bottom = 0;
  s.last_char = ' ';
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
      con::SetTextAttr(S().pen.Attr());
      con::SetCursorVisible(true);
      con::ClearWindow();
      break;
    default: break;
  }
}

void BeginSequence(ParserMode mode) {
  State& s = S();
  s.mode = mode;
  s.marker = 0;
  s.intermediate = 0;
  s.malformed = false;
  s.count = 0;
  s.params.fill(0);
  s.joined = 0;
}

void Escape(std::uint8_t c) {
  State& s = S();
  if (c >= 0x20 && c <= 0x2F) {
    s.intermediate = static_cast<char>(c);
    return;
  }
  if (s.intermediate == 0) {
    switch (c) {
      case '[': BeginSequence(ParserMode::kCsi); return;
      case ']':
      case 'P':
      case 'X':
      case '^':
      case '_': s.mode = ParserMode::kString; return;
      default: break;
    }
  }
  s.mode = ParserMode::kText;
  if (s.intermediate == 0) RunEscape(c);
}

void Sequence(std::uint8_t c) {
  State& s = S();
  if (c >= '0' && c <= '9') {
    if (s.count == 0) s.count = 1;
    if (s.count <= kMaxParams) {
      int& p = s.params[static_cast<std::size_t>(s.count - 1)];
      p = std::min(p * 10 + (c - '0'), kParamMax);
    }
  } else if (c == ';' || c == ':') {
    // Parameters beyond the first 16 are counted and dropped.
    if (s.count == 0) s.count = 1;
    if (c == ':' && s.count < kMaxParams) s.joined |= 1u << (s.count - 1);
    if (s.count <= kMaxParams) ++s.count;
  } else if (c >= 0x3C && c <= 0x3F) {
    if (s.count == 0 && s.marker == 0 && s.intermediate == 0)
      s.marker = static_cast<char>(c);
    else
      s.malformed = true;
  } else if (c >= 0x20 && c <= 0x2F) {
    s.intermediate = static_cast<char>(c);
  } else if (c >= 0x40 && c <= 0x7E) {
    s.mode = ParserMode::kText;
    s.count = std::min(s.count, kMaxParams);
    RunSequence(c);
  }
  // Anything else (DEL, bytes above 7Fh) is swallowed with the sequence.
}

}  // namespace

std::uint8_t NearestConsoleColour(int red, int green, int blue, bool dark_only) {
  std::uint8_t best = 0;
  long best_distance = -1;
  for (std::size_t i = 0; i < (dark_only ? 8u : 16u); ++i) {
    const long dr = red - kPalette[i].r, dg = green - kPalette[i].g, db = blue - kPalette[i].b;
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
    return NearestConsoleColour(rgb.r, rgb.g, rgb.b, true);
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
  switch (s.mode) {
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
        s.mode = ParserMode::kText;
      else if (c == kEsc)
        s.mode = ParserMode::kStringEscape;
      return;
    case ParserMode::kStringEscape:
      // ESC \ ends the string; ESC and anything else ends it and begins a new sequence.
      if (c == '\\') {
        s.mode = ParserMode::kText;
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
        s.mode = ParserMode::kText;  // CAN and SUB cancel the sequence
      } else if (c < 0x20) {
        Control(c);  // controls inside a sequence act at once
      } else if (s.mode == ParserMode::kEscape) {
        Escape(c);
      } else {
        Sequence(c);
      }
      return;
  }
}

std::string& AnsiBbsAnswers() { return S().answers; }

void ResetAnsiBbsEmulator() {
  Reset();
  BeginSequence(ParserMode::kText);
  S().answers.clear();
}

}  // namespace term
