// What a fresh medium of every profile answers, and what the drive refuses.
#include <gtest/gtest.h>

#include <functional>

#include "virtual_drive_support.h"

using namespace vdtest;
using platform::VirtualDrive;
using testing_support::TempDir;

namespace {

constexpr uint32_t kRomBlocks = 100;

struct FreshMedium {
  const char* Name;
  uint16_t Profile;
  uint8_t DiscStatus;     // 0 empty, 1 incomplete, 2 complete, 3 random access
  bool Erasable;
  bool NextWritableValid;
  uint32_t FreeBlocks;
  uint32_t TrackSize;
  uint32_t LastLba;       // READ CAPACITY
  uint8_t CapacityType;   // first format capacity descriptor: 1 unformatted, 2 formatted
  uint16_t MaxReadSpeed;  // page 2Ah, kB/s
  uint16_t MaxWriteSpeed;
  uint16_t CurrentFeature;  // a feature that must be current for this medium
};

const FreshMedium kFreshMedia[] = {
    {"cdrom", 0x0008, 2, false, false, 0, kRomBlocks, kRomBlocks - 1, 2, 8467, 0, 0x001E},
    {"cdr", 0x0009, 0, false, true, 359846, 359846, 0, 1, 8467, 8467, 0x002D},
    {"cdrw", 0x000A, 0, true, true, 359846, 359846, 0, 1, 5645, 4234, 0x002E},
    {"dvdrom", 0x0010, 2, false, false, 0, kRomBlocks, kRomBlocks - 1, 2, 22160, 0, 0x001F},
    {"dvd-r", 0x0011, 0, false, true, 2295104, 2295104, 0, 1, 22160, 22160, 0x002F},
    {"dvd-ram", 0x0012, 3, true, true, 2236704, 2236704, 2236703, 2, 6925, 6925, 0x0020},
    {"dvd-rw", 0x0013, 2, true, true, 2295104, 2295104, 2295103, 2, 11080, 8310, 0x0026},
    {"dvd-rw-seq", 0x0014, 0, true, true, 2295104, 2295104, 0, 1, 11080, 8310, 0x0021},
    {"dvd+rw", 0x001A, 0, true, true, 2295104, 2295104, 0, 1, 11080, 11080, 0x002A},
    {"dvd+r", 0x001B, 0, false, true, 2295104, 2295104, 0, 1, 22160, 22160, 0x002B},
    {"dvd+r-dl", 0x002B, 0, false, true, 4173824, 4173824, 0, 1, 11080, 11080, 0x003B},
    {"bdrom", 0x0040, 2, false, false, 0, kRomBlocks, kRomBlocks - 1, 2, 35960, 0, 0x0040},
    {"bd-r", 0x0041, 0, false, true, 12219392, 12219392, 0, 1, 35960, 53940, 0x0041},
    {"bd-re", 0x0043, 3, true, true, 11826176, 11826176, 11826175, 2, 35960, 8990, 0x0041},
};

class FreshMediumTest : public ::testing::TestWithParam<FreshMedium> {};

TEST_P(FreshMediumTest, AnswersAsARealMediumOfItsKind) {
  const FreshMedium& m = GetParam();
  TempDir dir;
  const bool rom = m.Profile == 0x0008 || m.Profile == 0x0010 || m.Profile == 0x0040;
  if (rom) dir.WriteFile("disc.img", std::string(kRomBlocks * 2048 - 100, 'x'));  // rounds up to 100 blocks
  EXPECT_EQ(platform::ProfileFromName(m.Name), m.Profile);
  auto drive = NewDrive(dir, m.Profile);
  ASSERT_TRUE(drive);

  EXPECT_EQ(TestUnitReady(*drive).Sense(), "good");
  const Answer config = CurrentProfile(*drive);
  ASSERT_TRUE(config.Good());
  EXPECT_EQ(config.BE16(6), m.Profile);

  const Answer disc = DiscInfo(*drive);
  ASSERT_TRUE(disc.Good()) << disc.Sense();
  EXPECT_EQ(disc.Data[2] & 3, m.DiscStatus);
  EXPECT_EQ((disc.Data[2] >> 4) & 1, m.Erasable ? 1 : 0);
  EXPECT_EQ(disc.Data[4], 1) << "sessions";
  EXPECT_EQ(disc.Data[6], 1) << "last track in last session";

  const Answer track = TrackInfo(*drive, 1);
  ASSERT_TRUE(track.Good()) << track.Sense();
  EXPECT_EQ(track.BE32(8), 0u) << "track start";
  EXPECT_EQ(track.Data[7] & 1, m.NextWritableValid ? 1 : 0);
  EXPECT_EQ(track.BE32(12), 0u) << "next writable address";
  EXPECT_EQ(track.BE32(16), m.FreeBlocks);
  EXPECT_EQ(track.BE32(24), m.TrackSize);

  const Answer capacity = ReadCapacity(*drive);
  ASSERT_TRUE(capacity.Good());
  EXPECT_EQ(capacity.BE32(0), m.LastLba);
  EXPECT_EQ(capacity.BE32(4), 2048u);
  const Answer formats = FormatCapacities(*drive);
  ASSERT_TRUE(formats.Good());
  EXPECT_EQ(formats.Data[8] & 3, m.CapacityType);

  const Answer page = ModeSense(*drive, 0x2A);
  ASSERT_TRUE(page.Good());
  ASSERT_EQ(page.Data[8], 0x2A);
  EXPECT_EQ(page.BE16(8 + 8), m.MaxReadSpeed);
  EXPECT_EQ(page.BE16(8 + 18), m.MaxWriteSpeed);
  if (m.MaxWriteSpeed) {
    EXPECT_EQ(page.BE16(8 + 32 + 2), m.MaxWriteSpeed) << "fastest write speed descriptor";
  } else {
    EXPECT_EQ(page.BE16(8 + 30), 0u) << "write speed descriptors of a pressed disc";
  }

  const Answer feature = Feature(*drive, m.CurrentFeature);
  ASSERT_TRUE(feature.Good());
  ASSERT_GE(feature.BE32(0), 8u) << "feature " << m.CurrentFeature << " missing";
  EXPECT_EQ(feature.BE16(8), m.CurrentFeature);
  EXPECT_EQ(feature.Data[10] & 1, 1) << "feature not current";
}

INSTANTIATE_TEST_SUITE_P(Profiles, FreshMediumTest, ::testing::ValuesIn(kFreshMedia),
                         [](const auto& param) {
                           std::string name = param.param.Name;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                             if (ch == '+') ch = 'P';
                           }
                           return name;
                         });

