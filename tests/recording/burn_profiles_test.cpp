// Every recordable profile, end to end: a generated tree burned with
// ombrel-cli onto a fresh virtual medium, the medium file read back by
// xorriso, bsdtar and isoinfo, the free space afterwards, and the closing
// sequence of the medium type in the command trace.
#include <gtest/gtest.h>

#include "recording/recording_support.h"
#include "support/ImageTools.h"

namespace recording_test {
namespace {

using testing_support::TempDir;

struct ProfileCase {
  const char* Profile;
  // CDB bytes 1..5 of the CLOSE TRACK/SESSION commands after the writes.
  std::vector<std::string> Closing;
  // The free space shrinks by exactly the image (overwritable media) or by
  // at least it (sessions, reserved tracks and their gaps).
  bool ExactFreeSpace;
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.Profile; }

class BurnProfile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(BurnProfile, TreeReadsBackAndTheMediumIsClosedItsWay) {
  const ProfileCase& p = GetParam();
  TempDir tmp;
  std::map<std::string, std::string> files;
  const std::string tree = MakeTree(tmp, "tree", 7, &files);
  const std::string medium = tmp / "disc.img";
  const std::string trace = tmp / "trace.log";
  const MediumView before = ViewMedium(medium + ":" + p.Profile);
  ASSERT_TRUE(before.Opened);
  ASSERT_TRUE(before.Writable);

  const ToolResult burn = Cli({"--virtual-drive", medium, "--trace", trace, "burn", tree});
  ASSERT_EQ(burn.Status, 0) << burn.Output;
  EXPECT_NE(burn.Output.find("Recording finished"), std::string::npos) << burn.Output;

  ExpectXorrisoReads(medium, "tree", files);
  ExpectBsdtarReads(medium, "tree", files);
  const int64_t sectors = testing_support::VolumeSectors(medium);
  ASSERT_GT(sectors, 0);

  const MediumView after = ViewMedium(medium);
  EXPECT_TRUE(after.Writable);
  if (p.ExactFreeSpace) {
    EXPECT_EQ(int64_t{before.FreeBlocks} - after.FreeBlocks, sectors);
  } else {
    EXPECT_GE(int64_t{before.FreeBlocks} - after.FreeBlocks, sectors);
  }
  const ToolResult info = Cli({"--virtual-drive", medium, "info"});
  EXPECT_EQ(info.Status, 0) << info.Output;
  EXPECT_NE(info.Output.find("[x] DISC Writable"), std::string::npos) << info.Output;

