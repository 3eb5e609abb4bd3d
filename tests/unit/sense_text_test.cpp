// The meaning shown beside a drive's sense code: key, ASC and ASCQ with the
// most precise MMC meaning known, the plain-language advice for it, and the
// component's description of the pending sense code a failed command left.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "engine/krvKVNDPro.h"
#include "engine/krvSenseText.h"
#include "platform/VirtualDrive.h"
#include "scsi_test_support.h"
#include "support/TempDir.h"

namespace {

struct SenseCase {
  const char* Name;
  std::optional<uint8_t> Key;
  uint8_t Asc;
  uint8_t Ascq;
  const char* Text;
};

const SenseCase kSenseCases[] = {
    {"WriteError", 0x03, 0x0C, 0x00, "03/0C/00: write error"},
    {"InvalidFieldInCdb", 0x05, 0x24, 0x00, "05/24/00: invalid field in CDB"},
    {"TrayOpen", 0x02, 0x3A, 0x02, "02/3A/02: medium not present, tray open"},
    {"PowerCalibrationAreaFull", 0x03, 0x73, 0x02, "03/73/02: power calibration area is full"},
    // A qualifier the table lacks takes the meaning shared by its ASC.
    {"UnlistedQualifierOfAKnownCode", 0x02, 0x04, 0x63, "02/04/63: not ready"},
    // A code the table lacks is named by its key.
    {"UnknownCodeNamedByItsKey", 0x04, 0x99, 0x01, "04/99/01: hardware error"},
    {"KeyInTheLowFourBitsOnly", 0xE3, 0x11, 0x00, "03/11/00: unrecovered read error"},
    {"WithoutKey", std::nullopt, 0x0C, 0x09, "0C/09: write error, loss of streaming"},
    {"WithoutKeyUnknown", std::nullopt, 0x99, 0x99, "99/99: unknown sense code"},
};

class SenseText : public ::testing::TestWithParam<SenseCase> {};

TEST_P(SenseText, NamesTheCodesAndTheirMeaning) {
  const SenseCase& c = GetParam();
  EXPECT_EQ(engine::DescribeSense(c.Key, c.Asc, c.Ascq), c.Text);
}

INSTANTIATE_TEST_SUITE_P(Sense, SenseText, ::testing::ValuesIn(kSenseCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.Name); });

// The advice for each code a user meets: the reason's words and what to
// try, one case for every line of the table (a shared line is met through
// a qualifier of its own code).
struct AdviceCase {
  uint8_t Asc;
  uint8_t Ascq;
  const char* Text;
};

const AdviceCase kAdviceCases[] = {
    {0x04, 0x08, "The drive is busy or not ready yet. Try: wait until the drive has finished what it is doing and try again."},
    {0x09, 0x02, "The drive lost the track of the disc. Try: clean the disc, choose a slower speed or use another brand of media."},
    {0x0C, 0x09, "The data did not reach the drive fast enough. Try: keep buffer underrun protection on, choose a slower speed or a larger cache."},
    {0x0C, 0x00, "The drive could not write the disc at one place. Try: choose a slower speed or use another brand of media."},
    {0x11, 0x05, "The drive could not read the disc at one place. Try: clean the disc and try again; a scratched or aged disc may stay unreadable."},
    {0x21, 0x00, "The recording does not fit where the drive can write. Try: put less in the compilation or use a disc with more free space."},
    {0x21, 0x02, "The drive refused to write where the recording was to continue: the disc may be closed or written by another program. Try: use a new disc."},
    {0x27, 0x00, "The disc is write-protected. Try: remove the write protection or use another disc."},
    {0x28, 0x00, "The disc was changed or reloaded. Try: check the disc in the drive and start again."},
    {0x29, 0x00, "The drive was reset (power or bus reset). Try: check the drive's cable and power supply and start again."},
    {0x30, 0x02, "The drive cannot read this kind of disc. Try: put the disc in another drive."},
    {0x30, 0x05, "The drive cannot write this kind of disc. Try: use a kind of disc the drive can write."},
    {0x30, 0x06, "The drive cannot format this kind of disc. Try: use a kind of disc the drive can format."},
    {0x30, 0x00, "The drive cannot use this kind of disc. Try: use a kind of disc the drive supports."},
    {0x31, 0x01, "The drive could not format the disc. Try: erase the disc fully or use another disc."},
    {0x31, 0x00, "The disc's format is damaged. Try: erase the disc fully or use a new disc."},
    {0x3A, 0x02, "There is no disc in the drive and the tray is open. Try: insert a disc and close the tray."},
    {0x3A, 0x01, "There is no disc in the drive. Try: insert a disc."},
    {0x3E, 0x00, "The drive is still starting up. Try: wait a moment and try again."},
    {0x44, 0x00, "The drive reported an internal failure. Try: switch the drive off and on again; if it happens again, the drive may be faulty."},
    {0x53, 0x02, "Another program keeps the tray locked. Try: close the program that uses the drive and try again."},
    {0x57, 0x00, "The drive could not read the disc's table of contents. Try: clean the disc or try it in another drive."},
    {0x5D, 0x00, "The drive predicts its own failure. Try: save your data and replace the drive."},
    {0x63, 0x00, "The disc is full. Try: use a disc with more free space."},
    {0x6F, 0x00, "The disc is copy-protected and refused access."},
    {0x72, 0x03, "The drive could not close the session. Try: choose a slower speed or use another brand of media."},
    {0x73, 0x01, "The disc's calibration area is almost used up. Try: finalize the disc soon; few further sessions can be added."},
    {0x73, 0x02, "The disc's calibration area is used up: it takes no more recordings. Try: use a new disc."},
    {0x73, 0x03, "The drive could not calibrate its laser for this disc (power calibration failure). Try: choose a slower speed or use another brand of media."},
};

