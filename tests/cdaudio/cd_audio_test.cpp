/*
 * Checks the CD audio calls against a scripted CD-ROM extension and, at the end, against the
 * host's own device support. FakeDisc holds the scripted answers and the log, and FakeExtension
 * works on it through a reference, so a test can change an answer after Start. Start installs the
 * extension before InitCdAudio, which finds the drive and opens its driver through it. TearDown
 * closes the handle while the extension is still there to receive the call. Requests are compared
 * as raw bytes, so the packet layout is held fixed along with the results.
 */
#include "cdaudio/cd_audio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/cd/cd_device.h"

namespace {

using platform::cd::CdExtension;
using platform::cd::DeviceHeader;

// A CD-ROM extension with one drive whose driver records every request.
struct FakeDisc {
  bool Present = true;
  // Needs at least eight bytes, because FirstDeviceHeader copies exactly eight and takes no notice
  // of a terminator.
  const char* NameField = "MSCD001 ";
  bool OpenOk = true;
  std::uint8_t Track1[3] = {0, 2, 0};  // minute, second, frame
  std::uint32_t Volume = 300000;
  bool Reject = false;
  std::vector<std::vector<std::uint8_t>> Requests;
  std::vector<std::string> Opened;
  int Closes = 0;
};

class FakeExtension : public CdExtension {
 public:
  explicit FakeExtension(FakeDisc& d) : d_(d) {}
  bool FirstDeviceHeader(DeviceHeader& h) override {
    if (!d_.Present) return false;
    h.fill(0);
    std::memcpy(h.data() + 10, d_.NameField, 8);
    return true;
  }
  void DriveInfo(int& count, int& first) override {
    count = 1;
    first = 4;
  }
  // Byte 0 of a request is its own length, which tells how much to log. The copy is taken before
  // the status is written, so a logged packet shows bytes 3 and 4 as the caller sent them.
  void SendDeviceRequest(int drive, std::uint8_t* r) override {
    EXPECT_EQ(drive, 4);
    d_.Requests.emplace_back(r, r + r[0]);
    // The word is stored low byte first, so a rejection puts 0x0C in byte 3 and 0x81 in byte 4.
    // The top bit is the error mark.
    std::uint16_t status = d_.Reject ? 0x810C : 0x0100;
    r[3] = status & 0xFF;
    r[4] = status >> 8;
  }
  int Open(std::string_view name) override {
    d_.Opened.emplace_back(name);
    return d_.OpenOk ? 7 : 0;
  }
  bool IoctlInput(int handle, std::uint8_t* b, int length) override {
    EXPECT_EQ(handle, 7);
    // Only track 1 is known; another track number falls through to the failure at the end. The
    // address is answered frame first, the reverse of the order in Track1.
    if (b[0] == 0x0B && length == 7 && b[1] == 1) {
      b[2] = d_.Track1[2];
      b[3] = d_.Track1[1];
      b[4] = d_.Track1[0];
      return true;
    }
    if (b[0] == 0x08 && length == 5) {
      // Low byte first: 300000 is 0x000493E0 and goes out as E0 93 04 00.
      for (int i = 0; i < 4; ++i) b[1 + i] = static_cast<std::uint8_t>(d_.Volume >> (8 * i));
      return true;
    }
    return false;
  }
  void Close(int) override { ++d_.Closes; }

