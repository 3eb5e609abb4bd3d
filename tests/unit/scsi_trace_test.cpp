// The command trace: line format, scan lines, switching on and off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cctype>

#include "scsi_test_support.h"
#include "support/TempDir.h"
#include "support/ComponentPeer.h"

using namespace scsitest;
using engine::TKorvendPro;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

namespace {

platform::SYSTEMTIME At(uint16_t minute, uint16_t second, uint16_t ms) {
  platform::SYSTEMTIME t;
  t.wMinute = minute;
  t.wSecond = second;
  t.wMilliseconds = ms;
  return t;
}

// Takes apart a command line of the selected drive 0:1:0 that completed
// with sense 00:00: its name and operation code.
bool ParseCommandLine(const std::string& l, std::string& name, std::string& code) {
  auto digits = [&l](size_t at, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (at + i >= l.size() || !std::isdigit(static_cast<unsigned char>(l[at + i]))) return false;
    }
    return true;
  };
  if (!(digits(0, 2) && l[2] == ':' && digits(3, 2) && l[5] == ':' && digits(6, 3) && l[9] == ' ')) return false;
  if (l.size() < 120 || l.compare(32, 2, " (") != 0 || l.compare(36, 3, ") {") != 0) return false;
  name = l.substr(10, 22);
  code = l.substr(34, 2);
  return l.find("} - 0:1:0 <01> [") == 44 && l.compare(l.size() - 8, 8, "00:00, 0") == 0;
}

// A device context as a pass-through scan leaves it.
engine::TSCSIDevice& PassThroughDevice(TKorvendPro& kvnd) {
  engine::InitCommandNames(testing_support::DeviceOf(kvnd));
  testing_support::DeviceOf(kvnd).FUseSpti = true;
  return testing_support::DeviceOf(kvnd);
}

TEST(ScsiTrace, TestUnitReadyLineHasTheExactFormat) {
  TKorvendPro kvnd(false);
  engine::TSCSIDevice& device = PassThroughDevice(kvnd);
  auto tur = Request({0x00, 0, 0, 0, 0, 0});
  tur.Status = engine::kStatusCompleted;
  EXPECT_EQ(engine::FormatCommandLine(device, tur, At(4, 7, 9)),
            "04:07:009 TEST UNIT READY        (00) {40:06} - 0:0:0 <01> [00000] "
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | 00:00, 0\r\n");
}

TEST(ScsiTrace, DataSenseAndNamesAsTheLineShowsThem) {
  TKorvendPro kvnd(false);
  engine::TSCSIDevice& device = PassThroughDevice(kvnd);
  std::vector<uint8_t> data(65536, 0xAB);
  auto read = Request({0x28, 0, 0, 0, 0, 0x10, 0, 0, 32, 0}, data.data(), 65536);
  read.Status = engine::kStatusFailed;
  read.HostAdapter = 10;
  read.Sense[12] = 0x3A;
  device.FLastSystemError = 5;
  const std::string line = engine::FormatCommandLine(device, read, At(59, 59, 999));
  EXPECT_NE(line.find("READ (10)              (28) {48:0A} - A:0:0 <04> [10000] 00 00 00 00 10 00 00 20 "),
            std::string::npos)
      << line;
  const size_t bar = line.find("| ");
  ASSERT_NE(bar, std::string::npos);
  EXPECT_EQ(line.substr(bar + 2), std::string() + [] {
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += "AB ";
    return bytes;
  }() + "3A:00, 5\r\n");

  struct Named {
    uint8_t Code;
    const char* Name;
  };
  for (const Named& n : {Named{0x03, "REQUEST SENSE         "}, Named{0x02, ""}, Named{0xFF, ""},
                         Named{0xBF, "SEND DVD STRUCTURE    "}, Named{0x4A, "GET EVENT/STATUS NOTIF"}}) {
    auto r = Request({n.Code, 0, 0, 0, 0, 0});
    const std::string text = engine::FormatCommandLine(device, r, At(0, 0, 0));
    EXPECT_EQ(text.substr(10, text.find(" (") - 10), n.Name) << int(n.Code);
  }
  // ASPI lines carry no system error code.
  device.FUseSpti = false;
  auto tur = Request({0x00, 0, 0, 0, 0, 0});
  const std::string aspi = engine::FormatCommandLine(device, tur, At(0, 0, 0));
  EXPECT_EQ(aspi.substr(aspi.size() - 7), "00:00\r\n");
}

TEST(ScsiTrace, UnalignedBufferLineStartsWithTheMark) {
  TKorvendPro kvnd(false);
  engine::TSCSIDevice& device = PassThroughDevice(kvnd);
  alignas(8) uint8_t data[16] = {};
  auto r = Request({0x12, 0, 0, 0, 8, 0}, data + 1, 8);
  const std::string line = engine::FormatCommandLine(device, r, At(0, 0, 0));
  ASSERT_EQ(line.rfind("- NAL -> ", 0), 0u) << line;
  const size_t space = line.find(' ', 9);
  EXPECT_GT(space, 9u);
  EXPECT_EQ(line.find_first_not_of("0123456789ABCDEF", 9), space) << line;
  EXPECT_EQ(line.compare(space + 1, 18, "00:00:000 INQUIRY "), 0) << line;
}

TEST(ScsiTrace, ScanAndCommandsWriteTheirLines) {
  TempDir dir;
  TKorvendPro kvnd(false);
  UseVirtualDrivesOnly(kvnd);
  auto cd = Medium(dir, "cd.img", platform::kProfileCdR);
  auto locked = Medium(dir, "locked.img", platform::kProfileCdR);
  locked->SetOpenErrors(EACCES, ENOENT);
  kvnd.AddVirtualDrive(cd);
  kvnd.AddVirtualDrive(locked);
  const std::string tracePath = dir / "trace.elg";
  ASSERT_TRUE(kvnd.ScanDevices(false, "", tracePath));
  ASSERT_TRUE(kvnd.SelectDevice(0));
  auto tur = Request({0x00, 0, 0, 0, 0, 0});
  ASSERT_EQ(engine::ExecuteCommand(testing_support::DeviceOf(kvnd), tur), engine::kStatusCompleted);

  // Selecting reads the capabilities: two MODE SENSE of page 2Ah, the
  // page 30h probe and seven GET CONFIGURATION follow the INQUIRY.
  const std::vector<std::string> lines = Lines(ReadWholeFile(tracePath));
  ASSERT_EQ(lines.size(), 17u) << ReadWholeFile(tracePath);
  EXPECT_EQ(lines[0], engine::kEngineVersion);
  EXPECT_EQ(lines[1], cd->Path() + ": 5 - ( 0:1:0," + cd->Path() + ": OMBREL   VIRTUAL RECORDER 1.00 )");
  EXPECT_EQ(lines[2], "System Error Code: 13");
  EXPECT_EQ(lines[3], "System Error Code: 2");
  EXPECT_EQ(lines[4], ")");
  std::string name, code;
  ASSERT_TRUE(ParseCommandLine(lines[5], name, code)) << lines[5];
  EXPECT_EQ(name, "INQUIRY               ");
  ASSERT_TRUE(ParseCommandLine(lines[6], name, code)) << lines[6];
  EXPECT_EQ(code, "5A");
  ASSERT_TRUE(ParseCommandLine(lines[16], name, code)) << lines[16];
  EXPECT_EQ(code, "00");

  // A scan without a trace path switches it off.
  ASSERT_TRUE(kvnd.ScanDevices(false, "", ""));
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FTraceStream, nullptr);
  EXPECT_EQ(Lines(ReadWholeFile(tracePath)).size(), 17u);
}

