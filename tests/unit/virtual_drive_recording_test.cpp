// Whole recordings on the virtual drive, one per recordable profile, with
// the command sequence a recorder sends (set-up, writes at the start
// address, the closing sequence of the medium type), read back and reloaded
// from the state file; appending sessions; erasing; test writes; faults
// given as text; the pace.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <atomic>
#include <future>
#include <thread>
#include <utility>

#include "virtual_drive_support.h"

using namespace vdtest;
using platform::VirtualDrive;
using testing_support::TempDir;

namespace {

constexpr uint16_t kImageBlocks = 96;  // whole ECC blocks, and three 32-block writes

std::vector<uint8_t> Pattern(uint32_t lba, uint16_t count, uint8_t seed) {
  std::vector<uint8_t> data(size_t{count} * 2048);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(seed + (lba + i / 2048) * 7 + i % 2048 % 251);
  return data;
}

Answer WriteData(platform::ScsiDrive& d, uint32_t lba, const std::vector<uint8_t>& data) {
  const uint32_t count = static_cast<uint32_t>(data.size() / 2048);
  return SendOut(d, {0x2A, 0, B(lba, 24), B(lba, 16), B(lba, 8), B(lba, 0), 0, B(count, 8), B(count, 0), 0}, data);
}

// Polls as a recorder does until the drive no longer answers 02/04/xx.
void WaitReady(platform::ScsiDrive& d) {
  for (int i = 0; i < 100; ++i) {
    if (DiscInfo(d).Sense().rfind("02/04/", 0) != 0) return;
  }
  ADD_FAILURE() << "the drive stays not ready";
}

uint32_t NextWritableAddress(platform::ScsiDrive& d) {
  const Answer disc = DiscInfo(d);
  const Answer track = TrackInfo(d, disc.Data[6]);  // last track in the last session
  return track.Good() && (track.Data[7] & 1) ? track.BE32(12) : 0;
}

struct Recording {
  const char* Name;
  uint16_t Profile;
  bool Finalize;
  uint8_t DiscStatusAfter;  // 1 appendable, 2 complete, 3 random access
  uint16_t ProfileAfter;    // a DVD-RW stays restricted overwrite after its format
};

// A recording as the write thread sends it: set-up, data from the start
// address in 32-block writes, then the closing sequence of the medium type.
void Record(VirtualDrive& d, const Recording& r, uint8_t seed) {
  const uint16_t p = r.Profile;
  ASSERT_TRUE(SynchronizeCache(d, false).Good());
  EXPECT_EQ(Send(d, {0x01, 0, 0, 0, 0, 0}).Sense(), "05/20/00") << "REWIND UNIT is no MMC command";
  const bool cd = p == platform::kProfileCdR || p == platform::kProfileCdRw;
  const bool dvdRw = p == platform::kProfileDvdRwSequential || p == platform::kProfileDvdRwRestricted;
  if (dvdRw) {
    const uint8_t type = p == platform::kProfileDvdRwSequential ? 0x15 : 0x13;
    ASSERT_TRUE(FormatUnit(d, {0, 0x82, 0, 8, 0, 0, 0, 0, static_cast<uint8_t>(type << 2), 0, 0, 16}).Good());
    WaitReady(d);
  }
  const uint8_t writeType = cd ? 1 : 0;
  const bool plusR = p == platform::kProfileDvdPlusR || p == platform::kProfileDvdPlusRDl;
  // DVD-R and DVD-RW always go with the next border allowed; DVD+R as the
  // recording wants it; the rest without multi-session until the close.
  const bool dashR = p == platform::kProfileDvdR || dvdRw;
  const uint8_t multiSession = dashR || (plusR && !r.Finalize) ? 3 : 0;
  ASSERT_TRUE(SetWriteParameters(d, false, multiSession, plusR ? 2 : writeType).Good());
  ASSERT_TRUE(SetCdSpeed(d, 0xFFFF, 0xFFFF).Good());
  ASSERT_TRUE(Send(d, {0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12).Good());
  const uint32_t start = NextWritableAddress(d);
  // Sessions closed before the recording: the close numbers follow from them.
  const Answer before = DiscInfo(d);
  const uint16_t closed = static_cast<uint16_t>(before.Data[4] - ((before.Data[2] >> 2 & 3) == 0 ? 1 : 0));
  if (p == platform::kProfileDvdR) {
    std::vector<uint8_t> stamp = {0, 20, 0, 0, 0, 0, 0, 0};
    for (char ch : std::string("20261215120000")) stamp.push_back(static_cast<uint8_t>(ch));
    ASSERT_TRUE(SendOut(d, {0xBF, 0, 0, 0, 0, 0, 0, 0x0F, 0, 22, 0, 0}, stamp).Good());
    ASSERT_TRUE(ReserveTrack(d, kImageBlocks).Good());
  }
  for (uint32_t done = 0; done < kImageBlocks; done += 32) {
    const Answer w = WriteData(d, start + done, Pattern(start + done, 32, seed));
    ASSERT_TRUE(w.Good()) << r.Name << " write at " << start + done << ": " << w.Sense();
  }
  auto close = [&](uint8_t function, uint16_t number, bool immediate) {
    const Answer a = CloseTrackSession(d, function, number, immediate);
    if (immediate) WaitReady(d);
    return a;
  };
  switch (p) {
    case platform::kProfileDvdR:
      ASSERT_TRUE(SynchronizeCache(d, false).Good());
      EXPECT_EQ(close(1, closed + 1, false).Sense(), "good");
      EXPECT_EQ(close(1, closed + 2, false).Sense(), "good") << "the empty invisible track";
      EXPECT_EQ(close(2, closed + 3, false).Sense(), "good");
      break;
    case platform::kProfileDvdPlusR:
      ASSERT_TRUE(SynchronizeCache(d, false).Good());
      EXPECT_EQ(close(1, closed + 1, false).Sense(), "good");
      EXPECT_EQ(close(r.Finalize ? 6 : 2, 255, false).Sense(), "good");
      break;
    case platform::kProfileDvdPlusRDl:
      ASSERT_TRUE(SynchronizeCache(d, false).Good());
      EXPECT_EQ(close(1, closed + 1, false).Sense(), "good");
      EXPECT_EQ(close(r.Finalize ? 6 : 2, 0, false).Sense(), "good");
      break;
    case platform::kProfileDvdPlusRw:
      ASSERT_TRUE(SynchronizeCache(d, false).Good());
      EXPECT_EQ(close(3, 255, false).Sense(), "good");
      break;
    case platform::kProfileDvdRwSequential:
    case platform::kProfileDvdRwRestricted:
      ASSERT_TRUE(SynchronizeCache(d, false).Good());
      EXPECT_EQ(close(1, 1, false).Sense(), "good");
      EXPECT_EQ(close(2, 0, true).Sense(), "good");
      break;
    case platform::kProfileCdR:
    case platform::kProfileCdRw:
      ASSERT_TRUE(SynchronizeCache(d, true).Good());
      WaitReady(d);
      ASSERT_TRUE(SetWriteParameters(d, false, r.Finalize ? 0 : 3, 1).Good());
      EXPECT_EQ(close(2, 0, true).Sense(), "good");
      break;
    default:  // DVD-RAM, BD-R, BD-RE
      ASSERT_TRUE(SynchronizeCache(d, true).Good());
      WaitReady(d);
      EXPECT_EQ(close(1, 0, false).Sense(), "good");
      ASSERT_TRUE(SetWriteParameters(d, false, r.Finalize ? 0 : 3, 0).Good());
      EXPECT_EQ(close(2, 0, true).Sense(), "good");
      break;
  }
  EXPECT_TRUE(PreventRemoval(d, false).Good());
  EXPECT_TRUE(StartStop(d, 0x01).Good());
  EXPECT_TRUE(TestUnitReady(d).Good());
}

void ExpectImageAt(VirtualDrive& d, uint32_t start, uint8_t seed, const std::string& what) {
  for (uint32_t done = 0; done < kImageBlocks; done += 32) {
    const Answer back = Read10(d, start + done, 32);
    ASSERT_TRUE(back.Good()) << what << ": read at " << start + done << ": " << back.Sense();
    EXPECT_TRUE(back.Data == Pattern(start + done, 32, seed)) << what << ": data at " << start + done;
  }
}

class RecordingTest : public ::testing::TestWithParam<Recording> {};

TEST_P(RecordingTest, RecordsClosesReadsBackAndKeepsItAll) {
  const Recording& r = GetParam();
  TempDir dir;
  uint32_t start = 0;
  {
    auto drive = NewDrive(dir, r.Profile);
    ASSERT_TRUE(drive);
    start = NextWritableAddress(*drive);
    Record(*drive, r, 0x31);
    ExpectImageAt(*drive, start, 0x31, r.Name);
  }
  // The medium file holds the image at the address it was written to.
  const std::string file = testing_support::ReadWholeFile(dir / "disc.img");
  ASSERT_GE(file.size(), (start + kImageBlocks) * size_t{2048});
  const std::vector<uint8_t> expected = Pattern(start, kImageBlocks, 0x31);
  EXPECT_EQ(std::memcmp(file.data() + size_t{start} * 2048, expected.data(), expected.size()), 0);

  auto drive = Reopen(dir);
  ASSERT_TRUE(drive);
  EXPECT_EQ(CurrentProfile(*drive).BE16(6), r.ProfileAfter);
  const Answer disc = DiscInfo(*drive);
  EXPECT_EQ(disc.Data[2] & 3, r.DiscStatusAfter) << "disc status";
  ExpectImageAt(*drive, start, 0x31, std::string(r.Name) + " reloaded");
  if (r.DiscStatusAfter == 2 && drive->MediumSnapshot().Finalized) {
    EXPECT_EQ(Write10(*drive, start + kImageBlocks, 16).Sense(), "05/21/02") << "a finalized disc takes nothing";
    EXPECT_EQ(TrackInfo(*drive, 0xFF).Sense(), "05/24/00") << "no invisible track";
  }
  if (r.DiscStatusAfter == 1) {
    // An appendable disc takes a second session behind the first.
    const uint32_t next = NextWritableAddress(*drive);
    EXPECT_GE(next, start + kImageBlocks);
    Record(*drive, r, 0x52);
    ExpectImageAt(*drive, start, 0x31, std::string(r.Name) + " first session");
    ExpectImageAt(*drive, next, 0x52, std::string(r.Name) + " second session");
    EXPECT_EQ(DiscInfo(*drive).Data[4], 3) << "two closed sessions and an empty one";
    const Answer toc = Send(*drive, {0x43, 0, 1, 0, 0, 0, 0, 0, 12, 0}, 12);
    ASSERT_TRUE(toc.Good()) << toc.Sense();
    EXPECT_EQ(toc.Data[3], 2) << "last complete session";
    EXPECT_EQ(toc.BE32(8), next) << "start of the last session, as readers take it";
  }
  if (r.DiscStatusAfter == 3 || r.Profile == platform::kProfileDvdPlusRw || r.ProfileAfter == platform::kProfileDvdRwRestricted) {
    // Overwritable: a second image goes anywhere, sector 0 included.
    ASSERT_TRUE(WriteData(*drive, 0, Pattern(0, 32, 0x77)).Good());
    ASSERT_TRUE(WriteData(*drive, start + 512, Pattern(start + 512, 32, 0x78)).Good());
    EXPECT_TRUE(Read10(*drive, 0, 32).Data == Pattern(0, 32, 0x77));
  }
}

const Recording kRecordings[] = {
    {"cdr", platform::kProfileCdR, false, 1, platform::kProfileCdR},
    {"cdr_finalized", platform::kProfileCdR, true, 2, platform::kProfileCdR},
    {"cdrw", platform::kProfileCdRw, false, 1, platform::kProfileCdRw},
    {"dvd_r", platform::kProfileDvdR, false, 1, platform::kProfileDvdR},
    {"dvd_rw_restricted", platform::kProfileDvdRwRestricted, false, 2, platform::kProfileDvdRwRestricted},
    {"dvd_rw_sequential", platform::kProfileDvdRwSequential, false, 2, platform::kProfileDvdRwRestricted},
    {"dvd_plus_r", platform::kProfileDvdPlusR, false, 1, platform::kProfileDvdPlusR},
    {"dvd_plus_r_finalized", platform::kProfileDvdPlusR, true, 2, platform::kProfileDvdPlusR},
    {"dvd_plus_rw", platform::kProfileDvdPlusRw, false, 2, platform::kProfileDvdPlusRw},
    {"dvd_plus_r_dl", platform::kProfileDvdPlusRDl, false, 1, platform::kProfileDvdPlusRDl},
    {"dvd_plus_r_dl_finalized", platform::kProfileDvdPlusRDl, true, 2, platform::kProfileDvdPlusRDl},
    {"dvd_ram", platform::kProfileDvdRam, false, 3, platform::kProfileDvdRam},
    {"bd_r", platform::kProfileBdR, false, 1, platform::kProfileBdR},
    {"bd_r_session_flag_ignored", platform::kProfileBdR, true, 1, platform::kProfileBdR},
    {"bd_re", platform::kProfileBdRe, false, 3, platform::kProfileBdRe},
};

INSTANTIATE_TEST_SUITE_P(Profiles, RecordingTest, ::testing::ValuesIn(kRecordings),
                         [](const auto& param) { return std::string(param.param.Name); });

TEST(VirtualDriveRecordingRules, ClosingFollowsTheMediumAndItsWriteParameters) {
  struct Case {
    const char* What;
    uint16_t Profile;
    uint8_t MultiSession;
    uint8_t Function;
    uint8_t DiscStatus;
  };
  const Case cases[] = {
      {"CD, next session allowed", platform::kProfileCdR, 3, 2, 1},
      {"CD, B0 pointer FF: no next session", platform::kProfileCdR, 1, 2, 2},
      {"CD, no next session", platform::kProfileCdRw, 0, 2, 2},
      {"DVD-R, next border allowed", platform::kProfileDvdR, 3, 2, 1},
      {"DVD-R, no next border", platform::kProfileDvdR, 0, 2, 2},
      {"DVD+R ignores the write parameters", platform::kProfileDvdPlusR, 0, 2, 1},
      {"DVD+R finalized with minimal radius", platform::kProfileDvdPlusR, 3, 5, 2},
      {"DVD+R DL finalized", platform::kProfileDvdPlusRDl, 3, 6, 2},
      {"BD-R session", platform::kProfileBdR, 0, 2, 1},
      {"BD-R finalized", platform::kProfileBdR, 3, 6, 2},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto drive = NewDrive(dir, c.Profile);
    ASSERT_TRUE(drive);
    const bool plusOrBd = c.Profile == platform::kProfileDvdPlusR || c.Profile == platform::kProfileDvdPlusRDl ||
                          c.Profile == platform::kProfileBdR;
    ASSERT_TRUE(SetWriteParameters(*drive, false, c.MultiSession, plusOrBd ? 2 : 1).Good()) << c.What;
    ASSERT_TRUE(Write10(*drive, 0, 32).Good()) << c.What;
    const Answer closed = CloseTrackSession(*drive, c.Function);
    ASSERT_TRUE(closed.Good()) << c.What << ": " << closed.Sense();
    EXPECT_EQ(DiscInfo(*drive).Data[2] & 3, c.DiscStatus) << c.What;
  }
  TempDir dir;
  auto cd = NewDrive(dir, platform::kProfileCdR);
  EXPECT_EQ(CloseTrackSession(*cd, 6).Sense(), "05/24/00") << "a CD knows no finalize function";
}

TEST(VirtualDriveRecordingRules, TestWriteLeavesTheMediumUntouched) {
  for (uint16_t profile : {platform::kProfileCdR, platform::kProfileDvdR, platform::kProfileDvdRwSequential}) {
    TempDir dir;
    auto drive = NewDrive(dir, profile);
    ASSERT_TRUE(drive);
    const platform::VirtualDrive::Medium before = drive->MediumSnapshot();
    ASSERT_TRUE(SetWriteParameters(*drive, true, 3, profile == platform::kProfileCdR ? 1 : 0).Good());
    if (profile == platform::kProfileDvdR) {
      ASSERT_TRUE(ReserveTrack(*drive, 64).Good());
    }
    ASSERT_TRUE(Write10(*drive, 0, 64, 0x42).Good());
    ASSERT_TRUE(SynchronizeCache(*drive, false).Good());
    ASSERT_TRUE(CloseTrackSession(*drive, 1, 1).Good());
    ASSERT_TRUE(CloseTrackSession(*drive, 2).Good());
    EXPECT_TRUE(drive->MediumSnapshot() == before) << profile;
    EXPECT_EQ(DiscInfo(*drive).Data[2] & 3, 0) << "still blank";
    drive.reset();
    EXPECT_EQ(testing_support::ReadWholeFile(dir / "disc.img").size(), 0u);
    auto again = Reopen(dir);
    EXPECT_TRUE(again->MediumSnapshot() == before) << "nothing new in the state file";
  }
}

TEST(VirtualDriveErase, EveryRewritableMediumComesOutBlankAndWritable) {
  struct Case {
    const char* What;
    uint16_t Profile;
    std::function<Answer(VirtualDrive&)> Erase;
    uint8_t BlankStatus;  // disc status after the erase
  };
  const Case cases[] = {
      {"CD-RW minimal blank", platform::kProfileCdRw, [](VirtualDrive& d) { return Blank(d, 1, true); }, 0},
      {"CD-RW full blank", platform::kProfileCdRw, [](VirtualDrive& d) { return Blank(d, 0, true); }, 0},
      {"DVD-RW minimal blank", platform::kProfileDvdRwRestricted, [](VirtualDrive& d) { return Blank(d, 1, true); }, 0},
      {"DVD-RW full blank", platform::kProfileDvdRwSequential, [](VirtualDrive& d) { return Blank(d, 0, true); }, 0},
      {"DVD+RW format", platform::kProfileDvdPlusRw,
       [](VirtualDrive& d) { return FormatUnit(d, {0, 0x82, 0, 8, 0x00, 0x23, 0x05, 0x40, 0x98, 0, 0, 0}); }, 2},
      {"DVD-RAM full format", platform::kProfileDvdRam,
       [](VirtualDrive& d) { return FormatUnit(d, {0, 0x82, 0, 8, 0x00, 0x22, 0x21, 0x20, 0x00, 0, 0x08, 0}); }, 3},
      {"BD-RE format", platform::kProfileBdRe,
       [](VirtualDrive& d) { return FormatUnit(d, {0, 0x82, 0, 8, 0, 0, 0x02, 0x80, 0xC0, 0, 0x10, 0}); }, 3},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto drive = NewDrive(dir, c.Profile);
    ASSERT_TRUE(drive);
    drive->SetLongOperationPolls(2);
    ASSERT_TRUE(SetWriteParameters(*drive, false, 3, c.Profile == platform::kProfileCdRw ? 1 : 0).Good()) << c.What;
    ASSERT_TRUE(Write10(*drive, 0, 32, 0x99).Good()) << c.What;
    ASSERT_TRUE(SynchronizeCache(*drive, false).Good());
    WaitReady(*drive);
    const Answer erased = c.Erase(*drive);
    ASSERT_TRUE(erased.Good()) << c.What << ": " << erased.Sense();
    EXPECT_EQ(DiscInfo(*drive).Sense().substr(0, 6), "02/04/") << c.What << ": the drive works on";
    WaitReady(*drive);
    EXPECT_EQ(DiscInfo(*drive).Data[2] & 3, c.BlankStatus) << c.What;
    const Answer old = Read10(*drive, 0, 1);
    EXPECT_TRUE(!old.Good() || old.Data == std::vector<uint8_t>(2048, 0)) << c.What << ": the old data is gone";
    const Answer again = Write10(*drive, 0, 32, 0x11);
    EXPECT_TRUE(again.Good()) << c.What << ": writable again: " << again.Sense();
    EXPECT_EQ(Read10(*drive, 0, 1).Data[0], 0x11) << c.What;
  }
  for (uint16_t writeOnce : {platform::kProfileCdR, platform::kProfileDvdR, platform::kProfileBdR}) {
    TempDir dir;
    auto drive = NewDrive(dir, writeOnce);
    EXPECT_EQ(Blank(*drive, 1, true).Sense(), "05/30/05") << writeOnce;
    EXPECT_EQ(Blank(*drive, 0, true).Sense(), "05/30/05") << writeOnce;
  }
}

TEST(VirtualDriveTextFaults, FaultsFromTheSpecMeetTheRecordingNotTheScan) {
  TempDir dir;
  std::string error;
  auto drive = VirtualDrive::FromSpec(
      dir / "disc.img" + ":dvd+rw:busy=2,not-ready=3:write-error=100,read-error=7:reset-sector0=1", error);
  ASSERT_TRUE(drive) << error;
  uint32_t systemError = 0;
  drive->Open(platform::OpenMode::ReadWrite, systemError);
  EXPECT_EQ(drive->Path(), dir / "disc.img");
  EXPECT_EQ(drive->Profile(), platform::kProfileDvdPlusRw);
  EXPECT_FALSE(drive->Pace());
  // Queries before the recording are answered.
  EXPECT_TRUE(Send(*drive, {0x12, 0, 0, 0, 36, 0}, 36).Good());
  EXPECT_TRUE(DiscInfo(*drive).Good());
  // The first write arms the rest.
  EXPECT_EQ(Write10(*drive, 0, 32).Sense(), "busy");
  EXPECT_EQ(Write10(*drive, 0, 32).Sense(), "busy");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Write10(*drive, 0, 32).Sense(), "02/04/08");
  EXPECT_EQ(Write10(*drive, 0, 32).Sense(), "06/29/00") << "reset at sector 0";
  EXPECT_TRUE(Write10(*drive, 0, 32).Good());
  EXPECT_EQ(Write10(*drive, 96, 32).Sense(), "03/0C/00");
  EXPECT_TRUE(Write10(*drive, 32, 32).Good());
  EXPECT_EQ(Read10(*drive, 0, 32).Sense(), "03/11/00");
  EXPECT_TRUE(Read10(*drive, 8, 8).Good());

  auto empty = VirtualDrive::FromSpec(dir / "empty.img:bd-re:empty-tray", error);
  ASSERT_TRUE(empty) << error;
  empty->Open(platform::OpenMode::ReadWrite, systemError);
  EXPECT_EQ(TestUnitReady(*empty).Sense(), "02/3A/01");
  empty->InjectEmptyTray(false);
  EXPECT_TRUE(TestUnitReady(*empty).Good());

  auto refusing = VirtualDrive::FromSpec(dir / "plus.img:dvd+rw:refuse-unformatted", error);
  ASSERT_TRUE(refusing) << error;
  refusing->Open(platform::OpenMode::ReadWrite, systemError);
  EXPECT_EQ(Write10(*refusing, 0, 16).Sense(), "05/30/05");

  // A held write: the one covering the LBA and every one after it.
  auto held = VirtualDrive::FromSpec(dir / "held.img:cdr:hold-write=40", error);
  ASSERT_TRUE(held) << error;
  held->Open(platform::OpenMode::ReadWrite, systemError);
  EXPECT_TRUE(Write10(*held, 0, 32).Good());
  EXPECT_EQ(Write10(*held, 32, 32).Sense(), "02/04/08");
  EXPECT_EQ(Write10(*held, 32, 8).Sense(), "02/04/08") << "held from then on";
  EXPECT_TRUE(DiscInfo(*held).Good()) << "other commands are answered";

  // Text that is no option stays part of the file name.
  auto named = VirtualDrive::FromSpec(dir / "odd:busy=x.img:cdr", error);
  ASSERT_TRUE(named) << error;
  EXPECT_EQ(named->Path(), dir / "odd:busy=x.img");
}

// A deferred write error: flushes and closes fail from the first WRITE on,
// every one or the next N; a flush before any write is a probe and passes.
TEST(VirtualDriveTextFaults, SyncAndCloseErrorsMeetTheFlushesAndClosesAfterTheFirstWrite) {
  TempDir dir;
  std::string error;
  auto drive = VirtualDrive::FromSpec(dir / "disc.img:dvd+rw:sync-error,close-error=1", error);
  ASSERT_TRUE(drive) << error;
  uint32_t systemError = 0;
  drive->Open(platform::OpenMode::ReadWrite, systemError);
  drive->SetLongOperationPolls(0);
  EXPECT_TRUE(SynchronizeCache(*drive, false).Good());
  EXPECT_TRUE(Write10(*drive, 0, 32).Good());
  EXPECT_EQ(SynchronizeCache(*drive, false).Sense(), "03/0C/00");
  EXPECT_EQ(SynchronizeCache(*drive, true).Sense(), "03/0C/00");
  EXPECT_EQ(CloseTrackSession(*drive, 3, 0xFF).Sense(), "03/0C/00");
  EXPECT_TRUE(CloseTrackSession(*drive, 3, 0xFF).Good());
}

TEST(VirtualDriveTextFaults, OptionsParseStrictly) {
  struct Case {
    const char* Text;
    bool Valid;
  };
  for (const Case& c : {Case{"4x", true}, Case{"2.4x", true}, Case{"0x", false}, Case{"x", false}, Case{"-1x", false},
                        Case{"busy=3", true}, Case{"busy=", false}, Case{"busy=-1", false}, Case{"busy=3,reset", true},
                        Case{"write-error=4294967295", true}, Case{"write-error=4294967296", false},
                        Case{"reset,", false}, Case{"tray", false}, Case{"hold-write=0", true},
                        Case{"hold-write=-1", false}, Case{"sync-error", true}, Case{"close-error=2", true},
                        Case{"sync-error=", false}, Case{"close-errors", false}}) {
    platform::VirtualDriveOptions options;
    EXPECT_EQ(platform::ParseVirtualDriveOptions(c.Text, options), c.Valid) << c.Text;
  }
  platform::VirtualDriveOptions options;
  ASSERT_TRUE(platform::ParseVirtualDriveOptions("2.5x,busy=4,write-error=9,reset-sector0=2,hold-write=64", options));
  EXPECT_EQ(options.Pace, 2.5);
  EXPECT_EQ(options.Faults.BusyCommands, 4);
  EXPECT_EQ(options.Faults.ResetSectorZeroWrites, 2);
  EXPECT_EQ(options.Faults.WriteErrors.count(9), 1u);
  EXPECT_EQ(options.Faults.HoldWriteAt, 64u);
}

// The usage, the manual page and the completion list these forms: each one,
// filled in, is an option the drive takes.
TEST(VirtualDriveTextFaults, EveryListedOptionFormParses) {
  static const std::pair<const char*, const char*> kValues[] = {{"Nx", "4x"}, {"LBA", "7"}, {"=N", "=3"}};
  const auto filledIn = [](std::string form) {
    for (const auto& [placeholder, value] : kValues) {
      if (const size_t at = form.find(placeholder); at != std::string::npos) form.replace(at, std::strlen(placeholder), value);
    }
    return form;
  };
  ASSERT_FALSE(platform::VirtualDriveOptionHelps().empty());
  for (const platform::VirtualDriveOptionHelp& help : platform::VirtualDriveOptionHelps()) {
    std::string form = help.Form;
    std::vector<std::string> texts;
    if (const size_t bracket = form.find("[="); bracket != std::string::npos) {
      texts = {form.substr(0, bracket), filledIn(form.substr(0, bracket) + "=N")};
    } else {
      texts = {filledIn(form)};
    }
    for (const std::string& text : texts) {
      platform::VirtualDriveOptions options;
      EXPECT_TRUE(platform::ParseVirtualDriveOption(text, options)) << help.Form << " as " << text;
    }
  }
}

TEST(VirtualDrivePace, APacedDriveFillsItsBufferAndDrainsItByTheClock) {
  TempDir dir;
  std::string error;
  auto drive = VirtualDrive::FromSpec(dir / "disc.img:cdr:1x", error);
  ASSERT_TRUE(drive) << error;
  uint32_t systemError = 0;
  drive->Open(platform::OpenMode::ReadWrite, systemError);
  EXPECT_EQ(drive->Pace(), 1.0);
  // 1 MiB fits the 4 MiB buffer at once; at 150 KiB/s it drains a sixth of
  // it a second, so most of it still waits when the buffer is asked.
  for (uint32_t lba = 0; lba < 512; lba += 32) ASSERT_TRUE(Write10(*drive, lba, 32).Good());
  const Answer buffer = Send(*drive, {0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12);
  ASSERT_TRUE(buffer.Good());
  EXPECT_LT(buffer.BE32(8), buffer.BE32(4) - 512u * 1024) << "more than half a MiB waits in the buffer";
  ASSERT_TRUE(SynchronizeCache(*drive, true).Good());
  EXPECT_EQ(TestUnitReady(*drive).Sense(), "02/04/08") << "the buffer still drains";
  drive->SetPace(std::nullopt);
  EXPECT_FALSE(drive->Pace());
}

}  // namespace

namespace {

// A recording thread sends commands while the test injects faults, as the
// fault tests of a running recording do.
TEST(VirtualDriveThreads, FaultsMayBeInjectedWhileAnotherThreadWrites) {
  TempDir dir;
  auto drive = NewDrive(dir, platform::kProfileDvdPlusRw);
  ASSERT_TRUE(drive);
  std::promise<void> started;
  std::atomic<bool> injected{false};
  uint64_t good = 0;
  std::thread writer([&] {
    bool goodSinceInjection = false;
    bool told = false;
    for (uint32_t lba = 0; good < 64 || !goodSinceInjection; lba = (lba + 32) % 4096) {
      const bool seen = injected.load();
      const bool ok = Write10(*drive, lba, 32).Good();
      if (!told) started.set_value();
      told = true;
      good += ok ? 1 : 0;
      goodSinceInjection = goodSinceInjection || (ok && seen);  // the busy and not-ready answers are used up
    }
  });
  started.get_future().wait();
  drive->InjectBusy(3);
  drive->InjectNotReady(0x08, 3);
  drive->InjectWriteError(4000);
  drive->SetPace(std::nullopt);
  injected = true;
  writer.join();
  EXPECT_TRUE(Read10(*drive, 0, 32).Good());
  EXPECT_EQ(Write10(*drive, 3999, 2).Sense(), "03/0C/00");
  const VirtualDrive::Statistics stats = drive->Stats();
  EXPECT_EQ(stats.BlocksWritten, good * 32);
  EXPECT_GE(stats.Commands, good + 2);
  EXPECT_GT(stats.TimeInExecute.count(), 0);
}

}  // namespace