 private:
  FakeDisc& d_;
};

std::uint32_t Field32(const std::vector<std::uint8_t>& r, int at) {
  // The top byte is widened to unsigned before the shift, since 0x80 or more moved up by 24 does
  // not fit a signed int.
  return r[at] | (r[at + 1] << 8) | (r[at + 2] << 16) | (static_cast<std::uint32_t>(r[at + 3]) << 24);
}

class CdAudioTest : public ::testing::Test {
 protected:
  // Called by the test rather than from SetUp, so that disc_ can be prepared first. It may be
  // called again to repeat the lookup with other answers.
  void Start() {
    platform::cd::InstallExtension(std::make_unique<FakeExtension>(disc_));
    cdaudio::InitCdAudio();
  }
  void TearDown() override {
    cdaudio::DoneCdAudio();
    platform::cd::InstallExtension(nullptr);
  }
  FakeDisc disc_;
};

// What F5 does: stop, then play from track 1 for the volume size minus one sector.
TEST_F(CdAudioTest, PlayFromTrackOneCoversTheDiscLessOneSector) {
  Start();
  EXPECT_EQ(cdaudio::CdDrive(), 4);
  EXPECT_TRUE(cdaudio::CdStop());
  EXPECT_TRUE(cdaudio::CdPlay(1, cdaudio::CdVolumeSize() - 1));
  ASSERT_EQ(disc_.Requests.size(), 2u);
  const auto& stop = disc_.Requests[0];
  EXPECT_EQ(stop, (std::vector<std::uint8_t>{13, 0, 0x85, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const auto& play = disc_.Requests[1];
  ASSERT_EQ(play.size(), 22u);
  EXPECT_EQ(play[2], 0x84);
  EXPECT_EQ(play[13], 0);            // HSG addressing
  EXPECT_EQ(Field32(play, 14), 0u);  // 00:02:00 is sector 0
  EXPECT_EQ(Field32(play, 18), 299999u);
}

TEST_F(CdAudioTest, RedBookAddressesBecomeHsgSectors) {
  // A Red Book address holds minute, second and frame from bit 16 downwards, and the sector is
  // minute * 4500 + second * 75 + frame - 150. So 0x00010000, one minute, gives 4500 - 150 = 4350.
  struct Case {
    std::uint32_t RedBook;
    std::uint32_t Hsg;
  } cases[] = {{0x00000200, 0}, {0x00010000, 4350}, {0x0003221A, 3 * 4500 + 0x22 * 75 + 0x1A - 150}};
  for (const Case& c : cases) EXPECT_EQ(cdaudio::RedBookToHsg(c.RedBook), c.Hsg) << std::hex << c.RedBook;
  Start();
  disc_.Track1[0] = 1;  // 01:00:00
  disc_.Track1[1] = 0;
  EXPECT_EQ(cdaudio::CdTrackStart(1), 4350u);
  EXPECT_EQ(cdaudio::CdTrackStart(2), 0u);  // the driver has no such track
}

TEST_F(CdAudioTest, DeviceNameStopsAtTheFirstSpace) {
  // A space in the first place does not end the name, so " X" keeps it. A field without spaces
  // gives all eight characters.
  struct Case {
    const char* Field;
    const char* Name;
  } cases[] = {{"MSCD001 ", "MSCD001"}, {"CDROM   ", "CDROM"}, {"ABCDEFGH", "ABCDEFGH"}, {" X      ", " X"}};
  for (const Case& c : cases) {
    disc_.NameField = c.Field;
    Start();
    EXPECT_EQ(cdaudio::CdDeviceName(), c.Name);
    EXPECT_EQ(disc_.Opened.back(), c.Name);
  }
}

TEST_F(CdAudioTest, WithoutExtensionOrDeviceNothingIsSent) {
  struct Case {
    bool Present;
    bool OpenOk;
  } cases[] = {{false, true}, {true, false}};
  for (const Case& c : cases) {
    // Empties the log of the round before. Assigning into the same object keeps the reference held
    // by the installed extension valid.
    disc_ = FakeDisc{};
    disc_.Present = c.Present;
    disc_.OpenOk = c.OpenOk;
    Start();
    EXPECT_EQ(cdaudio::CdHandle(), 0);
    EXPECT_FALSE(cdaudio::CdStop());
    EXPECT_FALSE(cdaudio::CdPlay(1, 100));
    EXPECT_EQ(cdaudio::CdVolumeSize(), 0u);
    EXPECT_EQ(cdaudio::CdTrackStart(1), 0u);
    EXPECT_TRUE(disc_.Requests.empty());
  }
  platform::cd::InstallExtension(nullptr);
  cdaudio::InitCdAudio();
  EXPECT_EQ(cdaudio::CdHandle(), 0);
  EXPECT_FALSE(cdaudio::CdStop());
}

TEST_F(CdAudioTest, DriverErrorMakesTheRequestFailAndTheHandleIsClosed) {
  Start();
  disc_.Reject = true;
  EXPECT_FALSE(cdaudio::CdStop());
  EXPECT_FALSE(cdaudio::CdPlay(1, 10));
  // Rejected requests still reach the driver, unlike those made without a handle.
  EXPECT_EQ(disc_.Requests.size(), 2u);
  cdaudio::DoneCdAudio();
  EXPECT_EQ(disc_.Closes, 1);
  EXPECT_EQ(cdaudio::CdHandle(), 0);
}

// The host side: a named device that is no CD drive (or is missing) answers every request
// with an error, so the keys stay without effect.
TEST(HostCdDevice, DeviceThatIsNoDriveRejectsRequests) {
  EXPECT_EQ(std::string(platform::cd::DriverNameFor("/dev/sr0").data(), 8), "SR0     ");
  EXPECT_EQ(std::string(platform::cd::DriverNameFor("/dev/cdrom_long_name").data(), 8), "CDROM_LO");
  struct Case {
    const char* Path;
    bool Opens;
  } cases[] = {{"/dev/null", true}, {"/nonexistent/sr9", false}};
  for (const Case& c : cases) {
    // The path is set and the test extension cleared before InitCdAudio, so that the handle
    // checked next comes from this path.
    platform::cd::SetDevicePath(c.Path);
    platform::cd::ClearInstalledExtension();
    cdaudio::InitCdAudio();
    EXPECT_EQ(cdaudio::CdHandle() != 0, c.Opens) << c.Path;
    EXPECT_FALSE(cdaudio::CdStop());
    // The volume size is 0 here, so the length passed is 0 minus 1, and the call must fail all the
    // same.
    EXPECT_FALSE(cdaudio::CdPlay(1, cdaudio::CdVolumeSize() - 1));
    EXPECT_EQ(cdaudio::CdVolumeSize(), 0u);
    cdaudio::DoneCdAudio();
  }
  platform::cd::SetDevicePath("");
}

}  // namespace