TEST(VirtualDriveEmptyTray, EveryMediumCommandAnswersNoMedium) {
  TempDir dir;
  auto drive = NewDrive(dir, platform::kProfileNone);
  ASSERT_TRUE(drive);
  EXPECT_EQ(CurrentProfile(*drive).BE16(6), 0u);
  for (const Answer& a : {TestUnitReady(*drive), DiscInfo(*drive), TrackInfo(*drive, 1), ReadCapacity(*drive),
                          Read10(*drive, 0, 1), Write10(*drive, 0, 1), CloseTrackSession(*drive, 2),
                          SynchronizeCache(*drive, false), Blank(*drive, 1), ReserveTrack(*drive, 16)}) {
    EXPECT_EQ(a.Sense(), "02/3A/01");
  }
  // The drive itself still answers.
  EXPECT_TRUE(Send(*drive, {0x12, 0, 0, 0, 36, 0}, 36).Good());
  EXPECT_TRUE(ModeSense(*drive, 0x2A).Good());
  // An open tray says so.
  ASSERT_TRUE(StartStop(*drive, 0x02).Good());
  EXPECT_EQ(TestUnitReady(*drive).Sense(), "02/3A/02");
}

struct Refusal {
  const char* What;
  uint16_t Profile;
  std::function<Answer(VirtualDrive&)> Command;
  const char* Sense;
};

