// Appending keeps the files already on the disc: the second (and third)
// recording imports the last session's volume, so the new volume shows the
// old files where they lie next to the new ones, a new file of the same
// name replacing an old one. Read back by xorriso and bsdtar from the last
// session; --no-import gives a volume of the new files only.
#include <gtest/gtest.h>

#include "recording/recording_support.h"
#include "support/ImageTools.h"

namespace recording_test {
namespace {

using testing_support::RunTool;
using testing_support::ShellQuote;
using testing_support::TempDir;

// A copy of the medium whose volume descriptors are those of the session
// at sessionStart, as a reader that mounts that session sees it (the
// session's addresses are absolute): for readers that take no session.
std::string SessionAsImage(const TempDir& tmp, const std::string& medium, uint32_t sessionStart) {
  const std::string copy = tmp / "last-session.iso";
  std::string command = "cp " + ShellQuote(medium) + " " + ShellQuote(copy);
  command += " && dd if=" + ShellQuote(medium) + " of=" + ShellQuote(copy);
  command += " bs=2048 count=16 seek=16 conv=notrunc status=none skip=";
  command += std::to_string(sessionStart + 16);
  const ToolResult run = RunTool(command);
  EXPECT_EQ(run.Status, 0) << run.Output;
  return copy;
}

// The first WRITE (10) of a recording: where its session starts.
uint32_t SessionStartOf(const std::string& trace) {
  const std::vector<uint32_t> writes = WriteAddresses(ReadTrace(trace));
  return writes.empty() ? 0 : writes.front();
}

// Every file a reader must find after the recordings, with its content.
using Expected = std::map<std::string, std::string>;

void ExpectReadersSee(const TempDir& tmp, const std::string& medium, uint32_t sessionStart, const Expected& files) {
  ExpectXorrisoReads(medium, "", files, sessionStart);
  ExpectBsdtarReads(sessionStart ? SessionAsImage(tmp, medium, sessionStart) : medium, "", files);
}

// Tree A, then B: B holds a folder "first" again with a changed "Read
// Me.txt" and a new file, and a folder "second".
struct Appending {
  TempDir tmp;
  Expected all;
  std::string a, b;

