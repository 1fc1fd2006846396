// vorlink.ini: what a good file sets, and a clear message naming a bad line.
#include "platform/line/io_settings.h"

#include <gtest/gtest.h>

#include "platform/pc/com_ports.h"
#include "platform/pc/ioport.h"

namespace io = platform::io;

// A missing file is no error: loading returns true, and the settings keep what DefaultSettings put
// there, a modem on the first port and nothing on the other three.
TEST(PlatformSettings, DefaultsWithoutAFile) {
  io::PlatformSettings s = io::DefaultSettings();
  std::string error;
  ASSERT_TRUE(io::LoadSettingsFile("/nonexistent/vorlink.ini", s, error)) << error;
  EXPECT_EQ(s.Com[0].Kind, "modem");
  for (int i = 1; i < 4; ++i) EXPECT_EQ(s.Com[static_cast<std::size_t>(i)].Kind, "none");
  EXPECT_FALSE(s.Pacing);
  EXPECT_TRUE(s.Numbers.empty());
}

TEST(PlatformSettings, EverySettingOfAGoodFile) {
  const char* text =
      "# ports\n"
      "com1 = none\n"
      "COM2 = device /dev/ttyUSB0\n"
      "com2.uart = 16450\n"
      "com3 = exec sz -e 'my file'\n"
      "com3.address = 3220h\n"
      "com3.irq = 10\n"
      "com4 = tcp 127.0.0.1:5000   # the null modem\n"
      "com4.address = 0x2e0\n"
      "  ; comment after blanks\n"
      "\n"
      "pacing = on\n"
      "cd = /dev/sr0\n"
      "number 555-1234 = bbs.example.net:2323 raw\n"
      "number 0800 = 10.0.0.1\n"
      "number 5550100 = bbs.example.org:22 SSH guest\n"
      "number 5550101 = [::1]:2323\n"
      "number 5550102 = bbs.example.org ssh\n"
      "ssh.options = -F 'my config' -o \"BatchMode yes\"\n";
  // Parsing writes over a settings object that already holds the defaults, so a name the text
  // leaves out keeps its default value.
  io::PlatformSettings s = io::DefaultSettings();
  std::string error;
  ASSERT_TRUE(io::ParseSettings(text, s, error)) << error;
  EXPECT_EQ(s.Com[0].Kind, "none");
  EXPECT_EQ(s.Com[1].Kind, "device");
  EXPECT_EQ(s.Com[1].Args, "/dev/ttyUSB0");
  EXPECT_EQ(s.Com[1].Uart, io::UartVariant::k16450);
  EXPECT_EQ(s.Com[2].Args, "sz -e 'my file'");
  // An address is hexadecimal in either spelling: 3220h with the suffix here, 0x2e0 with the
  // prefix for the fourth port.
  EXPECT_EQ(s.Com[2].Base, 0x3220);
  EXPECT_EQ(s.Com[2].Irq, 10);
  EXPECT_EQ(s.Com[3].Kind, "tcp");
  // The blanks and the # comment after the value are cut off, so neither ends up in the arguments.
  EXPECT_EQ(s.Com[3].Args, "127.0.0.1:5000");
  EXPECT_EQ(s.Com[3].Base, 0x2E0);
  EXPECT_TRUE(s.Pacing);
  EXPECT_EQ(s.CdDevice, "/dev/sr0");
  // The key holds the digits alone, so 555-1234 is stored as 5551234. The count comes first
  // because operator[] on a map inserts an empty entry for a key it lacks.
  ASSERT_EQ(s.Numbers.count("5551234"), 1u);
  EXPECT_EQ(s.Numbers["5551234"].Host, "bbs.example.net");
  EXPECT_EQ(s.Numbers["5551234"].Port, 2323);
  EXPECT_EQ(s.Numbers["5551234"].Link, io::Link::kRaw);
  // With neither port nor kind given, the number gets port 23 and telnet.
  EXPECT_EQ(s.Numbers["0800"].Port, 23);
  EXPECT_EQ(s.Numbers["0800"].Link, io::Link::kTelnet);
  EXPECT_EQ(s.Numbers["5550100"].Link, io::Link::kSsh);
  EXPECT_EQ(s.Numbers["5550100"].User, "guest");
  EXPECT_EQ(s.Numbers["5550100"].Port, 22);
  // The brackets keep the colons of an IPv6 address apart from the one before the port, and are
  // not part of the stored host.
  EXPECT_EQ(s.Numbers["5550101"].Host, "::1");
  EXPECT_EQ(s.Numbers["5550101"].Link, io::Link::kDetect);  // no kind, not port 23
  EXPECT_EQ(s.Numbers["5550102"].Port, 0);                  // ssh picks the port
  // Quotes of either kind hold a word with blanks together and are then dropped: four words, not
  // six.
  EXPECT_EQ(s.SshOptions, (std::vector<std::string>{"-F", "my config", "-o", "BatchMode yes"}));
  // Dialing drops the command letters, the blank and the hyphen, which yields the same key the
  // number line was stored under.
  EXPECT_EQ(io::DialDigits("ATDT 555-1234"), "5551234");
}

