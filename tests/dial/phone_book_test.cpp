/*
 * Checks how the phone book travels between memory and its disk file, and how its slots shift as
 * entries come and go. The file tests load the book in a scratch directory, change it through
 * Book(), save it, and then look at the reloaded slots or the raw bytes. The file is 1291 bytes:
 * one count byte and 15 slots of 86 bytes. In memory two fixed lines follow the last entry, so a
 * full book reaches slot 17. Book() hands out one shared object, so a test that needs a blank one
 * has to reset it.
 */
#include "dial/phone_book.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;
using dial::Book;

namespace {

// Each test runs in a fresh current directory, where the program keeps vorlbook.fon.
class PhoneBookFile : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("vorl_book_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A directory left behind by an interrupted run would hand the test an old book.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The book is closed and the directory left before the removal, since some platforms refuse to
    // delete what is still in use.
    dial::ClosePhoneBook();
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  std::vector<unsigned char> FileBytes() {
    std::ifstream in(dir_ / "vorlbook.fon", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Opening for output truncates, so nothing of an earlier file remains behind the new bytes.
  void WriteFile(const std::vector<unsigned char>& bytes) {
    std::ofstream out(dir_ / "vorlbook.fon", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  fs::path old_, dir_;
};

constexpr std::size_t kEntry = 86;
// Slots count from 1 and follow the count byte: slot 1 starts at byte 1, slot 3 at 1 + 2 * 86 =
// 173.
constexpr std::size_t SlotOffset(int slot) { return 1 + static_cast<std::size_t>(slot - 1) * kEntry; }

TEST_F(PhoneBookFile, ANewInstallationHoldsTheHomeEntryAndTheFixedLines) {
  dial::LoadPhoneBook(false);
  auto& b = Book();
  EXPECT_EQ(b.EntryCount, 1);
  EXPECT_EQ(b.Slot(1).EntryName.view(), "Quiriba BBS");
  EXPECT_EQ(b.Slot(1).EntryDescription.view(), "A melhor BBS de SP");
  EXPECT_EQ(b.Slot(1).EntryNumber.view(), dial::kHomeNumberLocal);
  EXPECT_EQ(b.Slot(1).EntryPassword.view(), dial::kPlaceholderPassword);
  EXPECT_EQ(b.Slot(2).EntryName.view(), "Terminal");
  EXPECT_EQ(b.Slot(3).EntryName.view(), "Menu Principal");

  auto bytes = FileBytes();
  ASSERT_EQ(bytes.size(), 1291u);
  EXPECT_EQ(bytes[0], 1);
  // The home entry checked above exists in memory only; the new file has nothing but its count.
  for (std::size_t i = 1; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
  auto perms = fs::status(dir_ / "vorlbook.fon").permissions();
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST_F(PhoneBookFile, SavedEntriesComeBackAndTheHomeTextsAreBuiltIn) {
  dial::LoadPhoneBook(false);
  auto& b = Book();
  // The new slot goes in before the fixed lines, which move from slots 2 and 3 to 3 and 4.
  ASSERT_TRUE(b.AddSlot());
  b.Slot(2).EntryName.assign("Outra BBS");
  b.Slot(2).EntryNumber.assign("5551234");
  b.Slot(2).EntryPassword.assign("segredo");
  b.Slot(1).EntryName.assign("Renamed");
  b.Slot(1).EntryPassword.assign("minha");
  dial::SavePhoneBook();
  dial::ClosePhoneBook();

  // b refers to the shared book, so this wipes memory: whatever shows up after the load comes from
  // the file or the built-in texts.
  b = dial::PhoneBook{};
  dial::LoadPhoneBook(true);
  EXPECT_EQ(b.EntryCount, 2);
  EXPECT_EQ(b.Slot(1).EntryName.view(), "Quiriba BBS");
  EXPECT_EQ(b.Slot(1).EntryNumber.view(), dial::kHomeNumberLongDistance);
  EXPECT_EQ(b.Slot(1).EntryPassword.view(), "minha");
  EXPECT_EQ(b.Slot(2).EntryName.view(), "Outra BBS");
  EXPECT_EQ(b.Slot(2).EntryPassword.view(), "segredo");
  EXPECT_EQ(b.Slot(3).EntryName.view(), "Terminal");
  EXPECT_EQ(b.Slot(4).EntryName.view(), "Menu Principal");
  // The file holds the fixed lines after the entries, as they were in memory.
  auto bytes = FileBytes();
  ASSERT_EQ(bytes.size(), 1291u);
  // A text is stored as a length byte followed by its characters, here 8 and "Terminal".
  EXPECT_EQ(bytes[SlotOffset(3)], 8);
  EXPECT_EQ(std::string(bytes.begin() + SlotOffset(3) + 1, bytes.begin() + SlotOffset(3) + 9), "Terminal");
}

TEST_F(PhoneBookFile, NothingOfALongerOldPasswordLingers) {
  dial::LoadPhoneBook(false);
  Book().Slot(1).EntryPassword.assign("doze12345678");
  dial::SavePhoneBook();
  Book().Slot(1).EntryPassword.assign("ab");
  dial::SavePhoneBook();
  auto bytes = FileBytes();
  // The password takes the last 13 bytes of a slot, a length byte and 12 characters: 73 + 13 = 86.
  // After "ab" the other ten must be zero, or the old password's tail would stay readable on disk.
  std::size_t pw = SlotOffset(1) + 73;
  EXPECT_EQ(bytes[pw], 2);
  EXPECT_EQ(bytes[pw + 1], 'a');
  EXPECT_EQ(bytes[pw + 2], 'b');
  for (std::size_t i = pw + 3; i < pw + 13; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST_F(PhoneBookFile, ADamagedFileStaysInsideItsSlots) {
  // The count is held between 1 and 15, so 0 is raised and 16 or 255 lowered.
  struct {
    int CountByte;
    int ExpectedCount;
  } cases[] = {{0, 1}, {15, 15}, {16, 15}, {255, 15}};
  for (auto c : cases) {
    SCOPED_TRACE(c.CountByte);
    dial::ClosePhoneBook();
    std::vector<unsigned char> bytes(1291, 0xFF);  // every length byte says 255
    bytes[0] = static_cast<unsigned char>(c.CountByte);
    WriteFile(bytes);
    dial::LoadPhoneBook(false);
    auto& b = Book();
    EXPECT_EQ(b.EntryCount, c.ExpectedCount);
    // Slot 4 comes from the file even with a count of 1, when the fixed lines take slots 2 and 3.
    // Its length bytes of 255 are cut to the capacities, 25 and 12.
    EXPECT_EQ(b.Slot(4).EntryName.view().size(), 25u);
    EXPECT_EQ(b.Slot(4).EntryPassword.view().size(), 12u);
    EXPECT_EQ(b.Slot(b.EntryCount + 2).EntryName.view(), "Menu Principal");
    dial::SavePhoneBook();
    auto saved = FileBytes();
    ASSERT_EQ(saved.size(), 1291u);
    EXPECT_EQ(saved[SlotOffset(4)], 25);  // lengths written back within capacity
  }
}

TEST_F(PhoneBookFile, AShortFileIsAnInputOutputError) {
  WriteFile(std::vector<unsigned char>(100, 1));
  // The load runs in a child process, so its exit does not end the test run.
  EXPECT_EXIT(dial::LoadPhoneBook(false), ::testing::ExitedWithCode(100), "Runtime error 100");
}

TEST(PhoneBookSlots, DeleteMovesTheRestUpAndAddStopsAtFifteen) {
  dial::PhoneBook b;
  b.EntryCount = 1;
  b.PrepareFixedSlots(false);
  for (int i = 2; i <= 5; ++i) {
    ASSERT_TRUE(b.AddSlot());
    b.Slot(i).EntryName.assign(std::string("BBS ") + char('0' + i));
  }
  b.DeleteSlot(3);
  ASSERT_EQ(b.EntryCount, 4);
  std::vector<std::string> names;
  for (int i = 1; i <= b.EntryCount + 2; ++i) names.push_back(b.Slot(i).EntryName.str());
  EXPECT_EQ(names, (std::vector<std::string>{"Quiriba BBS", "BBS 2", "BBS 4", "BBS 5", "Terminal", "Menu Principal"}));

  b.DeleteSlot(1);  // the home entry and the fixed lines are never deleted
  // With four entries slot 5 is "Terminal", the first fixed line.
  b.DeleteSlot(5);
  EXPECT_EQ(b.EntryCount, 4);

  while (b.EntryCount < 14) ASSERT_TRUE(b.AddSlot());
  EXPECT_TRUE(b.AddSlot());
  EXPECT_EQ(b.EntryCount, 15);
  EXPECT_FALSE(b.AddSlot());
  // A full book keeps its fixed lines in slots 16 and 17, past the 15 that the file has room for.
  EXPECT_EQ(b.Slot(16).EntryName.view(), "Terminal");
  EXPECT_EQ(b.Slot(17).EntryName.view(), "Menu Principal");
}

}  // namespace