TEST(ScsiTrace, TraceThatCannotBeCreatedFailsTheScanFirst) {
  TempDir dir;
  TKorvendPro kvnd(false);
  UseVirtualDrivesOnly(kvnd);
  kvnd.AddVirtualDrive(Medium(dir, "cd.img", platform::kProfileCdR));
  EXPECT_FALSE(kvnd.ScanDevices(false, "", dir / "no/such/folder/trace.elg"));
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FLastSystemError, static_cast<uint32_t>(ENOENT));
  EXPECT_EQ(kvnd.GetDeviceCount(), 0);
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FTraceStream, nullptr);
}

// The fixed trace file lives in the user's state folder.
class FixedTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_STATE_HOME");
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_STATE_HOME", dir_.Path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_STATE_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_STATE_HOME");
    }
  }
  TempDir dir_;
  std::optional<std::string> saved_;
};

TEST_F(FixedTrace, OpeningTwiceLeavesOneFileCreatedAnew) {
  TKorvendPro kvnd(false);
  const std::string path = engine::FixedTracePath();
  EXPECT_EQ(path, dir_ / "ombrel/kvndp.elg");
  ASSERT_TRUE(engine::OpenFixedCommandTrace(testing_support::DeviceOf(kvnd)));
  testing_support::DeviceOf(kvnd).FTraceStream->Write("first trace\r\n");
  ASSERT_TRUE(engine::OpenFixedCommandTrace(testing_support::DeviceOf(kvnd)));
  EXPECT_EQ(ReadWholeFile(path), std::string(engine::kEngineVersion) + "\r\n");
  EXPECT_TRUE(engine::CloseCommandTrace(testing_support::DeviceOf(kvnd)));
  EXPECT_FALSE(engine::CloseCommandTrace(testing_support::DeviceOf(kvnd)));
}

TEST_F(FixedTrace, ASymbolicLinkInItsPlaceIsNotFollowed) {
  TKorvendPro kvnd(false);
  const std::string path = engine::FixedTracePath();
  const std::string victim = dir_.WriteFile("victim.txt", "keep me");
  ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
  EXPECT_FALSE(engine::OpenFixedCommandTrace(testing_support::DeviceOf(kvnd)));
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FLastSystemError, static_cast<uint32_t>(ELOOP));
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FTraceStream, nullptr);
  EXPECT_EQ(ReadWholeFile(victim), "keep me");
}

}  // namespace
