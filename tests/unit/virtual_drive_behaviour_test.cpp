// The virtual drive as a recorder: sessions and tracks, test writes,
// formats and blanking, long operations, speeds, the tray, persistence and
// injected faults.
#include <gtest/gtest.h>

#include <fstream>

#include "virtual_drive_support.h"

using namespace vdtest;
using platform::VirtualDrive;
using testing_support::TempDir;

namespace {

// Treats the virtual drive as a host would a real recorder: it sends command blocks through small
// helpers and checks the returned bytes or the sense, written as key/code/qualifier. What one
// command does to tracks, sessions, profile or pending conditions shows in the answers to later
// ones, so the order of the calls within a test matters. A test makes its medium in its own
// temporary folder, and the persistence tests open such a medium again to see what was stored with
// it.
TEST(VirtualDriveRecording, CdRSessionsAndTracksFollowTheWrites) {
  TempDir dir;
  auto drive = NewDrive(dir, platform::kProfileCdR);
  ASSERT_TRUE(drive);
  // The mode is read when a session is closed, and it decides whether another session may follow.
  ASSERT_TRUE(SetWriteParameters(*drive, false, 3).Good());  // multi-session
  ASSERT_TRUE(Write10(*drive, 0, 100, 0x11).Good());
  EXPECT_EQ(TrackInfo(*drive, 1).BE32(12), 100u) << "next writable address";
  // Blocks 0 to 99 are recorded, and a sequential medium takes data only at its next writable
  // address, now 100.
  EXPECT_EQ(Write10(*drive, 99, 1).Sense(), "05/21/02") << "an address already written";
  const Answer incomplete = DiscInfo(*drive);
  // The lower two bits give the state of the disc and the next two that of the last session: 0x05
  // is 1 and 1, both incomplete.
  EXPECT_EQ(incomplete.Data[2] & 0x0F, 0x05) << "incomplete disc, incomplete session";

  ASSERT_TRUE(CloseTrackSession(*drive, 1, 1).Good());
  const Answer track1 = TrackInfo(*drive, 1);
  EXPECT_EQ(track1.BE32(24), 100u);
  EXPECT_EQ(track1.Data[7] & 1, 0) << "a closed track has no next writable address";
  const Answer track2 = TrackInfo(*drive, 2);
  // The first track ended at 100 and the pre-gap takes 150 blocks.
  EXPECT_EQ(track2.BE32(8), 250u) << "the next track starts after the pre-gap";

  ASSERT_TRUE(Write10(*drive, 250, 10, 0x22).Good());
  ASSERT_TRUE(CloseTrackSession(*drive, 2).Good());
  const Answer appendable = DiscInfo(*drive);
  EXPECT_EQ(appendable.Data[2] & 0x0F, 0x01) << "appendable disc, empty last session";
  EXPECT_EQ(appendable.Data[4], 2) << "sessions";
  // The second session is still empty, but the invisible track waiting for data in it already
  // counts as track 3.
  EXPECT_EQ(appendable.Data[6], 3) << "last track in last session";
  // The gap after the first session is 6750 blocks of lead-out, 4500 of lead-in and 150 of
  // pre-gap, together 11400.
  EXPECT_EQ(TrackInfo(*drive, 0xFF).BE32(12), 260u + 11400) << "second session after lead-out and lead-in";

  // The table of contents lists the closed tracks and the lead-out.
  const Answer toc = Send(*drive, {0x43, 0, 0, 0, 0, 0, 1, 0, 255, 0}, 255);
  ASSERT_TRUE(toc.Good()) << toc.Sense();
  EXPECT_EQ(toc.Data[3], 2) << "last track";
  // The answer has a 4-byte header and 8 bytes for each track, with the address in the last four.
  // The second entry is therefore at 4 + 8 and the lead-out, numbered 0xAA, at 4 + 16.
  EXPECT_EQ(toc.BE32(4 + 8 + 4), 250u);
  EXPECT_EQ(toc.Data[4 + 16 + 2], 0xAA);
  EXPECT_EQ(toc.BE32(4 + 16 + 4), 260u);

  // Closing the next session without the multi-session mark finalizes.
  ASSERT_TRUE(Write10(*drive, 11660, 5).Good());
  // The parameter must change before the close, because the session closed next is the one it
  // finalizes.
  ASSERT_TRUE(SetWriteParameters(*drive, false, 0).Good());
  ASSERT_TRUE(CloseTrackSession(*drive, 2).Good());
  EXPECT_EQ(DiscInfo(*drive).Data[2] & 0x0F, 0x0E) << "complete disc, complete session";
  EXPECT_EQ(TrackInfo(*drive, 0xFF).Sense(), "05/24/00") << "no invisible track";
  EXPECT_EQ(Write10(*drive, 11665, 1).Sense(), "05/21/02");

  // Finalizing ends writing but leaves the data of the earlier session readable.
  const Answer data = Read10(*drive, 250, 10);
  ASSERT_TRUE(data.Good());
  EXPECT_EQ(data.Data.front(), 0x22);
  EXPECT_EQ(data.Data.back(), 0x22);
}

TEST(VirtualDriveRecording, TestWriteChangesNothingOnTheMedium) {
  TempDir dir;
  auto drive = NewDrive(dir, platform::kProfileDvdR);
  ASSERT_TRUE(drive);
  ASSERT_TRUE(SetWriteParameters(*drive, true, 0, 0).Good());
  // In test mode the reservation exists in the simulation alone; it covers blocks 0 to 63 there.
  ASSERT_TRUE(ReserveTrack(*drive, 64).Good());
  ASSERT_TRUE(Write10(*drive, 0, 32).Good());
  // 32 + 48 = 80 goes beyond 64. The refused write must not move the simulated address, or the
  // next write at 32 would fail.
  EXPECT_EQ(Write10(*drive, 32, 48).Sense(), "05/21/02") << "crosses the simulated reservation's end";
  ASSERT_TRUE(Write10(*drive, 32, 32).Good()) << "the simulation follows its own next writable address";
  ASSERT_TRUE(CloseTrackSession(*drive, 2).Good());
  EXPECT_EQ(DiscInfo(*drive).Data[2] & 3, 0) << "still blank";
  // The free block count is back at the medium's full capacity, so neither the reservation nor the
  // writes have used any of it.
  EXPECT_EQ(TrackInfo(*drive, 1).BE32(16), 2295104u);
  std::ifstream medium(dir / "disc.img", std::ios::ate | std::ios::binary);
  // The stream is opened at its end, so its position is the file size. A missing file would give
  // -1 and fail here as well.
  EXPECT_EQ(medium.tellg(), 0);
}

TEST(VirtualDriveRecording, ReservedTrackTakesExactlyItsSize) {
  TempDir dir;
  auto drive = NewDrive(dir, platform::kProfileDvdR);
  ASSERT_TRUE(drive);
  ASSERT_TRUE(ReserveTrack(*drive, 40).Good());
  const Answer reserved = TrackInfo(*drive, 1);
  // An ECC block has 16 sectors, so 40 becomes 3 x 16 = 48.
  EXPECT_EQ(reserved.BE32(24), 48u) << "rounded up to whole ECC blocks";
  EXPECT_EQ(reserved.Data[6] & 0x80, 0x80) << "reserved track";
  EXPECT_EQ(TrackInfo(*drive, 2).BE32(8), 48u) << "the invisible track follows";
  EXPECT_EQ(ReserveTrack(*drive, 16).Good(), true) << "the invisible track may be reserved in turn";
  EXPECT_EQ(Write10(*drive, 32, 32).Sense(), "05/21/02") << "crosses the reservation's end";
  ASSERT_TRUE(Write10(*drive, 0, 48).Good());
  // This bit marks the next writable address as valid. It goes out once the track is full, without
  // a close command.
  EXPECT_EQ(TrackInfo(*drive, 1).Data[7] & 1, 0) << "full";
}

TEST(VirtualDriveRecording, DvdPlusRwFormatsOnFirstWriteOrRefusesWhenTold) {
  TempDir dir;
  auto drive = NewDrive(dir, platform::kProfileDvdPlusRw);
  ASSERT_TRUE(drive);
  // With this setting the drive refuses the first write instead of formatting by itself; the
  // second drive below keeps the default.
  drive->SetRefuseUnformattedWrite(true);
  EXPECT_EQ(Write10(*drive, 0, 16).Sense(), "05/30/05");
  // The next two status requests will find the drive busy and the third will succeed, as the three
  // answers after the format show.
  drive->SetLongOperationPolls(2);
  // The first four bytes are the list header, with a descriptor length of 8. The block count
  // 0x00230540 is 2295104, and 0x98 is format type 0x26 shifted left by two.
  ASSERT_TRUE(FormatUnit(*drive, {0, 0x82, 0, 8, 0x00, 0x23, 0x05, 0x40, 0x98, 0, 0, 0}).Good());
  EXPECT_EQ(DiscInfo(*drive).Sense(), "02/04/04") << "format in progress";
  EXPECT_EQ(TestUnitReady(*drive).Sense(), "02/04/04");
  EXPECT_EQ(TestUnitReady(*drive).Sense(), "good");
  EXPECT_EQ(DiscInfo(*drive).Data[2] & 3, 2) << "formatted";
  // Block 1000 is written before block 0, which a sequential medium would refuse.
  ASSERT_TRUE(Write10(*drive, 1000, 16, 0x5A).Good()) << "random writes";
  ASSERT_TRUE(Write10(*drive, 0, 16, 0x5B).Good());

  // A second folder keeps the new medium apart from the one just formatted.
  TempDir other;
  auto fresh = NewDrive(other, platform::kProfileDvdPlusRw);
  ASSERT_TRUE(Write10(*fresh, 0, 16).Good()) << "the drive formats in the background";
  EXPECT_EQ(DiscInfo(*fresh).Data[2] & 3, 2);
}

TEST(VirtualDriveRecording, DvdRwTurnsRestrictedByFormatAndSequentialByBlank) {
  TempDir dir;
  auto drive = NewDrive(dir, platform::kProfileDvdRwSequential);
  ASSERT_TRUE(drive);
  ASSERT_TRUE(FormatUnit(*drive, {0, 0x82, 0, 8, 0, 0, 0, 0, 0x15 << 2, 0, 0, 16}).Good());
  EXPECT_EQ(CurrentProfile(*drive).BE16(6), platform::kProfileDvdRwRestricted);
  // Nothing has been recorded before block 160, so this write shows that the format lifted the
  // sequential order.
  ASSERT_TRUE(Write10(*drive, 160, 16).Good());
  ASSERT_TRUE(Blank(*drive, 1, true).Good());
  EXPECT_EQ(CurrentProfile(*drive).BE16(6), platform::kProfileDvdRwSequential);
  EXPECT_EQ(DiscInfo(*drive).Data[2] & 3, 0);
  // The same command as before the blanking now fails, because the next writable address is 0
  // again.
  EXPECT_EQ(Write10(*drive, 160, 16).Sense(), "05/21/02") << "sequential again";
}

TEST(VirtualDriveRecording, ImmediateOperationsAnswerNotReadyForAWhile) {
  TempDir dir;
  auto drive = NewDrive(dir, platform::kProfileCdRw);
  ASSERT_TRUE(drive);
  // One poll means that a single command is turned away before the operation counts as finished.
  drive->SetLongOperationPolls(1);
  ASSERT_TRUE(Write10(*drive, 0, 10).Good());
  ASSERT_TRUE(SynchronizeCache(*drive, true).Good());
  // The qualifier tells which operation is running: 08 for the write still being completed, 07 for
  // the blanking below.
  EXPECT_EQ(DiscInfo(*drive).Sense(), "02/04/08");
  EXPECT_TRUE(DiscInfo(*drive).Good());
  ASSERT_TRUE(Blank(*drive, 0, true).Good());
  // INQUIRY does not use up the poll either, since the next command still finds the drive busy.
  EXPECT_TRUE(Send(*drive, {0x12, 0, 0, 0, 36, 0}, 36).Good()) << "INQUIRY answers during the operation";
  EXPECT_EQ(TestUnitReady(*drive).Sense(), "02/04/07");
  EXPECT_EQ(DiscInfo(*drive).Data[2] & 3, 0) << "blank";
}

TEST(VirtualDriveSpeeds, SpeedsRoundToThoseOfTheMedium) {
  TempDir dir;
  auto drive = NewDrive(dir, platform::kProfileCdR);
  ASSERT_TRUE(drive);
  struct Case {
    uint16_t Requested, Selected;
  };
  // The drive takes the highest speed not above the request: 2823 gives 2822 and 0xFFFF the
  // maximum. A request below the slowest speed, such as 100, gives the slowest.
  for (const Case& c : {Case{2823, 2822}, Case{0xFFFF, 8467}, Case{100, 706}, Case{8467, 8467}}) {
    ASSERT_TRUE(SetCdSpeed(*drive, 0xFFFF, c.Requested).Good());
    // The page follows an 8-byte header and has the selected write speed at its byte 20.
    EXPECT_EQ(ModeSense(*drive, 0x2A).BE16(8 + 20), c.Selected) << c.Requested;
  }
  // The upper two bits of this byte choose the kind of values; 0x80 asks for the defaults instead
  // of the current ones.
  const Answer defaults = Send(*drive, {0x5A, 0, 0x80 | 0x2A, 0, 0, 0, 0, 0, 128, 0}, 128);
  EXPECT_EQ(defaults.BE16(8 + 20), 8467u) << "default values show the maximum";

  TempDir plus;
  auto dvd = NewDrive(plus, platform::kProfileDvdPlusR);
  // Here the speed is given as an amount of data and a time: 0x2B48 = 11080 KB in 0x03E8 = 1000 ms
  // is 11080 KB/s.
  std::vector<uint8_t> descriptor(28, 0);
  descriptor[11] = 0xFF;                      // end LBA
  descriptor[14] = 0x2B, descriptor[15] = 0x48;  // read 11080 KB
  descriptor[18] = 0x03, descriptor[19] = 0xE8;  // per 1000 ms
  descriptor[22] = 0x2B, descriptor[23] = 0x48;  // write 11080 KB
  descriptor[26] = 0x03, descriptor[27] = 0xE8;  // per 1000 ms
  ASSERT_TRUE(SendOut(*dvd, {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0}, descriptor).Good());
  EXPECT_EQ(ModeSense(*dvd, 0x2A).BE16(8 + 20), 11080u);
}

TEST(VirtualDriveTray, EjectAndLoadAsARealTray) {
  TempDir dir;
  auto drive = NewDrive(dir, platform::kProfileCdR);
  ASSERT_TRUE(drive);
  ASSERT_TRUE(PreventRemoval(*drive, true).Good());
  EXPECT_EQ(ModeSense(*drive, 0x2A).Data[8 + 6] & 0x02, 0x02) << "lock state";
  ASSERT_TRUE(PreventRemoval(*drive, false).Good());
  ASSERT_TRUE(StartStop(*drive, 0x02).Good());
  EXPECT_EQ(TestUnitReady(*drive).Sense(), "02/3A/02");
  // An empty drive reports profile 0, as the profile belongs to the medium.
  EXPECT_EQ(CurrentProfile(*drive).BE16(6), 0u);
  ASSERT_TRUE(StartStop(*drive, 0x03).Good());
  // The attention is reported once and is gone with that report, so the following request
  // succeeds.
  EXPECT_EQ(TestUnitReady(*drive).Sense(), "06/28/00") << "medium may have changed";
  EXPECT_EQ(TestUnitReady(*drive).Sense(), "good");
  // The tray is already closed, so no change of medium may be reported.
  ASSERT_TRUE(StartStop(*drive, 0x03).Good());
  EXPECT_EQ(TestUnitReady(*drive).Sense(), "good") << "loading a closed tray changes nothing";
}

TEST(VirtualDriveTray, EachEjectAndLoadPutsInTheNextMediumOfTheList) {
  TempDir dir;
  std::string error;
  // A pressed disc first, then a new medium.
  const std::string first = dir.WriteFile("first.img", std::string(4 * 2048, 'Z'));
  const std::string second = dir / "second.img";
  // Opening it once with a profile stores the state beside the image. The list below can then name
  // the file without a profile of its own.
  ASSERT_TRUE(VirtualDrive::Open(first, platform::kProfileCdRom, error)) << error;
  // The media are separated by commas, and the profile stands behind the last colon.
  auto drive = VirtualDrive::FromSpec(first + "," + second + ":dvd+rw", error);
  ASSERT_TRUE(drive) << error;
  uint32_t systemError = 0;
  ASSERT_TRUE(drive->Open(platform::OpenMode::ReadWrite, systemError));
  EXPECT_EQ(drive->Path(), first);
  EXPECT_EQ(CurrentProfile(*drive).BE16(6), platform::kProfileCdRom) << "a medium keeps its own profile";
  // Moving on to the next medium takes an eject followed by a load; the load alone must not do it.
  ASSERT_TRUE(StartStop(*drive, 0x03).Good());
  EXPECT_EQ(drive->Path(), first) << "a load without an eject changes nothing";
  ASSERT_TRUE(StartStop(*drive, 0x02).Good());
  EXPECT_EQ(drive->Path(), first) << "the tray is open: nothing is put in yet";
  ASSERT_TRUE(StartStop(*drive, 0x03).Good());
  EXPECT_EQ(drive->Path(), second);
  EXPECT_EQ(TestUnitReady(*drive).Sense(), "06/28/00");
  EXPECT_EQ(CurrentProfile(*drive).BE16(6), platform::kProfileDvdPlusRw) << "a new medium takes the profile given";
  // A blank medium has no readable blocks, so even block 0 is out of range.
  EXPECT_EQ(Read10(*drive, 0, 1).Sense(), "05/21/00") << "blank";
  ASSERT_TRUE(Write10(*drive, 0, 16).Good());
  // After the last medium of the list it goes back in; it kept what was written.
  ASSERT_TRUE(StartStop(*drive, 0x02).Good());
  ASSERT_TRUE(StartStop(*drive, 0x03).Good());
  EXPECT_EQ(drive->Path(), second);
  EXPECT_EQ(TestUnitReady(*drive).Sense(), "06/28/00");
  // Block 0 can be read now, so the data written before the eject was kept.
  EXPECT_TRUE(Read10(*drive, 0, 1).Good());
}

TEST(VirtualDriveFaults, InjectedFaultsAnswerAsTheDriveWould) {
  TempDir dir;
  auto drive = NewDrive(dir, platform::kProfileDvdRam);
  ASSERT_TRUE(drive);
  drive->InjectMediumError(40);
  // The write covers blocks 32 to 47 and thus the faulty 40. It fails with a write error, and the
  // read of 39 and 40 below with a read error.
  EXPECT_EQ(Write10(*drive, 32, 16).Sense(), "03/0C/00");
  EXPECT_EQ(Read10(*drive, 39, 2).Sense(), "03/11/00");
  // The fault belongs to the one block, so a read that starts just behind it succeeds.
  EXPECT_TRUE(Read10(*drive, 41, 2).Good());

  // The count is used up by commands of whatever kind: here one goes to the status request and one
  // to INQUIRY.
  drive->InjectBusy(2);
  EXPECT_EQ(TestUnitReady(*drive).Sense(), "busy");
  EXPECT_EQ(Send(*drive, {0x12, 0, 0, 0, 36, 0}, 36).Sense(), "busy");
  EXPECT_TRUE(TestUnitReady(*drive).Good());

  // The first argument appears as the qualifier in the answer and the second is the number of
  // commands refused.
  drive->InjectNotReady(0x08, 2);
  EXPECT_EQ(Write10(*drive, 0, 16).Sense(), "02/04/08");
  EXPECT_EQ(Write10(*drive, 0, 16).Sense(), "02/04/08");
  EXPECT_TRUE(Write10(*drive, 0, 16).Good());

  drive->InjectReset();
  EXPECT_TRUE(Send(*drive, {0x12, 0, 0, 0, 36, 0}, 36).Good()) << "INQUIRY does not take the attention";
  // INQUIRY left the attention pending, so the next command receives it in place of its own result
  // and thereby clears it.
  EXPECT_EQ(TestUnitReady(*drive).Sense(), "06/29/00");
  EXPECT_TRUE(TestUnitReady(*drive).Good());
}

TEST(VirtualDrivePersistence, AMediumKeepsItsStateAndDataBetweenRuns) {
  TempDir dir;
  {
    // The inner block destroys the drive, and so closes the medium, before the image is opened
    // again.
    auto drive = NewDrive(dir, platform::kProfileDvdPlusR);
    ASSERT_TRUE(drive);
    ASSERT_TRUE(SetWriteParameters(*drive, false, 3, 2).Good());
    ASSERT_TRUE(Write10(*drive, 0, 32, 0x77).Good());
    ASSERT_TRUE(CloseTrackSession(*drive, 1, 1).Good());
    // The track is closed first and the session after it; the disc then has an empty second
    // session, checked below.
    ASSERT_TRUE(CloseTrackSession(*drive, 2, 0xFF).Good());
  }
  {
    std::string error;
    // The state file's profile wins over the one given.
    auto drive = VirtualDrive::Open(dir / "disc.img", platform::kProfileCdR, error);
    ASSERT_TRUE(drive) << error;
    uint32_t systemError;
    drive->Open(platform::OpenMode::ReadWrite, systemError);
    EXPECT_EQ(CurrentProfile(*drive).BE16(6), platform::kProfileDvdPlusR);
    const Answer disc = DiscInfo(*drive);
    EXPECT_EQ(disc.Data[2] & 3, 1);
    EXPECT_EQ(disc.Data[4], 2);
    // Block 31 is the last one written, so the data was kept to its end.
    EXPECT_EQ(Read10(*drive, 31, 1).Data[0], 0x77);
    // 32 blocks were written and 30720 lie between the sessions, so recording goes on at 30752.
    ASSERT_TRUE(Write10(*drive, 32 + 30720, 16).Good()) << "the second session's next writable address";
  }
  // Writes without a flush point are kept when the drive is closed.
  auto again = Reopen(dir);
  // 30752 + 16 = 30768 shows that the last write was stored without a synchronize or close command
  // in between.
  EXPECT_EQ(TrackInfo(*again, 0xFF).BE32(12), 32u + 30720 + 16);
}

TEST(VirtualDrivePersistence, RefusesWhatIsNoVirtualMedium) {
  TempDir dir;
  std::string error;
  // A new medium cannot be made without knowing its kind, so the profile may be left out only
  // where stored state supplies it.
  EXPECT_FALSE(VirtualDrive::Open(dir / "new.img", std::nullopt, error));
  EXPECT_NE(error.find("needs a profile"), std::string::npos) << error;
  dir.WriteFile("data.img", "precious");
  // An existing file without stored state may be the user's own data, so it is refused even though
  // the profile is writable, and its content must stay as it was.
  EXPECT_FALSE(VirtualDrive::Open(dir / "data.img", platform::kProfileCdR, error));
  EXPECT_NE(error.find("no virtual medium"), std::string::npos) << error;
  EXPECT_EQ(testing_support::ReadWholeFile(dir / "data.img"), "precious");
  // A pressed disc cannot start out blank, so its image has to exist already.
  EXPECT_FALSE(VirtualDrive::Open(dir / "missing.iso", platform::kProfileDvdRom, error));
  // The state has a profile, so leaving it out below is no reason to refuse; the track line is
  // what fails.
  dir.WriteFile("bad.img.state", "ombrel-virtual-medium 1\nprofile cdr\ncapacity 10\ntrack 1 5 0 9 0\n");
  EXPECT_FALSE(VirtualDrive::Open(dir / "bad.img", std::nullopt, error));
  EXPECT_NE(error.find("damaged"), std::string::npos) << error;

  // Only the last colon separates the profile, so a path may contain colons itself.
  auto spec = VirtualDrive::FromSpec(dir / "a:b.img:bd-re", error);
  ASSERT_TRUE(spec) << error;
  EXPECT_EQ(spec->Profile(), platform::kProfileBdRe);
  EXPECT_EQ(spec->Path(), dir / "a:b.img");
}

}  // namespace