  EXPECT_EQ(ClosingCommands(ReadTrace(trace)), p.Closing) << Join(ClosingCommands(ReadTrace(trace)));
}

const std::vector<std::string> kCdClose = {"01 02 00 00 00"};
const std::vector<std::string> kDvdRwClose = {"00 01 00 00 01", "01 02 00 00 00"};
const std::vector<std::string> kOtherClose = {"00 01 00 00 00", "01 02 00 00 00"};
// The DVD-RAM row has no wait after its immediate flush: the drive is still
// busy, so each close is sent again the other way, as the table provides.
const std::vector<std::string> kDvdRamClose = {"00 01 00 00 00", "01 01 00 00 00", "01 02 00 00 00",
                                               "00 02 00 00 00"};

INSTANTIATE_TEST_SUITE_P(
    Recording, BurnProfile,
    ::testing::Values(ProfileCase{"cdr", kCdClose, false}, ProfileCase{"cdrw", kCdClose, false},
                      ProfileCase{"dvd-r", {"00 01 00 00 01", "00 01 00 00 02", "00 02 00 00 03"}, false},
                      ProfileCase{"dvd-rw", kDvdRwClose, false}, ProfileCase{"dvd-rw-seq", kDvdRwClose, false},
                      ProfileCase{"dvd+r", {"00 01 00 00 01", "00 02 00 00 FF"}, false},
                      ProfileCase{"dvd+rw", {"00 03 00 00 FF"}, true},
                      ProfileCase{"dvd+r-dl", {"00 01 00 00 01", "00 02 00 00 00"}, false},
                      ProfileCase{"dvd-ram", kDvdRamClose, true}, ProfileCase{"bd-r", kOtherClose, false},
                      ProfileCase{"bd-re", kOtherClose, true}),
    [](const ::testing::TestParamInfo<ProfileCase>& param) {
      std::string name;
      for (const char* c = param.param.Profile; *c; ++c) {
        if (*c == '+') name += "plus";
        else if (*c == '-') name += '_';
        else name += *c;
      }
      return name;
    });

// Write-once media closed for good: nothing is free afterwards and the
// disc reads as complete.
TEST(BurnFinalize, WriteOnceMediaAreClosed) {
  for (const char* profile : {"cdr", "dvd-r", "dvd+r", "bd-r"}) {
    TempDir tmp;
    const std::string tree = MakeTree(tmp, "tree", 3);
    const std::string medium = tmp / "disc.img";
    const ToolResult burn = Cli({"--virtual-drive", medium + ":" + profile, "burn", "--finalize", tree});
    ASSERT_EQ(burn.Status, 0) << profile << burn.Output;
    const MediumView after = ViewMedium(medium);
    EXPECT_FALSE(after.Writable) << profile;
    EXPECT_EQ(after.FreeBlocks, 0u) << profile;
    const ToolResult again = Cli({"--virtual-drive", medium, "burn", tree});
    EXPECT_EQ(again.Status, 1) << profile;
    EXPECT_NE(again.Output.find("cannot be written"), std::string::npos) << again.Output;
  }
}

// The UDF bridge of a burned medium, as 7-Zip reads it.
TEST(BurnUdf, SevenZipReadsTheBridge) {
  TempDir tmp;
  std::map<std::string, std::string> files;
  const std::string tree = MakeTree(tmp, "tree", 11, &files);
  const std::string medium = tmp / "disc.img";
  const ToolResult burn = Cli({"--virtual-drive", medium + ":bd-re", "burn", "--udf", tree});
  ASSERT_EQ(burn.Status, 0) << burn.Output;
  const std::string out = tmp.MakeDir("7z");
  const ToolResult extract = testing_support::RunTool("7z x -y -tudf -o" + testing_support::ShellQuote(out) + " " +
                                                      testing_support::ShellQuote(medium));
  ASSERT_EQ(extract.Status, 0) << extract.Output;
  for (const auto& [relative, content] : files) {
    EXPECT_TRUE(testing_support::ReadWholeFile(out + "/tree/" + relative) == content) << relative;
  }
}

// An image made by 'ombrel-cli image' goes onto the medium unchanged from sector 0.
TEST(BurnIso, MediumFromSectorZeroEqualsTheImage) {
  TempDir tmp;
  const std::string tree = MakeTree(tmp, "tree", 5);
  const std::string image = tmp / "tree.iso";
  const ToolResult made = testing_support::RunCli({"image", "-o", image, tree});
  ASSERT_EQ(made.Status, 0) << made.Output;
  // An image file need not end on a packet or even a sector: whole packets
  // of 16 sectors plus 5 sectors and 100 bytes.
  const uint64_t packets = (testing_support::ReadWholeFile(image).size() / 32768) + 1;
  ASSERT_EQ(testing_support::RunTool("truncate -s " + std::to_string(packets * 32768 + 5 * 2048 + 100) + " " +
                                     testing_support::ShellQuote(image))
                .Status,
            0);
  for (const char* profile : {"dvd+r", "bd-re", "cdr", "dvd-rw"}) {
    const std::string medium = tmp / (std::string("disc-") + profile + ".img");
    const ToolResult burn = Cli({"--virtual-drive", medium + ":" + profile, "burn-iso", image});
    ASSERT_EQ(burn.Status, 0) << profile << burn.Output;
    const std::string written = testing_support::ReadWholeFile(medium);
    const std::string source = testing_support::ReadWholeFile(image);
    ASSERT_GE(written.size(), source.size()) << profile;
    EXPECT_TRUE(written.compare(0, source.size(), source) == 0) << profile;
  }
}

TEST(BurnIso, RefusesWhatDoesNotFitOrWouldOverwrite) {
  TempDir tmp;
  const std::string tree = MakeTree(tmp, "tree", 5);
  const std::string image = tmp / "tree.iso";
  ASSERT_EQ(testing_support::RunCli({"image", "-o", image, tree}).Status, 0);
  const std::string medium = tmp / "disc.img";
  ASSERT_EQ(Cli({"--virtual-drive", medium + ":dvd+rw", "burn", tree}).Status, 0);
  const ToolResult overwrite = Cli({"--virtual-drive", medium, "burn-iso", image});
  EXPECT_EQ(overwrite.Status, 1);
  EXPECT_NE(overwrite.Output.find("--blank"), std::string::npos) << overwrite.Output;
  EXPECT_EQ(Cli({"--virtual-drive", medium, "burn-iso", "--blank", image}).Status, 0);

  const std::string big = tmp.WriteSparseFile("big.iso", 800ull * 1024 * 1024);
  const ToolResult tooBig = Cli({"--virtual-drive", tmp / "cd.img:cdr", "burn-iso", big});
  EXPECT_EQ(tooBig.Status, 1);
  EXPECT_NE(tooBig.Output.find("Data exceeds the size of the media"), std::string::npos) << tooBig.Output;
}

}  // namespace
}  // namespace recording_test
