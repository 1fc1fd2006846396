/*
 * Checks the setup record in two layers: its 217-byte encoding, and the functions that load and
 * save it as a file. The layout tests compare encoded bytes at fixed offsets and decode damaged
 * input without touching a disk. The file tests work through the shared MainSetup record, which
 * the save functions write out and LoadSetup fills. Their fixture resets that record and turns
 * reported I/O errors into exceptions, so a test can tell an error from a returned code.
 */
#include "session/setup_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

using namespace std::string_literals;

#include "session/io_error.h"
#include "support/temp_dir.h"

using session::SetupBytes;
using session::SetupRecord;

namespace {

// A record as the first run leaves it after finding a 2400 modem on COM2.
SetupRecord Detected2400OnCom2() {
  SetupRecord r;
  session::SetDefaults(r);
  r.PortNumber = 2;
  r.PortSpeed = 2400;
  r.ModemModel = 2400;
  r.PortIrq = 3;
  r.FlowControl = 1;
  r.UserName = "Ana";
  return r;
}

// The range from at to at + n must lie inside the record, as nothing here checks it.
std::string Bytes(const SetupBytes& b, std::size_t at, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

struct IoErrorThrown : std::runtime_error {
  int Code;
  explicit IoErrorThrown(int c) : std::runtime_error("io error"), Code(c) {}
};

class SetupFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Throwing leaves the load or save at the point of the report and carries the code to the
    // test's catch block.
    session::SetIoErrorHandler([](int code, std::string_view) { throw IoErrorThrown(code); });
    // The record is global, so values from an earlier test would otherwise leak into this one.
    session::MainSetup() = SetupRecord{};
  }
  void TearDown() override {
    // The file is closed and the throwing handler removed before dir_ is destroyed, which happens
    // only after TearDown.
    session::CloseSetupFile();
    session::SetIoErrorHandler(nullptr);
  }
  support::TempDir dir_;
};

}  // namespace

TEST(SetupLayout, FieldsSitAtTheirOffsetsLittleEndian) {
  SetupRecord r = Detected2400OnCom2();
  r.PortSpeed = 115200;
  r.DownloadPath = "C:\\DOWN";
  r.UploadPath = "C:\\UP\\";
  r.AutoLogin = 1;
  r.LongDistance = 1;
  r.Reserved = {9, 8, 7, 6};
  SetupBytes b = session::EncodeSetup(r);
  ASSERT_EQ(b.size(), 217u);
  EXPECT_EQ(Bytes(b, 0, 2), std::string("\x02\x00", 2));
  // 115200 is 1C200h, stored low byte first as 00 C2 01 00. In the same way 2400 is 960h, giving
  // 60 09 00 00.
  EXPECT_EQ(Bytes(b, 2, 4), std::string("\x00\xC2\x01\x00", 4));  // 115200
  EXPECT_EQ(Bytes(b, 6, 4), std::string("\x60\x09\x00\x00", 4));  // 2400
  EXPECT_EQ(Bytes(b, 10, 2), std::string("\x03\x00", 2));
  // A text is a length byte followed by a field of fixed capacity. The name starts at 12 and holds
  // 30 characters, so it ends at 42 and the dial time follows at 43.
  EXPECT_EQ(Bytes(b, 12, 4),
            "\x03"
            "Ana");
  EXPECT_EQ(b[43], 35);
  EXPECT_EQ(Bytes(b, 44, 6),
            "\x05"
            "AT DP");
  EXPECT_EQ(Bytes(b, 75, 7),
            "\x06"
            "AT ZE0");
  EXPECT_EQ(b[106], 1);
  EXPECT_EQ(Bytes(b, 107, 8),
            "\x07"
            "C:\\DOWN");
  EXPECT_EQ(Bytes(b, 158, 7),
            "\x06"
            "C:\\UP\\");
  EXPECT_EQ(Bytes(b, 209, 8), std::string("\x01\x01\x01\x01\x09\x08\x07\x06", 8));
  EXPECT_EQ(session::EncodeSetup(session::DecodeSetup(b)), b);
}

TEST(SetupLayout, ShorterTextKeepsOldCharactersAfterIt) {
  SetupRecord r;
  r.UserName = "Fernanda";
  // Assigning overwrites three characters and the length only. Fernanda becomes Anananda in the
  // field, but the length of 3 makes it read as Ana.
  r.UserName = "Ana";
  SetupBytes b = session::EncodeSetup(r);
  EXPECT_EQ(Bytes(b, 12, 10),
            "\x03"
            "Anananda\0"s);
  EXPECT_EQ(session::DecodeSetup(b).UserName.view(), "Ana");
}