namespace {

TEST(VirtualDriveQueries, BufferFeaturesAtipAndTimestampAnswerAsMmcSays) {
  TempDir dir;
  // Several media share this folder, so they are given names of their own.
  auto dvd = NewDrive(dir, platform::kProfileDvdR, "dvd.img");
  ASSERT_TRUE(dvd);
  ASSERT_TRUE(Write10(*dvd, 0, 32).Good());
  // The answer has the size of the buffer at byte 4 and its free part at byte 8, so the two are
  // equal once nothing waits to be written.
  const Answer buffer = Send(*dvd, {0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12);
  ASSERT_TRUE(buffer.Good());
  EXPECT_EQ(buffer.BE32(4), 4u * 1024 * 1024);
  EXPECT_LT(buffer.BE32(8), buffer.BE32(4)) << "the write is still in the buffer";
  ASSERT_TRUE(SynchronizeCache(*dvd, false).Good());
  const Answer flushed = Send(*dvd, {0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12);
  EXPECT_EQ(flushed.BE32(8), flushed.BE32(4));

  const Answer dvdMinus = Feature(*dvd, 0x002F);
  ASSERT_GE(dvdMinus.BE32(0), 8u);
  EXPECT_EQ(dvdMinus.Data[12] & 0x06, 0x06) << "test write and DVD-RW";
  // The length does not count its own four bytes, so a header of 8 bytes without a feature behind
  // it gives 4.
  EXPECT_EQ(Feature(*dvd, 0x0050).BE32(0), 4u) << "no HD DVD: the header alone";
  EXPECT_EQ(Feature(*dvd, 0x002A).Data[12] & 1, 1) << "DVD+RW write";

  // The length 20 leaves out its own two bytes: 8 bytes come before the 14 digits, 22 in total,
  // which is also the length in the command.
  std::vector<uint8_t> stamp = {0, 20, 0, 0, 0, 0, 0, 0};
  for (char ch : std::string("20240229235959")) stamp.push_back(static_cast<uint8_t>(ch));
  EXPECT_TRUE(SendOut(*dvd, {0xBF, 0, 0, 0, 0, 0, 0, 0x0F, 0, 22, 0, 0}, stamp).Good());
  // Byte 10 is the third digit of the year. The length stays right, so the refusal concerns the
  // content.
  stamp[10] = 'x';
  EXPECT_EQ(SendOut(*dvd, {0xBF, 0, 0, 0, 0, 0, 0, 0x0F, 0, 22, 0, 0}, stamp).Sense(), "05/26/00");

  auto plus = NewDrive(dir, platform::kProfileDvdPlusR, "plus.img");
  // The code 24 refuses a field of the command, unlike the 26 above for bad data: the medium does
  // not take a time stamp at all.
  EXPECT_EQ(SendOut(*plus, {0xBF, 0, 0, 0, 0, 0, 0, 0x0F, 0, 22, 0, 0}, std::vector<uint8_t>(22, 0)).Sense(),
            "05/24/00") << "no time stamp on DVD+R";

  // Bit 7 is set for both kinds of disc, and bit 6 marks the rewritable one. The file is named
  // after the profile so that the second pass does not open the first medium.
  for (auto [profile, discType] : {std::pair{platform::kProfileCdR, 0x80}, std::pair{platform::kProfileCdRw, 0xC0}}) {
    auto cd = NewDrive(dir, profile, std::string(platform::ProfileName(profile)) + ".img");
    const Answer atip = Send(*cd, {0x43, 0x02, 4, 0, 0, 0, 0, 0, 30, 0}, 30);
    ASSERT_TRUE(atip.Good());
    EXPECT_EQ(atip.Data[6] & 0xC0, discType);
    EXPECT_EQ(atip.Data[12], 79) << "last possible lead-out 79:59:71";
    EXPECT_EQ(atip.Data[13], 59);
    EXPECT_EQ(atip.Data[14], 71);
  }
}

}  // namespace
