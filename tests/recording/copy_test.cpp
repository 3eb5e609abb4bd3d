// ombrel-cli copy: between two virtual drives (streamed, no image file; a
// source sector that will not read ends it by name), and on one drive whose
// medium is changed at the eject and load (A.img,B.img); the target reads
// back as the source, the image kept between is removed, and a target too
// small is refused before anything is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "recording/recording_support.h"

namespace recording_test {
namespace {

using testing_support::RunTool;
using testing_support::ShellQuote;
using testing_support::TempDir;

std::string BurnSource(const TempDir& tmp, const std::string& spec) {
  const std::string tree = MakeTree(tmp, "tree", 4);
  const std::string image = tmp / "x.iso";
  EXPECT_EQ(RunTool("genisoimage -quiet -R -J -o " + ShellQuote(image) + " " + ShellQuote(tree)).Status, 0);
  const ToolResult burn = Cli({"--virtual-drive", spec, "burn-iso", image});
  EXPECT_EQ(burn.Status, 0) << burn.Output;
  return image;
}

// ombrel-cli with its cache folder in the test's folder.
ToolResult CliWithCache(const TempDir& tmp, const std::vector<std::string>& args) {
  std::string line = std::string("XDG_CACHE_HOME=") + ShellQuote(tmp / "cache") + " OMBREL_READY_POLL_MS=5 " +
                     ShellQuote(OMBREL_CLI_PATH) + " --no-system-drives";
  for (const std::string& arg : args) line.append(" ").append(ShellQuote(arg));
  return RunTool(line);
}

void ExpectReadsAs(const TempDir& tmp, const std::string& medium, const std::string& image) {
  const std::string out = tmp / "check.iso";
  const ToolResult read = Cli({"--virtual-drive", medium, "read", out});
  ASSERT_EQ(read.Status, 0) << read.Output;
  EXPECT_EQ(RunTool("cmp " + ShellQuote(image) + " " + ShellQuote(out)).Status, 0);
  std::filesystem::remove(out);
}

bool CacheIsEmpty(const TempDir& tmp) {
  const std::filesystem::path folder = tmp / "cache/ombrel";
  return !std::filesystem::exists(folder) || std::filesystem::is_empty(folder);
}

TEST(Copy, BetweenTwoDrivesTheTargetRecordsWhatTheSourceReadsWithNoImageFile) {
  TempDir tmp;
  const std::string source = tmp / "source.img";
  const std::string target = tmp / "target.img";
  const std::string image = BurnSource(tmp, source + ":cdr");
  // No cache folder can be made: an image file between would fail.
  std::ofstream(tmp / "cache") << "a file where the cache folder would be";
  const ToolResult copy = CliWithCache(
      tmp, {"--virtual-drive", source, "--virtual-drive", target + ":dvd+r", "copy", "-d", source, "-t", target});
  ASSERT_EQ(copy.Status, 0) << copy.Output;
  EXPECT_NE(copy.Output.find("Verify passed"), std::string::npos) << copy.Output;
  ExpectReadsAs(tmp, target, image);
}

TEST(Copy, BetweenTwoDrivesASourceSectorThatWillNotReadEndsTheCopyByName) {
  TempDir tmp;
  const std::string source = tmp / "source.img";
  const std::string target = tmp / "target.img";
  const std::string image = BurnSource(tmp, source + ":cdr");
  const uint64_t last = std::filesystem::file_size(image) / 2048 - 1;
  const ToolResult copy = CliWithCache(tmp, {"--virtual-drive", source + ":read-error=" + std::to_string(last),
                                             "--virtual-drive", target + ":dvd+rw", "copy", "-d", source, "-t",
                                             target, "--retries", "1"});
  EXPECT_EQ(copy.Status, 1) << copy.Output;
  EXPECT_NE(copy.Output.find("sector " + std::to_string(last) + " of the source did not read after 1 further tries"),
            std::string::npos)
      << copy.Output;
}

TEST(Copy, OnOneDriveTheMediumIsChangedBetweenReadAndRecording) {
  TempDir tmp;
  const std::string source = tmp / "source.img";
  const std::string blank = tmp / "blank.img";
  const std::string image = BurnSource(tmp, source + ":dvd-r");
  const ToolResult copy = CliWithCache(tmp, {"--virtual-drive", source + "," + blank + ":dvd-r", "copy", "-d", source,
                                             "--yes"});
  ASSERT_EQ(copy.Status, 0) << copy.Output;
  EXPECT_NE(copy.Output.find("Verify passed"), std::string::npos) << copy.Output;
  ExpectReadsAs(tmp, blank, image);
  ExpectReadsAs(tmp, source, image);
  EXPECT_TRUE(CacheIsEmpty(tmp));

  // The same disc put back in: it holds a session already, and nothing is written onto it.
  const ToolResult again = CliWithCache(tmp, {"--virtual-drive", source, "copy", "-d", source, "--yes"});
  EXPECT_EQ(again.Status, 1) << again.Output;
  EXPECT_TRUE(CacheIsEmpty(tmp));
}

TEST(Copy, ATargetTooSmallIsRefusedBeforeAnythingIsRead) {
  TempDir tmp;
  // A pressed DVD whose volume is larger than a CD-R holds (sparse file).
  const std::string image = BurnSource(tmp, tmp / "small.img:cdr");
  const std::string source = tmp / "large.img";
  std::filesystem::copy_file(image, source);
  constexpr uint32_t kSectors = 400000;
  std::filesystem::resize_file(source, uint64_t{kSectors} * 2048);
  // Its primary descriptor says so (both byte orders of the volume space size).
  std::fstream file(source, std::ios::in | std::ios::out | std::ios::binary);
  for (const std::streamoff at : {16 * 2048 + 80, 16 * 2048 + 84}) {
    file.seekp(at);
    for (int i = 0; i < 4; ++i) {
      const int shift = at % 2048 == 80 ? 8 * i : 8 * (3 - i);
      file.put(static_cast<char>(kSectors >> shift));
    }
  }
  ASSERT_TRUE(file.good());
  file.close();
  const std::string trace = tmp / "trace.txt";
  const ToolResult copy = CliWithCache(tmp, {"--virtual-drive", source + ":dvdrom", "--virtual-drive",
                                             tmp / "cd.img:cdr", "--trace", trace, "copy", "-d", source, "-t",
                                             tmp / "cd.img"});
  EXPECT_EQ(copy.Status, 1) << copy.Output;
  EXPECT_NE(copy.Output.find("has room for 359,846 blocks; the copy needs 400,000; nothing read"), std::string::npos)
      << copy.Output;
  // Only the volume descriptors were read.
  size_t reads = 0;
  for (const TracedCommand& c : ReadTrace(trace)) reads += c.Name == "READ (10)";
  EXPECT_LT(reads, 40u);
  EXPECT_TRUE(CacheIsEmpty(tmp));
}

}  // namespace
}  // namespace recording_test