TEST(SetupLayout, LengthAboveCapacityReadsAsCapacity) {
  SetupBytes b{};
  for (auto& c : b) c = 'x';
  b[12] = 255;   // UserName, capacity 30
  // A length of 200 would run far past byte 216, the end of the record. Limited to 50 the text
  // ends at 208, and encoding writes the corrected length back.
  b[158] = 200;  // UploadPath, capacity 50, the last text of the record
  SetupRecord r = session::DecodeSetup(b);
  EXPECT_EQ(r.UserName.view(), std::string(30, 'x'));
  EXPECT_EQ(r.UploadPath.view(), std::string(50, 'x'));
  EXPECT_EQ(session::EncodeSetup(r)[158], 50);
}

TEST(SetupLayout, DefaultsTouchOnlyTheirFields) {
  SetupRecord r;
  r.PortNumber = 3;
  r.FlowControl = 2;
  r.DownloadPath = "D:\\X";
  r.UploadPath = "D:\\U\\";
  r.LongDistance = 1;
  // The download path is emptied, but the upload path, port, flow control and long distance
  // setting keep what the user had.
  session::SetDefaults(r);
  EXPECT_EQ(r.DialTime, 35);
  EXPECT_EQ(r.DialPrefix, "AT DP");
  EXPECT_EQ(r.InitString, "AT ZE0");
  EXPECT_EQ(r.AutoLogin, 0);
  EXPECT_TRUE(r.DownloadPath.empty());
  EXPECT_EQ(r.CrashRecovery, 1);
  EXPECT_EQ(r.RenameQwk, 1);
  EXPECT_EQ(r.PortNumber, 3);
  EXPECT_EQ(r.FlowControl, 2);
  EXPECT_EQ(r.UploadPath, "D:\\U\\");
  EXPECT_EQ(r.LongDistance, 1);
}

TEST_F(SetupFile, FirstRunSaveWrites217BytesThatLoadBack) {
  session::MainSetup() = Detected2400OnCom2();
  session::SaveSetupFirstRun();
  std::string disk = dir_.Read("setup.cin");
  ASSERT_EQ(disk.size(), 217u);
  // Cleared so that the comparison can succeed only with values read from the disk.
  session::MainSetup() = SetupRecord{};
  ASSERT_EQ(session::LoadSetup(), 0);
  EXPECT_EQ(session::EncodeSetup(session::MainSetup()), session::EncodeSetup(Detected2400OnCom2()));
}

TEST_F(SetupFile, SavesRewriteRecordZeroOfAnyCaseName) {
  // The existing file is found despite its upper case name. 217 bytes are replaced and the four of
  // the tail stay, which gives 221.
  dir_.Write("SETUP.CIN", std::string(217, '\0') + "tail");
  session::MainSetup() = Detected2400OnCom2();
  session::SaveSetup();
  std::string disk = dir_.Read("SETUP.CIN");
  EXPECT_EQ(disk.size(), 221u);  // one record; nothing else of the file is touched
  EXPECT_EQ(disk.substr(0, 217), Bytes(session::EncodeSetup(Detected2400OnCom2()), 0, 217));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "setup.cin"));
}

TEST_F(SetupFile, MissingFileMeansFirstRunButSaveSetupReportsIt) {
  // LoadSetup returns 2 for a missing file without calling the error handler, while SaveSetup
  // expects the file to exist and reports the same code.
  EXPECT_EQ(session::LoadSetup(), 2);
  try {
    session::SaveSetup();
    FAIL() << "SaveSetup of a missing file must report";
  } catch (const IoErrorThrown& e) {
    EXPECT_EQ(e.Code, 2);
  }
  session::MainSetup() = Detected2400OnCom2();
  session::SaveSetupModemMenu();  // creates it
  EXPECT_EQ(dir_.Read("setup.cin").size(), 217u);
}

TEST_F(SetupFile, ShortOrUnopenableFileIsAnIoErrorNotAFirstRun) {
  struct Case {
    const char* What;
    int Expected;
  } cases[] = {{"short", 100}, {"directory", 5}};
  for (const auto& c : cases) {
    // Clears what the previous round left, since the directory case cannot be created over a file.
    std::filesystem::remove_all(dir_.path() / "setup.cin");
    if (std::string(c.What) == "short")
      dir_.Write("setup.cin", std::string(216, '\0'));
    else
      std::filesystem::create_directory(dir_.path() / "setup.cin");
    // A marker value: a load that fails must leave the current record as it was, even when 216 of
    // the 217 bytes could be read.
    session::MainSetup().PortNumber = 4;
    try {
      session::LoadSetup();
      ADD_FAILURE() << c.What << ": no report";
    } catch (const IoErrorThrown& e) {
      EXPECT_EQ(e.Code, c.Expected) << c.What;
    }
    EXPECT_EQ(session::MainSetup().PortNumber, 4) << c.What;
  }
}