TEST(VirtualDriveRefusals, RefusesWhatARealDriveRefusesWithItsSense) {
  const Refusal refusals[] = {
      {"write past the end", 0x001B, [](VirtualDrive& d) { return Write10(d, 2295103, 2); }, "05/21/00"},
      {"write past the end, random", 0x0012, [](VirtualDrive& d) { return Write10(d, 2236704, 1); }, "05/21/00"},
      {"write off the next writable address", 0x0009, [](VirtualDrive& d) { return Write10(d, 16, 1); }, "05/21/02"},
      {"write off the next writable address", 0x0011, [](VirtualDrive& d) { return Write10(d, 1, 1); }, "05/21/02"},
      {"write off the next writable address", 0x0041, [](VirtualDrive& d) { return Write10(d, 32, 1); }, "05/21/02"},
      {"write off a fixed packet", 0x0013, [](VirtualDrive& d) { return Write10(d, 8, 16); }, "05/21/02"},
      {"write to a pressed disc", 0x0010, [](VirtualDrive& d) { return Write10(d, 0, 1); }, "07/27/00"},
      {"blank a write-once disc", 0x0009, [](VirtualDrive& d) { return Blank(d, 1); }, "05/30/05"},
      {"blank a write-once disc", 0x0011, [](VirtualDrive& d) { return Blank(d, 0); }, "05/30/05"},
      {"blank a write-once disc", 0x001B, [](VirtualDrive& d) { return Blank(d, 1); }, "05/30/05"},
      {"blank a write-once disc", 0x0041, [](VirtualDrive& d) { return Blank(d, 1); }, "05/30/05"},
      {"format a write-once disc", 0x0009,
       [](VirtualDrive& d) { return FormatUnit(d, {0, 0x82, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0}); }, "05/30/06"},
      {"format type the medium lacks", 0x001A,
       [](VirtualDrive& d) { return FormatUnit(d, {0, 0x82, 0, 8, 0, 0, 0, 0, 0x54, 0, 0, 16}); }, "05/26/00"},
      {"close a session of a blank disc", 0x0011, [](VirtualDrive& d) { return CloseTrackSession(d, 2); }, "05/2C/00"},
      {"reserve a track on a random medium", 0x0012, [](VirtualDrive& d) { return ReserveTrack(d, 16); }, "05/30/05"},
      {"read a blank area", 0x0009, [](VirtualDrive& d) { return Read10(d, 0, 1); }, "05/21/00"},
      {"read past the end", 0x0012, [](VirtualDrive& d) { return Read10(d, 2236704, 1); }, "05/21/00"},
      {"rewind", 0x0009, [](VirtualDrive& d) { return Send(d, {0x01, 0, 0, 0, 0, 0}); }, "05/20/00"},
      {"unknown command", 0x0009, [](VirtualDrive& d) { return Send(d, {0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); },
       "05/20/00"},
      {"unknown mode page", 0x0009, [](VirtualDrive& d) { return ModeSense(d, 0x30); }, "05/24/00"},
      {"saved mode values", 0x0009, [](VirtualDrive& d) { return ModeSense(d, 0xC0 | 0x2A); }, "05/39/00"},
      {"test write where the medium has none", 0x001B, [](VirtualDrive& d) { return SetWriteParameters(d, true, 0); },
       "05/26/00"},
      {"write type that does not exist", 0x0009, [](VirtualDrive& d) { return SetWriteParameters(d, false, 0, 7); },
       "05/26/00"},
      {"eject while removal is prevented", 0x0009,
       [](VirtualDrive& d) {
         PreventRemoval(d, true);
         return StartStop(d, 0x02);
       },
       "05/53/02"},
      {"track 0 has no information", 0x0009, [](VirtualDrive& d) { return TrackInfo(d, 0); }, "05/24/00"},
      {"ATIP of a DVD", 0x0011, [](VirtualDrive& d) { return Send(d, {0x43, 0x02, 4, 0, 0, 0, 0, 0, 30, 0}, 30); },
       "05/24/00"},
      {"table of contents of a blank disc", 0x0009,
       [](VirtualDrive& d) { return Send(d, {0x43, 0, 0, 0, 0, 0, 1, 0, 255, 0}, 255); }, "05/24/00"},
  };
  for (const Refusal& r : refusals) {
    TempDir dir;
    if (r.Profile == 0x0010) dir.WriteFile("disc.img", std::string(2048 * 4, 'x'));
    auto drive = NewDrive(dir, r.Profile);
    ASSERT_TRUE(drive);
    EXPECT_EQ(r.Command(*drive).Sense(), r.Sense) << r.What << " (profile " << r.Profile << ")";
  }
}

}  // namespace