  Appending() {
    Expected first, second;
    a = MakeTree(tmp, "A/first", 1, &first);
    for (const auto& [path, content] : first) all["first/" + path] = content;
    tmp.WriteFile("B/first/Read Me.txt", "replaced\n");
    tmp.WriteFile("B/first/added.txt", "added in B\n");
    all["first/Read Me.txt"] = "replaced\n";
    all["first/added.txt"] = "added in B\n";
    const std::string secondTree = MakeTree(tmp, "B/second", 2, &second);
    for (const auto& [path, content] : second) all["second/" + path] = content;
    b = tmp / "B/first";
  }
  std::vector<std::string> BurnB(const std::string& medium, const std::string& trace) const {
    return {"--virtual-drive", medium, "--trace", trace, "burn", b, tmp / "B/second"};
  }
};

TEST(Import, SecondRecordingShowsTheFirstOnEveryAppendableMedium) {
  for (const char* profile : {"dvd+rw", "cdr", "bd-r"}) {
    Appending t;
    const std::string medium = t.tmp / "disc.img";
    ASSERT_EQ(Cli({"--virtual-drive", medium + ":" + profile, "burn", t.a}).Status, 0) << profile;
    const std::string trace = t.tmp / "trace.log";
    const ToolResult burn = Cli(t.BurnB(medium, trace));
    ASSERT_EQ(burn.Status, 0) << profile << burn.Output;
    EXPECT_NE(burn.Output.find("Keeping the files already on the disc: 4 files in 3 folders (Joliet names)"),
              std::string::npos)
        << profile << burn.Output;
    const bool overwritable = std::string(profile) == "dvd+rw";
    ExpectReadersSee(t.tmp, medium, overwritable ? 0 : SessionStartOf(trace), t.all);
  }
}

TEST(Import, ThirdSessionOnBdRShowsAllThree) {
  Appending t;
  const std::string medium = t.tmp / "disc.img";
  ASSERT_EQ(Cli({"--virtual-drive", medium + ":bd-r", "burn", t.a}).Status, 0);
  ASSERT_EQ(Cli(t.BurnB(medium, t.tmp / "trace2.log")).Status, 0);
  Expected all = t.all;
  all["third/only.txt"] = "third session\n";
  all["first/Read Me.txt"] = "replaced again\n";
  t.tmp.WriteFile("C/third/only.txt", "third session\n");
  t.tmp.WriteFile("C/first/Read Me.txt", "replaced again\n");
  const std::string trace = t.tmp / "trace3.log";
  const ToolResult burn =
      Cli({"--virtual-drive", medium, "--trace", trace, "burn", t.tmp / "C/third", t.tmp / "C/first"});
  ASSERT_EQ(burn.Status, 0) << burn.Output;
  const uint32_t third = SessionStartOf(trace);
  ASSERT_GT(third, SessionStartOf(t.tmp / "trace2.log"));
  ExpectReadersSee(t.tmp, medium, third, all);
}

TEST(Import, NoImportLeavesTheOldFilesOut) {
  Appending t;
  const std::string medium = t.tmp / "disc.img";
  ASSERT_EQ(Cli({"--virtual-drive", medium + ":dvd+rw", "burn", t.a}).Status, 0);
  std::vector<std::string> args = t.BurnB(medium, t.tmp / "trace.log");
  args.insert(args.begin() + 5, "--no-import");
  const ToolResult burn = Cli(args);
  ASSERT_EQ(burn.Status, 0) << burn.Output;
  EXPECT_NE(burn.Output.find("leaves its files out"), std::string::npos) << burn.Output;
  const testing_support::XorrisoFiles listed = testing_support::ListXorrisoFiles(medium);
  EXPECT_EQ(listed.Sizes.count("/first/data.bin"), 0u);
  EXPECT_EQ(listed.Sizes.count("/first/added.txt"), 1u);
}

// Only the new data counts against the free space: the second volume
// grows the recorded size by its own directories and files, not by the
// first volume's data again.
TEST(Import, OnlyTheNewDataIsWritten) {
  TempDir tmp;
  tmp.WriteFile("big/large.bin", testing_support::RandomBytes(6 << 20, 9));
  const std::string medium = tmp / "disc.img";
  ASSERT_EQ(Cli({"--virtual-drive", medium + ":dvd+rw", "burn", tmp / "big"}).Status, 0);
  const int64_t before = testing_support::VolumeSectors(medium);
  ASSERT_EQ(Cli({"--virtual-drive", medium, "burn", MakeTree(tmp, "small", 1)}).Status, 0);
  const int64_t grown = testing_support::VolumeSectors(medium) - before;
  EXPECT_GT(grown, 0);
  EXPECT_LT(grown, (6 << 20) / 2048) << "the large file was counted again";
  EXPECT_EQ(testing_support::ListXorrisoFiles(medium).Sizes["/big/large.bin"], uint64_t{6 << 20});
}

TEST(Import, UdfOnAnAppendedMediumIsRefusedUnlessTheOldFilesAreLeftOut) {
  TempDir tmp;
  const std::string medium = tmp / "disc.img";
  ASSERT_EQ(Cli({"--virtual-drive", medium + ":cdr", "burn", MakeTree(tmp, "first", 1)}).Status, 0);
  const std::string second = MakeTree(tmp, "second", 2);
  const ToolResult refused = Cli({"--virtual-drive", medium, "burn", "--udf", second});
  EXPECT_EQ(refused.Status, 1) << refused.Output;
  EXPECT_NE(refused.Output.find("--udf cannot show the files already on the disc"), std::string::npos)
      << refused.Output;
  EXPECT_EQ(Cli({"--virtual-drive", medium, "burn", "--udf", "--no-import", second}).Status, 0);
}

}  // namespace
}  // namespace recording_test
