/*
 * Feeds KeyDecoder the byte sequences of various terminals and checks the key and mouse events
 * that come out. Bytes go in through Feed with a time in milliseconds; what could still grow into
 * a longer sequence is held back until more bytes settle it or Tick reaches the time-out. Time is
 * a plain number supplied by the tests, so none of them has to sleep. Render turns the events into
 * short strings, which keeps the expected values readable in one table.
 */
#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::console::KeyDecoder;
using platform::console::KeyEvent;

namespace {

// Keys as "c" for a character code or "0:s" for an extended key with scan code s.
std::string Render(const std::vector<KeyEvent>& events) {
  std::string s;
  for (const auto& e : events) {
    if (!s.empty()) s += ' ';
    // Mouse events read as m, the button, then d for press, v for motion or u for release, then
    // column and row: m0d5,6 is button 0 pressed at column 5, row 6. Press is tested before
    // Motion, so an event with both flags would print d.
    if (e.Kind == KeyEvent::kMouse)
      s += "m" + std::to_string(e.Button) +
           (e.Press    ? "d"
            : e.Motion ? "v"
                       : "u") +
           std::to_string(e.Column) + "," + std::to_string(e.Row);
    else if (e.Ch == 0)
      s += "0:" + std::to_string(e.Scan);
    else
      s += std::to_string(e.Ch);
  }
  return s;
}

std::string Decode(std::string_view bytes, bool then_wait = true) {
  KeyDecoder d;
  std::vector<KeyEvent> out;
  d.Feed(bytes, 1000, out);
  // Exactly at the time-out, what is still held back is settled: a lone ESC becomes 27, ESC [
  // becomes Alt-[ (0:26), and a longer stump such as ESC [ 1;5 is thrown away.
  if (then_wait) d.Tick(1000 + KeyDecoder::kEscTimeoutMs, out);
  return Render(out);
}

// Terminal and Key merely label a failure. Bytes is a std::string rather than a pointer so that
// Ctrl-@ can be held as one NUL byte.
struct Case {
  const char* Terminal;
  const char* Key;
  std::string Bytes;
  const char* Expect;
};

TEST(KeyDecoder, RealTerminalSequences) {
  // In xterm's sequences the second parameter carries the modifiers: 2 is Shift, 3 Alt and 5 Ctrl,
  // so 1;5P is Ctrl-F1. X10 mouse reports add 32 to each value: space, ! and " are button 0,
  // column 1, row 2. Within the button value 32 marks motion, so @ (64 - 32 = 32) is button 0
  // moving and SGR 35 is button 3 moving, while 64 marks the wheel.
  const Case cases[] = {
      // xterm (and GNOME/KDE terminals), normal cursor mode
      {"xterm", "Up", "\x1b[A", "0:72"},
      {"xterm", "Down", "\x1b[B", "0:80"},
      {"xterm", "Right", "\x1b[C", "0:77"},
      {"xterm", "Left", "\x1b[D", "0:75"},
      {"xterm", "Home", "\x1b[H", "0:71"},
      {"xterm", "End", "\x1b[F", "0:79"},
      {"xterm", "Ins", "\x1b[2~", "0:82"},
      {"xterm", "Del", "\x1b[3~", "0:83"},
      {"xterm", "PgUp", "\x1b[5~", "0:73"},
      {"xterm", "PgDn", "\x1b[6~", "0:81"},
      {"xterm", "F1", "\x1bOP", "0:59"},
      {"xterm", "F4", "\x1bOS", "0:62"},
      {"xterm", "F5", "\x1b[15~", "0:63"},
      {"xterm", "F10", "\x1b[21~", "0:68"},
      {"xterm", "Ctrl-F1", "\x1b[1;5P", "0:94"},
      {"xterm", "Alt-F1", "\x1b[1;3P", "0:104"},
      {"xterm", "Alt-F10", "\x1b[21;3~", "0:113"},
      {"xterm", "Shift-F2", "\x1b[1;2Q", "0:85"},
      {"xterm", "Ctrl-Left", "\x1b[1;5D", "0:115"},
      {"xterm", "Ctrl-Right", "\x1b[1;5C", "0:116"},
      {"xterm", "Ctrl-End", "\x1b[1;5F", "0:117"},
      {"xterm", "Ctrl-PgUp", "\x1b[5;5~", "0:132"},
      {"xterm", "Ctrl-PgDn", "\x1b[6;5~", "0:118"},
      {"xterm", "Shift-Tab", "\x1b[Z", "0:15"},
      {"xterm", "Alt-S", "\x1bs", "0:31"},
      {"xterm", "Alt-D",
       "\x1b"
       "d",
       "0:32"},
      {"xterm", "Alt-H", "\x1bh", "0:35"},
      {"xterm", "Alt-L", "\x1bl", "0:38"},
      {"xterm", "Alt-X", "\x1bx", "0:45"},
      {"xterm", "Alt-Shift-X", "\x1bX", "0:45"},
      {"xterm", "Alt-=", "\x1b=", "0:131"},
      {"xterm", "Alt-]", "\x1b]", "0:27"},
      {"xterm", "Alt-1",
       "\x1b"
       "1",
       "0:120"},
      {"xterm", "Enter", "\r", "13"},
      {"xterm", "Backspace", "\x7f", "8"},
      {"xterm", "Ctrl-H", "\x08", "8"},
      {"xterm", "Tab", "\t", "9"},
      {"xterm", "Ctrl-@", std::string(1, '\0'), "0:3"},
      {"xterm", "Esc", "\x1b", "27"},
      {"xterm", "Esc Esc", "\x1b\x1b", "27 27"},
      {"xterm", "Esc then Up", "\x1b\x1b[A", "27 0:72"},
      // application cursor mode (smkx), keypad Enter
      {"xterm app", "Up", "\x1bOA", "0:72"},
      {"xterm app", "Home", "\x1bOH", "0:71"},
      {"xterm app", "keypad Enter", "\x1bOM", "13"},
      {"xterm app", "keypad 7", "\x1bOw", "55"},
      {"xterm app", "keypad =", "\x1bOX", "61"},
      // tmux and screen (TERM=screen / tmux-256color)
      {"tmux", "Home", "\x1b[1~", "0:71"},
      {"tmux", "End", "\x1b[4~", "0:79"},
      {"tmux", "Ctrl-Left", "\x1b[1;5D", "0:115"},
      {"screen", "Alt-F1 (old xterm)", "\x1bO3P", "0:104"},
      // Linux console
      {"linux", "F1", "\x1b[[A", "0:59"},
      {"linux", "F5", "\x1b[[E", "0:63"},
      {"linux", "F6", "\x1b[17~", "0:64"},
      {"linux", "Shift-F3", "\x1b[25~", "0:86"},
      {"linux", "Shift-F10", "\x1b[34~", "0:93"},
      // rxvt
      {"rxvt", "Home", "\x1b[7~", "0:71"},
      {"rxvt", "End", "\x1b[8~", "0:79"},
      {"rxvt", "Ctrl-Left", "\x1bOd", "0:115"},
      {"rxvt", "Ctrl-PgDn", "\x1b[6^", "0:118"},
      {"rxvt", "Ctrl-Shift-PgUp", "\x1b[5@", "0:132"},
      {"rxvt", "Shift-Right", "\x1b[c", "0:77"},
      {"rxvt", "Shift-Del then a", "\x1b[3$a", "0:83 97"},
      {"rxvt", "Shift-F3", "\x1b[13$", "0:86"},
      // UTF-8 letters become code page 860 bytes; others are dropped
      {"utf-8", "ç", "\xc3\xa7", "135"},
      {"utf-8", "ã then a",
       "\xc3\xa3"
       "a",
       "132 97"},
      {"utf-8", "Ê", "\xc3\x8a", "137"},
      {"utf-8", "Alt-ç: the letter", "\x1b\xc3\xa7", "135"},
      {"utf-8", "€ (not in the code page)", "\xe2\x82\xac", ""},
      {"utf-8", "stray continuation byte",
       "\x80"
       "a",
       "97"},
      // mouse (SGR and X10 reports)
      {"xterm", "left press", "\x1b[<0;5;6M", "m0d5,6"},
      {"xterm", "left release", "\x1b[<0;5;6m", "m0u5,6"},
      {"xterm", "motion", "\x1b[<35;7;8M", "m3v7,8"},
      {"xterm", "wheel (ignored)", "\x1b[<64;7;8M", ""},
      {"xterm", "release after motion", "\x1b[<32;3;4m", "m0u3,4"},
      {"xterm", "SGR report short of a field", "\x1b[<0;5Mb", "98"},
      {"xterm", "X10 press", "\x1b[M !\"", "m0d1,2"},
      {"xterm", "X10 release", "\x1b[M#!\"", "m3u1,2"},
      {"xterm", "X10 motion", "\x1b[M@!\"", "m0v1,2"},
      {"xterm", "X10 wheel (ignored)", "\x1b[M`!\"a", "97"},
      {"xterm", "X10 report cut short", "\x1b[M !", ""},
      // noise: answers and unknown sequences are dropped, the keys around them kept
      {"xterm", "focus-in then a",
       "\x1b[I"
       "a",
       "97"},
      {"xterm", "private report",
       "\x1b[?1;2c"
       "b",
       "98"},
      {"xterm", "broken CSI", "\x1b[1;\x01", "1"},
      {"xterm", "CSI with an intermediate", "\x1b[1 qa", "97"},
      {"xterm", "unknown tilde number", "\x1b[99~a", "97"},
      {"xterm", "CSI cut short", "\x1b[1;5", ""},
      {"xterm", "unknown SS3 final", "\x1bOza", "97"},
      {"xterm", "SS3 cut short", "\x1bO3", ""},
      {"linux", "F-key cut short", "\x1b[[", ""},
      {"linux", "unknown F-key letter", "\x1b[[Fa", "97"},
      // a lone ESC [ or ESC O with nothing after it is the Alt key with [ or O
      {"xterm", "Alt-[", "\x1b[", "0:26"},
      {"xterm", "Alt-O", "\x1bO", "0:24"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.Bytes), c.Expect) << c.Terminal << " " << c.Key;
}

TEST(KeyDecoder, SequenceSplitAcrossReadsWaitsForTheRest) {
  const std::string seqs[] = {"\x1b[1;5D", "\x1b[<0;12;7M", "\xc3\xa7", "\x1b[[A"};
  for (const auto& s : seqs) {
    // Tries each cut inside the sequence; both parts are non-empty, and a new decoder keeps one
    // cut from affecting the next.
    for (std::size_t cut = 1; cut < s.size(); ++cut) {
      KeyDecoder d;
      std::vector<KeyEvent> out;
      d.Feed(s.substr(0, cut), 0, out);
      EXPECT_TRUE(out.empty()) << "cut " << cut;
      // One millisecond before the time-out nothing may leak out, not even the ESC as a key.
      d.Tick(KeyDecoder::kEscTimeoutMs - 1, out);
      EXPECT_TRUE(out.empty()) << "cut " << cut;
      d.Feed(s.substr(cut), 10, out);
      // One event means the halves were joined; an ESC taken for a key, or digits taken for
      // typing, would add more.
      ASSERT_EQ(out.size(), 1u) << "cut " << cut;
    }
  }
}

TEST(KeyDecoder, LoneEscIsDeliveredOnlyAfterThePause) {
  KeyDecoder d;
  std::vector<KeyEvent> out;
  d.Feed("\x1b", 100, out);
  EXPECT_EQ(d.MsUntilDue(100), KeyDecoder::kEscTimeoutMs);
  d.Tick(100 + KeyDecoder::kEscTimeoutMs - 1, out);
  EXPECT_TRUE(out.empty());
  d.Tick(100 + KeyDecoder::kEscTimeoutMs, out);
  EXPECT_EQ(Render(out), "27");
  // -1 means that nothing is held back, so there is no time-out to wait for.
  EXPECT_EQ(d.MsUntilDue(200), -1);
}

TEST(KeyDecoder, TerminfoStringsTakePrecedence) {
  KeyDecoder d;
  // The arguments after the bytes are the character and the scan code, so 0 and 99 render as 0:99.
  d.AddSequence("\x1b[11~", 0, 99);  // an odd terminal's string for some key
  d.AddSequence("\x1b[Xy", 0, 60);   // a string the structural parse cannot read
  std::vector<KeyEvent> out;
  d.Feed("\x1b[11~\x1b[Xy", 0, out);
  EXPECT_EQ(Render(out), "0:99 0:60");
  // A proper prefix of a string waits for the rest instead of being read as a sequence.
  out.clear();
  d.Feed("\x1b[X", 10, out);
  EXPECT_TRUE(out.empty());
  d.Feed("y", 11, out);
  EXPECT_EQ(Render(out), "0:60");
}

TEST(KeyDecoder, FloodOfGarbageNeverGrowsOrCrashes) {
  KeyDecoder d;
  std::vector<KeyEvent> out;
  std::string junk = "\x1b[";
  junk += std::string(5000, '1');
  d.Feed(junk, 0, out);
  // Were the decoder still collecting parameters, q would be swallowed as the sequence's final
  // letter, as in the "CSI with an intermediate" case. Getting 113, its own code, and nothing else
  // shows that the flood was given up and none of its digits came out as keys.
  d.Feed("q", 1, out);
  d.Tick(100, out);
  EXPECT_EQ(Render(out), "113");
}

}  // namespace
