/*
 * Checks that a typed network address is swapped for a short telephone number, while the address
 * itself is kept as a line in vorlink.ini. The fixture loads and installs settings from a real
 * file, so a result can be checked in the returned text, in the file and in the installed
 * settings. StoreNumber adds, changes or drops the line depending on the earlier number passed to
 * it, and ForgetNumber removes it.
 */
#include "dial/address_entry.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "dial/phone_book.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/ioport.h"

namespace io = platform::io;

namespace {

// In a scratch directory of its own, with a settings file the user wrote.
class AddressEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::mkdtemp(dir_), nullptr);
    ASSERT_EQ(::getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
    // From here the bare name vorlink.ini means the scratch copy, so this must come before the
    // file is written and loaded.
    ASSERT_EQ(::chdir(dir_), 0);
    std::ofstream("vorlink.ini") << "com1 = modem\nnumber 5550100 = mine.example.org   # the user's own\n";
    io::PlatformSettings s = io::DefaultSettings();
    std::string error;
    ASSERT_TRUE(io::LoadSettingsFile("vorlink.ini", s, error)) << error;
    ASSERT_TRUE(io::Install(s, error)) << error;
    dial::Book() = dial::PhoneBook{};
    dial::Book().PrepareFixedSlots(false);
  }
  void TearDown() override {
    io::Shutdown();
    // Removed while the scratch directory is still current, since the name is relative; rmdir
    // needs the directory empty.
    std::remove("vorlink.ini");
    ASSERT_EQ(::chdir(old_cwd_), 0);
    ::rmdir(dir_);
  }
  static std::string File() {
    std::ostringstream all;
    all << std::ifstream("vorlink.ini").rdbuf();
    return all.str();
  }
  // What a fresh start reads from the file.
  static io::PlatformSettings Reloaded() {
    // Starting from the defaults keeps the installed settings out, so what is found here came from
    // the file.
    io::PlatformSettings s = io::DefaultSettings();
    std::string error;
    EXPECT_TRUE(io::LoadSettingsFile("vorlink.ini", s, error)) << error;
    return s;
  }

  // mkdtemp replaces the X's in place, so this must be a writable array; afterwards it holds the
  // real path.
  char dir_[32] = "/tmp/vorl_bookXXXXXX";
  char old_cwd_[4096];
};

TEST_F(AddressEntryTest, LongAddressesGetUniqueShortNumbersThatLastAndGo) {
  dial::Book().AddSlot();
  const std::string first = dial::StoreNumber("ssh://guest@bbs.example.org:2222", "", "Minha BBS", 2);
  EXPECT_EQ(first, "555-0101");  // 0100 is the user's
  dial::Book().Slot(2).EntryNumber.assign(first);
  dial::Book().AddSlot();
  const std::string second = dial::StoreNumber("telnet.example.com:2323", "", "Outra", 3);
  EXPECT_EQ(second, "555-0102");
  dial::Book().Slot(3).EntryNumber.assign(second);
  EXPECT_NE(File().find("number 5550101 = bbs.example.org:2222 ssh guest   # directory: Minha BBS\n"),
            std::string::npos)
      << File();
  EXPECT_NE(File().find("# the user's own"), std::string::npos) << "the user's lines stay";
  io::PlatformSettings s = Reloaded();
  ASSERT_EQ(s.Numbers.count("5550101"), 1u);
  EXPECT_EQ(s.Numbers["5550101"].Link, io::Link::kSsh);
  // The second address was typed without a scheme, so its link type is left to detection.
  EXPECT_EQ(s.Numbers["5550102"].Link, io::Link::kDetect);
  EXPECT_EQ(dial::NumberForForm(first), "ssh://guest@bbs.example.org:2222");
  EXPECT_EQ(dial::NumberForForm("555-0100"), "555-0100") << "not one of the form's";

  // Edited: the same number, the new address; then a telephone number, and the line goes.
  EXPECT_EQ(dial::StoreNumber("ssh://sysop@bbs.example.org:2222", first, "Minha BBS", 2), first);
  EXPECT_EQ(Reloaded().Numbers["5550101"].User, "sysop");
  EXPECT_EQ(dial::StoreNumber("011 2751234", first, "Minha BBS", 2), "011 2751234");
  EXPECT_EQ(Reloaded().Numbers.count("5550101"), 0u);
  EXPECT_EQ(io::CurrentSettings().Numbers.count("5550101"), 0u);

  // Short addresses and anything that is not an address are kept as typed.
  EXPECT_EQ(dial::StoreNumber("bbs.org:2323", "", "Curta", 4), "bbs.org:2323");
  // Fifteen characters are kept: "not an address" is 14 and the space after it is the 15th.
  EXPECT_EQ(dial::StoreNumber("not an address at all!", "", "X", 4), "not an address ");

  dial::ForgetNumber(second);
  EXPECT_EQ(File().find("5550102"), std::string::npos) << File();
}

}  // namespace
