// The meaning shown beside a drive's sense code: key, ASC and ASCQ with the
// most precise MMC meaning known, and the component's description of the
// pending sense code a failed command left.
#include <gtest/gtest.h>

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
  EXPECT_EQ(kvnd.GetLastErrorText(), "Hardware Error " + std::to_string(0x3A01));
  EXPECT_EQ(kvnd.DescribeLastSense(), "");
}

}  // namespace
