// Verify after a recording: burn, burn-iso and image with --verify read the
// written sectors back and compare them with the image. Faults of the
// virtual drive stand for a bad medium: a read error on read-back after a
// clean write, and a sector changed between the write and the verify; the
// outcome names the sector and the file it lies in.
#include <gtest/gtest.h>

#include <cstdio>

#include "recording/recording_support.h"

namespace recording_test {
namespace {

using testing_support::RunTool;
using testing_support::ShellQuote;
using testing_support::TempDir;

struct VerifyCase {
  const char* Profile;
  const char* Fault;  // "", "read-error" or "altered"
};

void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.Profile << (*c.Fault ? " " : "") << c.Fault; }

class BurnVerify : public ::testing::TestWithParam<VerifyCase> {};

// A fresh medium takes the compilation from sector 0, as the image file
// holds it: the image tells where a file's data lands on the medium.
TEST_P(BurnVerify, ReadsBackAndNamesTheFirstBadSectorAndItsFile) {
  const VerifyCase& p = GetParam();
  TempDir tmp;
  const std::string tree = MakeTree(tmp, "first", 3);
  const std::string image = tmp / "layout.iso";
  ASSERT_EQ(Cli({"image", "-o", image, tree}).Status, 0);
  const uint32_t bad = FileDataSector(image, "/first/data.bin") + 40;

  std::string spec = tmp / "disc.img";
  spec += ':';
  spec += p.Profile;
  if (*p.Fault) {
    spec += ':';
    spec += p.Fault;
    spec += '=';
    spec += std::to_string(bad);
  }
  const ToolResult burn = Cli({"--virtual-drive", spec, "burn", "--verify", tree});
  if (!*p.Fault) {
    ASSERT_EQ(burn.Status, 0) << burn.Output;
    EXPECT_NE(burn.Output.find("Verify passed"), std::string::npos) << burn.Output;
    return;
  }
  EXPECT_EQ(burn.Status, 1) << burn.Output;
  EXPECT_NE(burn.Output.find("Recording finished"), std::string::npos) << "the write itself succeeded\n" << burn.Output;
  std::string expected = "Verify failed: sector ";
  expected += std::to_string(bad);
  expected += " (\\first\\data.bin)";
  EXPECT_NE(burn.Output.find(expected), std::string::npos) << burn.Output;
  const char* what = std::string(p.Fault) == "altered" ? "differs from the image" : "cannot be read back: 03/11/00";
  EXPECT_NE(burn.Output.find(what), std::string::npos) << burn.Output;
}

INSTANTIATE_TEST_SUITE_P(Profiles, BurnVerify,
                         ::testing::Values(VerifyCase{"cdr", ""}, VerifyCase{"dvd+rw", ""}, VerifyCase{"bd-r", ""},
                                           VerifyCase{"cdr", "read-error"}, VerifyCase{"dvd+rw", "altered"},
                                           VerifyCase{"bd-r", "read-error"}, VerifyCase{"bd-r", "altered"}));

TEST(BurnVerify, AppendedVolumeIsReadBackFromItsStartAddress) {
  TempDir tmp;
  const std::string medium = tmp / "disc.img";
  ASSERT_EQ(Cli({"--virtual-drive", medium + ":dvd+rw", "burn", MakeTree(tmp, "first", 1)}).Status, 0);
  const ToolResult burn = Cli({"--virtual-drive", medium, "burn", "--verify", MakeTree(tmp, "second", 2)});
  ASSERT_EQ(burn.Status, 0) << burn.Output;
  EXPECT_NE(burn.Output.find("Verify passed"), std::string::npos) << burn.Output;
}

TEST(BurnIsoVerify, ComparesTheMediumWithTheImageFile) {
  TempDir tmp;
  const std::string image = tmp / "in.iso";
  ASSERT_EQ(Cli({"image", "-o", image, MakeTree(tmp, "first", 5)}).Status, 0);
  const ToolResult good = Cli({"--virtual-drive", tmp / "good.img:bd-r", "burn-iso", "--verify", image});
  ASSERT_EQ(good.Status, 0) << good.Output;
  EXPECT_NE(good.Output.find("Verify passed"), std::string::npos) << good.Output;

  const ToolResult bad = Cli({"--virtual-drive", tmp / "bad.img:dvd+rw:altered=20", "burn-iso", "--verify", image});
  EXPECT_EQ(bad.Status, 1) << bad.Output;
  EXPECT_NE(bad.Output.find("Verify failed: sector 20 differs from the image"), std::string::npos) << bad.Output;
}

TEST(ImageVerify, ReadsTheWrittenFileBack) {
  TempDir tmp;
  std::map<std::string, std::string> files;
  const std::string tree = MakeTree(tmp, "first", 6, &files);
  const std::string image = tmp / "out.iso";
  const ToolResult run = Cli({"image", "--verify", "-o", image, tree});
  ASSERT_EQ(run.Status, 0) << run.Output;
  EXPECT_NE(run.Output.find("Verify passed"), std::string::npos) << run.Output;
  ExpectXorrisoReads(image, "first", files);
}

TEST(BurnVerify, TestWriteHasNothingToVerify) {
  TempDir tmp;
  const ToolResult burn =
      Cli({"--virtual-drive", tmp / "disc.img:cdr", "burn", "--verify", "--test-write", MakeTree(tmp, "first", 1)});
  ASSERT_EQ(burn.Status, 0) << burn.Output;
  EXPECT_NE(burn.Output.find("Nothing to verify after a test write"), std::string::npos) << burn.Output;
  EXPECT_EQ(burn.Output.find("Verify"), std::string::npos) << burn.Output;
}

}  // namespace
}  // namespace recording_test