TEST(PlatformSettings, MalformedLineIsNamedAndNothingChanges) {
  struct Case {
    const char* Line;
    const char* Says;
  };
  // Some cases sit at or past a limit: irq 16 is refused, and port 99999 does not fit in 16 bits
  // (65535 at most). A host or user that begins with a hyphen is refused for ssh, where it would
  // look like an option.
  for (const Case& c : {Case{"com2 device /dev/ttyS0", "expected name = value"},
                        Case{"com5 = none", "unknown setting \"com5\""},
                        Case{"com2 = serial /dev/ttyS0", "unknown line kind \"serial\""},
                        Case{"com2 = device", "device needs a path"},
                        Case{"com2 = exec", "exec needs a command"},
                        Case{"com2 = none extra", "none takes nothing"},
                        Case{"com2.uart = 16750", "unknown uart"},
                        Case{"com2.address = 3G8", "bad address"},
                        Case{"com2.irq = 16", "bad irq"},
                        Case{"pacing = maybe", "on or off"},
                        Case{"number = host", "unknown setting"},
                        Case{"number abc = host", "number without digits"},
                        Case{"number 123 = host:99999", "bad host or port"},
                        Case{"number 123 = host:23 sftp", "mode"},
                        Case{"number 123 = host raw guest", "expected host"},
                        Case{"number 123 = -oProxyCommand=x ssh", "bad host"},
                        Case{"number 123 = host ssh -lroot", "bad ssh user"},
                        Case{"ssh.options = -F 'my config", "unterminated quote"},
                        Case{"emulation = vt100", "unknown emulation \"vt100\" (vorlink or ansi-bbs)"},
                        Case{"number 123 = host telnet ansi-bbs vorlink", "expected host[:port]"}}) {
    // Fresh defaults for each case, so the Pacing check below cannot see a value left by the case
    // before.
    io::PlatformSettings s = io::DefaultSettings();
    std::string error;
    const std::string text = std::string("pacing = on\n# fine so far\n") + c.Line + "\n";
    EXPECT_FALSE(io::ParseSettings(text, s, error)) << c.Line;
    EXPECT_NE(error.find("vorlink.ini, line 3: "), std::string::npos) << error;
    EXPECT_NE(error.find(c.Says), std::string::npos) << error;
    EXPECT_NE(error.find(c.Line), std::string::npos) << "the line itself is quoted: " << error;
    EXPECT_FALSE(s.Pacing) << "a failed parse leaves the settings as they were";
  }
}

