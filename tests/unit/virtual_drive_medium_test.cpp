// The virtual drive's medium model without command blocks, and its state
// file: what a damaged or hostile state file gets, and what happens when
// the state cannot be saved.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/VirtualMedium.h"
#include "platform/VirtualMediumStore.h"
#include "virtual_drive_support.h"

using namespace platform::vd;
using testing_support::TempDir;

namespace {

TEST(VirtualMediumModel, SequentialMediumFollowsItsNextWritableAddress) {
  VirtualMedium m = VirtualMedium::Blank(platform::kProfileDvdPlusR);
  EXPECT_EQ(m.DiscStatus(), 0);
  EXPECT_EQ(m.CheckWrite(16, 16, false), Refusal::InvalidAddress);
  EXPECT_EQ(m.CheckWrite(2295104 - 8, 16, false), Refusal::OutOfRange);
  ASSERT_EQ(m.CheckWrite(0, 48, false), Refusal::None);
  m.CommitWrite(0, 48);
  EXPECT_EQ(m.Tracks().back().Written, 48u);
  EXPECT_TRUE(m.IsRecorded(0, 48));
  EXPECT_FALSE(m.IsRecorded(40, 16)) << "beyond what was written";
  EXPECT_EQ(m.DiscStatus(), 1);
  EXPECT_EQ(m.LastSessionState(), 1);

  ASSERT_EQ(m.Close(1, 1, 0), Refusal::None);
  ASSERT_EQ(m.Close(2, 0xFF, 0), Refusal::None);
  EXPECT_FALSE(m.Finalized()) << "DVD+R keeps the disc appendable on a session close";
  EXPECT_EQ(m.SessionCount(), 2);
  const uint32_t next = m.Tracks().back().Start;
  EXPECT_EQ(next, 48u + 30720);
  EXPECT_EQ(m.CheckWrite(next, 16, false), Refusal::None);
  ASSERT_EQ(m.Close(6, 0, 0), Refusal::None) << "finalizing an empty session";
  EXPECT_TRUE(m.Finalized());
  EXPECT_EQ(m.DiscStatus(), 2);
  EXPECT_EQ(m.CheckWrite(next, 16, false), Refusal::InvalidAddress);
  EXPECT_EQ(m.Close(2, 0, 3), Refusal::SequenceError);
  EXPECT_EQ(m.ReserveTrack(16), Refusal::SequenceError);
}

// A session close with nothing to close leaves the next session where it
// was, behind the gap after the last one, not inside that gap.
TEST(VirtualMediumModel, ClosingAnEmptySessionLeavesItWhereItWas) {
  VirtualMedium m = VirtualMedium::Blank(platform::kProfileDvdPlusR);
  m.CommitWrite(0, 48);
  ASSERT_EQ(m.Close(2, 0, 3), Refusal::None);
  const std::vector<Track> closed = m.Tracks();
  ASSERT_EQ(closed.back().Start, 48u + 30720);
  EXPECT_EQ(m.Close(2, 0, 3), Refusal::None);
  EXPECT_EQ(m.Tracks(), closed);
  EXPECT_FALSE(m.Finalized());
}

TEST(VirtualMediumModel, OverwritableMediaTakeWritesInsideTheirFormat) {
  VirtualMedium plusRw = VirtualMedium::Blank(platform::kProfileDvdPlusRw);
  EXPECT_EQ(plusRw.CheckWrite(0, 16, false), Refusal::IncompatibleFormat) << "unformatted, refusing";
  ASSERT_EQ(plusRw.CheckWrite(0, 16, true), Refusal::None) << "unformatted, formatting as it writes";
  plusRw.CommitWrite(0, 16);
  EXPECT_TRUE(plusRw.Formatted());
  EXPECT_EQ(plusRw.CheckWrite(1000000, 7, false), Refusal::None) << "anywhere";

  VirtualMedium restricted = VirtualMedium::Blank(platform::kProfileDvdRwRestricted);
  EXPECT_EQ(restricted.CheckWrite(8, 16, false), Refusal::InvalidAddress) << "not on a packet boundary";
  EXPECT_EQ(restricted.CheckWrite(16, 8, false), Refusal::InvalidAddress) << "not whole packets";
  EXPECT_EQ(restricted.CheckWrite(32, 32, false), Refusal::None);
  EXPECT_FALSE(restricted.FormatErases(0x13)) << "quick grow keeps the data";
  EXPECT_TRUE(restricted.FormatErases(0x15));

  VirtualMedium sequential = VirtualMedium::Blank(platform::kProfileDvdRwSequential);
  ASSERT_EQ(sequential.Format(0x15, 1000), Refusal::None);
  EXPECT_EQ(sequential.Profile(), platform::kProfileDvdRwRestricted);
  EXPECT_EQ(sequential.Format(0x26, 0), Refusal::InvalidParameter) << "a DVD+RW format";
  ASSERT_EQ(sequential.BlankMedium(1), Refusal::None);
  EXPECT_EQ(sequential.Profile(), platform::kProfileDvdRwSequential);

  VirtualMedium rom = VirtualMedium::Blank(platform::kProfileBdRom, 5 * 2048 + 1);
  EXPECT_EQ(rom.Capacity(), 6u);
  EXPECT_EQ(rom.CheckWrite(0, 1, true), Refusal::WriteProtected);
  EXPECT_EQ(VirtualMedium::Blank(platform::kProfileCdR).BlankMedium(1), Refusal::IncompatibleFormat);
}

TEST(VirtualMediumState, RoundTripsThroughTheStateFile) {
  VirtualMedium m = VirtualMedium::Blank(platform::kProfileDvdR);
  ASSERT_EQ(m.ReserveTrack(40), Refusal::None);
  m.CommitWrite(0, 16);
  ASSERT_EQ(m.Close(1, 1, 3), Refusal::None);
  ASSERT_EQ(m.Close(2, 0, 3), Refusal::None);
  m.SetTimestamp("20261215120000");
  MediumState parsed;
  std::string error;
  ASSERT_TRUE(ParseState(FormatState(m.State()), parsed, error)) << error;
  EXPECT_TRUE(parsed == m.State());
}

TEST(VirtualMediumState, RefusesWhatIsNoSoundStateFile) {
  const std::string head = "ombrel-virtual-medium 1\nprofile cdr\ncapacity 359846\n";
  struct Case {
    const char* What;
    std::string Text;
  };
  const Case cases[] = {
      {"another file", "hello\n"},
      {"no profile", "ombrel-virtual-medium 1\ncapacity 10\n"},
      {"unknown profile", "ombrel-virtual-medium 1\nprofile floppy\n"},
      {"unknown key", head + "colour blue\n"},
      {"repeated key", head + "capacity 10\n"},
      {"negative number", head + "track 1 -5 0 9 0\n"},
      {"number too large", head + "track 1 4294967296 0 9 0\n"},
      {"session too large", head + "track 65536 0 0 9 0\n"},
      {"session 0", head + "track 0 0 0 9 0\n"},
      {"missing field", head + "track 1 0 0 9\n"},
      {"extra field", head + "track 1 0 0 9 0 7\n"},
      {"flag not 0 or 1", head + "track 1 0 0 9 2\n"},
      {"garbage in a number", head + "track 1 0x10 0 9 0\n"},
      {"capacity beyond the medium", "ombrel-virtual-medium 1\nprofile cdr\ncapacity 400000\n"},
      {"track beyond the end", head + "track 1 359800 0 100 0\n"},
      {"overlapping tracks", head + "track 1 0 0 100 1\ntrack 1 50 0 0 0\n"},
      {"sessions out of order", head + "track 2 0 0 100 1\ntrack 1 250 0 0 0\n"},
      {"session numbers skipped", head + "track 1 0 0 100 1\ntrack 3 20000 0 0 0\n"},
      {"more written than reserved", head + "track 1 0 16 32 0\ntrack 1 16 0 0 0\n"},
      {"open track in the middle", head + "track 1 0 0 100 0\ntrack 1 250 0 0 0\n"},
      {"reserved track closed unfilled", head + "track 1 0 180 161 1\ntrack 1 180 0 0 0\n"},
      {"open track in a closed session", head + "track 1 0 180 0 0\ntrack 2 20000 0 0 0\n"},
      {"closed empty track", head + "track 1 0 0 160 1\ntrack 1 160 0 0 1\n"},
      {"sequential medium without tracks", head},
      {"tracks on a random medium", "ombrel-virtual-medium 1\nprofile dvd-ram\ncapacity 2236704\ntrack 1 0 0 9 0\n"},
      {"bad time stamp", head + "timestamp 2026\ntrack 1 0 0 0 0\n"},
      {"huge file", head + std::string(5u << 20, '\n')},
  };
  for (const Case& c : cases) {
    MediumState m;
    std::string error;
    EXPECT_FALSE(ParseState(c.Text, m, error)) << c.What;
    EXPECT_FALSE(error.empty()) << c.What;
  }
  MediumState m;
  std::string error;
  EXPECT_TRUE(ParseState(head + "timestamp\ntrack 1 0 0 100 1\ntrack 1 250 0 0 0\n", m, error)) << error;
}

TEST(VirtualMediumState, ADamagedStateFileKeepsTheDriveFromOpening) {
  TempDir dir;
  dir.WriteFile("disc.img.state", "ombrel-virtual-medium 1\nprofile bd-r\ncapacity 99999999999\n");
  std::string error;
  EXPECT_FALSE(platform::VirtualDrive::Open(dir / "disc.img", std::nullopt, error));
  EXPECT_NE(error.find("disc.img.state"), std::string::npos) << error;
  EXPECT_NE(error.find("damaged"), std::string::npos) << error;
}

TEST(VirtualMediumState, AStateThatCannotBeSavedFailsTheFlush) {
  TempDir dir;
  const std::string folder = dir.MakeDir("medium");
  auto drive = vdtest::NewDrive(dir, platform::kProfileCdR, "medium/disc.img");
  ASSERT_TRUE(drive);
  ASSERT_TRUE(vdtest::Write10(*drive, 0, 16).Good()) << "the open medium file still takes sectors";
  std::filesystem::remove_all(folder);
  EXPECT_FALSE(drive->SaveState());
  EXPECT_FALSE(drive->LastSaveError().empty());
  EXPECT_EQ(vdtest::SynchronizeCache(*drive, false).Sense(), "03/0C/00") << "the flush reports the failure";
}

}  // namespace