TEST(SenseAdvice, EachCodeGivesItsReasonAndWhatToTry) {
  for (const AdviceCase& c : kAdviceCases) {
    EXPECT_EQ(engine::AdviseOnSense(c.Asc, c.Ascq), c.Text) << std::hex << int(c.Asc) << "/" << int(c.Ascq);
  }
}

TEST(SenseAdvice, EveryLineOfTheTableIsMetByACase) {
  for (const engine::SenseAdvice& line : engine::SenseAdviceTable()) {
    const bool met = std::any_of(std::begin(kAdviceCases), std::end(kAdviceCases), [&](const AdviceCase& c) {
      return engine::FindSenseAdvice(c.Asc, c.Ascq) == &line;
    });
    EXPECT_TRUE(met) << "no case for " << std::hex << int(line.Asc) << "/" << int(line.Ascq) << ": " << line.Reason;
  }
}

TEST(SenseAdvice, CodesWithoutAdviceGiveNone) {
  EXPECT_EQ(engine::AdviseOnSense(0x24, 0x00), "") << "invalid field in CDB: nothing the user can do";
  EXPECT_EQ(engine::AdviseOnSense(0x99, 0x01), "");
  EXPECT_EQ(engine::FindSenseAdvice(0x00, 0x00), nullptr);
}

TEST(SenseText, EveryKeyHasAName) {
  for (int key = 0; key < 16; ++key) {
    EXPECT_NE(engine::SenseKeyName(static_cast<uint8_t>(key)), nullptr);
    EXPECT_STRNE(engine::SenseKeyName(static_cast<uint8_t>(key)), "");
  }
}

// A drive with an empty closed tray refuses TEST UNIT READY with 02/3A/01:
// the component describes that code until GetLastErrorText takes it, whose
// own text is unchanged.
TEST(SenseText, TheComponentDescribesThePendingSenseCode) {
  testing_support::TempDir dir;
  engine::TKorvendPro kvnd(false);
  scsitest::UseVirtualDrivesOnly(kvnd);
  kvnd.AddVirtualDrive(scsitest::Medium(dir, "empty.img", platform::kProfileNone));
  ASSERT_TRUE(kvnd.ScanDevices(false, "", ""));
  ASSERT_TRUE(kvnd.SelectDevice(0));
  kvnd.GetLastErrorText();  // what the selection's probes were refused
  EXPECT_EQ(kvnd.DescribeLastSense(), "");

  EXPECT_FALSE(kvnd.TestUnitReady());
  EXPECT_EQ(kvnd.DescribeLastSense(), "02/3A/01: medium not present, tray closed");
  EXPECT_EQ(kvnd.AdviseOnLastSense(), "There is no disc in the drive. Try: insert a disc.");
  EXPECT_EQ(kvnd.GetLastErrorText(), "Hardware Error " + std::to_string(0x3A01));
  EXPECT_EQ(kvnd.DescribeLastSense(), "");
  EXPECT_EQ(kvnd.AdviseOnLastSense(), "");
}

}  // namespace