// The message goes to the user's terminal: the bad line's control bytes are shown, not sent.
TEST(PlatformSettings, AnErrorQuotesTheLineWithItsControlBytesEscaped) {
  io::PlatformSettings s = io::DefaultSettings();
  std::string error;
  // The literal is split after \xa7 because a hex escape takes every hex digit that follows, and
  // the letter a is one.
  EXPECT_FALSE(
      io::ParseSettings("com2 = f\x1b[2J\x1b]0;x\x07 \xc2\x9b\xff o\xc3\xa7"
                        "a\n",
                        s, error));
  EXPECT_EQ(error.find_first_of("\x1b\x07\xff"), std::string::npos) << error;
  // C2 9B is valid UTF-8 for U+009B, a control character that some terminals take as ESC [.
  // Looking for bytes below 20h alone would miss it.
  EXPECT_EQ(error.find("\xc2\x9b"), std::string::npos) << error;
  // The stray FF is escaped as well, while C3 A7, a printable letter in UTF-8, passes through
  // unchanged.
  EXPECT_NE(error.find("f\\x1b[2J\\x1b]0;x\\x07 \\xc2\\x9b\\xff o\xc3\xa7"
                       "a"),
            std::string::npos)
      << error;
}

// The global profile, and a number line's trailing word over it (the last line for a
// number decides, with or without the word).
TEST(PlatformSettings, EmulationGlobalAndPerNumber) {
  io::PlatformSettings s = io::DefaultSettings();
  EXPECT_EQ(s.Emulation, io::Emulation::kVorlink);
  std::string error;
  ASSERT_TRUE(
      io::ParseSettings("emulation = ANSI-BBS\n"
                        "number 1 = one.example:2323 raw vorlink\n"
                        "number 2 = two.example ansi-bbs\n"
                        "number 3 = three.example telnet\n"
                        "number 4 = four.example ansi-bbs\n"
                        "number 4 = four.example\n",
                        s, error))
      << error;
  EXPECT_EQ(s.Emulation, io::Emulation::kAnsiBbs);
  // The whole map is compared, so numbers 3 and 4 must have no entry. The second line for 4 has no
  // emulation word, and it removes the ansi-bbs set by the first.
  EXPECT_EQ(s.NumberEmulations,
            (std::map<std::string, io::Emulation>{{"1", io::Emulation::kVorlink}, {"2", io::Emulation::kAnsiBbs}}));
  EXPECT_EQ(s.Numbers["1"].Port, 2323);
  EXPECT_EQ(s.Numbers["1"].Link, io::Link::kRaw);
  EXPECT_EQ(s.Numbers["2"].Host, "two.example");
  // The emulation word may follow the host directly, and the port is still 23 as if the word were
  // absent.
  EXPECT_EQ(s.Numbers["2"].Port, 23);
  EXPECT_EQ(s.Numbers["4"].Host, "four.example");
}

TEST(PlatformSettings, InstallReportsThePortThatCannotStart) {
  io::PlatformSettings s = io::DefaultSettings();
  std::string error;
  // Parsing accepts a path that does not exist; the device is opened only in Install, which is
  // where the failure shows.
  ASSERT_TRUE(io::ParseSettings("com1 = none\ncom3 = device /nonexistent/ttyS7\n", s, error));
  EXPECT_FALSE(io::Install(s, error));
  EXPECT_NE(error.find("COM3 (device /nonexistent/ttyS7): cannot open"), std::string::npos) << error;
  // Shutdown runs although Install failed, so that no port state is carried into a later test.
  io::Shutdown();
}

// Addresses typed in the directory are written back the same way when the entry is edited.
TEST(PlatformSettings, CallAddressesReadAndWriteBack) {
  for (const char* text :
       {"bbs.example.org:2323", "bbs.example.org", "telnet://bbs.example.org:2323", "ssh://guest@bbs.example.org:2222",
        "ssh://bbs.example.org", "ssh://[::1]:22", "[2001:db8::1]:2323"}) {
    // A new target for each text keeps a user or port from one address out of the next.
    io::DialTarget t;
    ASSERT_TRUE(io::ParseCallAddress(text, t)) << text;
    EXPECT_EQ(io::FormatCallAddress(t), text);
  }
  io::DialTarget t;
  // The one address here that comes back shorter: both the scheme and the port are dropped, since
  // a bare host already means them.
  ASSERT_TRUE(io::ParseCallAddress("telnet://bbs.example.org:23", t));
  EXPECT_EQ(io::FormatCallAddress(t), "bbs.example.org");  // port 23 is telnet anyway
}
