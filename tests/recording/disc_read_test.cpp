// ombrel-cli read: a disc burnt from an image reads back as that image,
// byte for byte, on every medium the virtual drive takes, the padding and
// run-out of the medium left out; bad sectors are zero-filled, mapped in
// GNU ddrescue's format (read back by ddrescuelog) and named by the files
// they hit, and --resume makes the image whole once they read.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "recording/recording_support.h"

namespace recording_test {
namespace {

using testing_support::ReadWholeFile;
using testing_support::RunTool;
using testing_support::ShellQuote;
using testing_support::TempDir;

// An image made by a tool of the field (its length is no multiple of the
// 32 sectors a recording rounds to, so every medium holds padding behind it).
std::string MakeImage(const TempDir& tmp) {
  const std::string tree = MakeTree(tmp, "tree", 5);
  tmp.WriteFile("tree/big.bin", testing_support::RandomBytes(700000, 9));
  const std::string image = tmp / "x.iso";
  const ToolResult made = RunTool("genisoimage -quiet -R -J -o " + ShellQuote(image) + " " + ShellQuote(tree));
  EXPECT_EQ(made.Status, 0) << made.Output;
  return image;
}

std::string Sha256(const std::string& path) {
  return RunTool("sha256sum " + ShellQuote(path) + " | cut -d' ' -f1").Lines().at(0);
}

// The bad sectors of a map as ddrescuelog lists them, one a line.
std::string BadSectorsOfMap(const std::string& map) {
  const ToolResult listed = RunTool("ddrescuelog -b2048 -l- " + ShellQuote(map));
  EXPECT_EQ(listed.Status, 0) << listed.Output;
  return listed.Output;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What the drive reports beyond the volume: padding the recording added
// (a reserved DVD-R track rounded up, a pressed disc's run-out that reads),
// a CD's two run-out blocks that do not read, or nothing.
enum class Beyond { Padding, UnreadableRunOut, Nothing, WholeMedium };

struct ReadBackCase {
  const char* Profile;
  Beyond Raw;
};

void PrintTo(const ReadBackCase& c, std::ostream* os) { *os << c.Profile; }

class ReadBack : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(ReadBack, TheImageOfADiscBurntFromAnImageIsThatImage) {
  TempDir tmp;
  const std::string image = MakeImage(tmp);
  const std::string medium = tmp / "disc.img";
  const std::string profile = GetParam().Profile;
  if (profile == "dvdrom" || profile == "bdrom" || profile == "cdrom") {
    // A pressed disc: the image and, behind it, sectors the drive reports.
    std::filesystem::copy_file(image, medium);
    std::filesystem::resize_file(medium, std::filesystem::file_size(image) + 300 * 2048);
    ASSERT_EQ(Cli({"--virtual-drive", medium + ":" + profile, "info"}).Status, 0);
  } else {
    const ToolResult burn = Cli({"--virtual-drive", medium + ":" + profile, "burn-iso", image});
    ASSERT_EQ(burn.Status, 0) << burn.Output;
  }
  const std::string out = tmp / "out.iso";
  const ToolResult read = Cli({"--virtual-drive", medium, "read", out});
  ASSERT_EQ(read.Status, 0) << read.Output;
  EXPECT_EQ(RunTool("cmp " + ShellQuote(image) + " " + ShellQuote(out)).Status, 0) << read.Output;
  EXPECT_TRUE(Contains(read.Output, "SHA-256 " + Sha256(image) + "  " + out)) << read.Output;
  EXPECT_FALSE(std::filesystem::exists(out + ".map"));

  // --raw-size reads what the drive reports (on media written in place the
  // whole medium: not tried here).
  if (GetParam().Raw == Beyond::WholeMedium) return;
  const std::string raw = tmp / "raw.iso";
  const ToolResult rawRead = Cli({"--virtual-drive", medium, "read", "--raw-size", raw});
  const uintmax_t imageSize = std::filesystem::file_size(image);
  switch (GetParam().Raw) {
    case Beyond::Padding:
      EXPECT_EQ(rawRead.Status, 0) << rawRead.Output;
      EXPECT_GT(std::filesystem::file_size(raw), imageSize);
      break;
    case Beyond::UnreadableRunOut:
      EXPECT_EQ(rawRead.Status, 1) << rawRead.Output;
      EXPECT_TRUE(Contains(rawRead.Output, "2 sectors could not be read")) << rawRead.Output;
      EXPECT_EQ(std::filesystem::file_size(raw), imageSize + 2 * 2048);
      break;
    case Beyond::Nothing:
      EXPECT_EQ(rawRead.Status, 0) << rawRead.Output;
      EXPECT_EQ(std::filesystem::file_size(raw), imageSize);
      break;
    case Beyond::WholeMedium:
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ReadBack,
    ::testing::Values(ReadBackCase{"cdr", Beyond::UnreadableRunOut}, ReadBackCase{"cdrw", Beyond::UnreadableRunOut},
                      ReadBackCase{"dvd-r", Beyond::Padding}, ReadBackCase{"dvd-rw", Beyond::WholeMedium},
                      ReadBackCase{"dvd-rw-seq", Beyond::Nothing}, ReadBackCase{"dvd+r", Beyond::Nothing},
                      ReadBackCase{"dvd+rw", Beyond::WholeMedium}, ReadBackCase{"dvd+r-dl", Beyond::Nothing},
                      ReadBackCase{"dvd-ram", Beyond::WholeMedium}, ReadBackCase{"bd-r", Beyond::Nothing},
                      ReadBackCase{"bd-re", Beyond::WholeMedium}, ReadBackCase{"cdrom", Beyond::Padding},
                      ReadBackCase{"dvdrom", Beyond::Padding}, ReadBackCase{"bdrom", Beyond::Padding}));

TEST(ReadBadSectors, AreZeroFilledMappedNamedByTheirFilesAndReadOnResume) {
  TempDir tmp;
  const std::string image = MakeImage(tmp);
  const std::string medium = tmp / "disc.img";
  ASSERT_EQ(Cli({"--virtual-drive", medium + ":dvd-r", "burn-iso", image}).Status, 0);
  const uint32_t big = FileDataSector(image, "/big.bin");
  const uint32_t data = FileDataSector(image, "/data.bin");
  // Two runs in big.bin, one in data.bin, one in the volume descriptors
  // (the terminator: the Joliet names are still there to be read).
  const std::vector<uint32_t> bad = {big + 3, big + 4, big + 100, data + 1, 18};
  std::string faults;
  for (const uint32_t lba : bad) {
    if (!faults.empty()) faults += ',';
    faults.append("read-error=").append(std::to_string(lba));
  }

  const std::string out = tmp / "out.iso";
  const ToolResult read = Cli({"--virtual-drive", medium + ":" + faults, "read", "--retries", "1", out});
  EXPECT_EQ(read.Status, 1) << read.Output;
  EXPECT_TRUE(Contains(read.Output, "5 sectors could not be read")) << read.Output;
  EXPECT_TRUE(Contains(read.Output, "sectors " + std::to_string(big + 3) + "-" + std::to_string(big + 4) +
                                        " (2): /big.bin\n"))
      << read.Output;
  EXPECT_TRUE(Contains(read.Output, "sector " + std::to_string(big + 100) + ": /big.bin\n")) << read.Output;
  EXPECT_TRUE(Contains(read.Output, "sector " + std::to_string(data + 1) + ": /data.bin\n")) << read.Output;
  EXPECT_TRUE(Contains(read.Output, "sector 18: no file's data\n")) << read.Output;
  std::vector<uint32_t> sorted = bad;
  std::sort(sorted.begin(), sorted.end());
  std::string expected;
  for (const uint32_t lba : sorted) expected += std::to_string(lba) + "\n";
  EXPECT_EQ(BadSectorsOfMap(out + ".map"), expected);
  // Zero-filled there, the image's own bytes everywhere else.
  const std::string got = ReadWholeFile(out);
  std::string want = ReadWholeFile(image);
  ASSERT_EQ(got.size(), want.size());
  for (const uint32_t lba : bad) want.replace(size_t{lba} * 2048, 2048, 2048, '\0');
  EXPECT_TRUE(got == want);

  const ToolResult resumed = Cli({"--virtual-drive", medium, "read", "--resume", out});
  ASSERT_EQ(resumed.Status, 0) << resumed.Output;
  EXPECT_EQ(RunTool("cmp " + ShellQuote(image) + " " + ShellQuote(out)).Status, 0);
  EXPECT_FALSE(std::filesystem::exists(out + ".map")) << "a whole image needs no map";
  EXPECT_TRUE(Contains(resumed.Output, "SHA-256 " + Sha256(image))) << resumed.Output;
}

TEST(ReadInterrupted, CtrlCKeepsTheMapAndResumeFinishesTheImage) {
  TempDir tmp;
  const std::string image = MakeImage(tmp);
  const std::string medium = tmp / "disc.img";
  ASSERT_EQ(Cli({"--virtual-drive", medium + ":bd-r", "burn-iso", image}).Status, 0);
  const std::string out = tmp / "out.iso";
  const std::string trace = tmp / "trace.txt";
  // The drive holds the read at sector 200 (busy without end); Ctrl-C lands there.
  const ToolResult stopped = RunTool(
      "trace=" + ShellQuote(trace) + "; { OMBREL_READY_POLL_MS=5 timeout 120 " + ShellQuote(OMBREL_CLI_PATH) +
      " --no-system-drives --virtual-drive " + ShellQuote(medium + ":hold-read=200") + " --trace \"$trace\" read " +
      ShellQuote(out) + " & pid=$!; until grep -s 'READ (10)' \"$trace\" | grep -qv '<01>'; do kill -0 $pid " +
      "2>/dev/null || break; sleep 0.02; done; kill -INT $pid 2>/dev/null; wait $pid; }");
  EXPECT_EQ(stopped.Status, 1) << stopped.Output;
  EXPECT_TRUE(Contains(stopped.Output, "read stopped by user")) << stopped.Output;
  const ToolResult status = RunTool("ddrescuelog -t " + ShellQuote(out + ".map"));
  EXPECT_TRUE(Contains(status.Output, "non-tried:")) << status.Output;
  EXPECT_EQ(RunTool("ddrescuelog -b2048 -D " + ShellQuote(out + ".map")).Status, 1) << "the map is not finished";

  const ToolResult resumed = Cli({"--virtual-drive", medium, "read", "--resume", out});
  ASSERT_EQ(resumed.Status, 0) << resumed.Output;
  EXPECT_EQ(RunTool("cmp " + ShellQuote(image) + " " + ShellQuote(out)).Status, 0);
}

TEST(ReadSessions, ADiscOfSeveralAsksWhichAndEachReadsAsItsVolume) {
  TempDir tmp;
  std::map<std::string, std::string> files;
  const std::string first = MakeTree(tmp, "first", 1, &files);
  const std::string second = MakeTree(tmp, "second", 2);
  const std::string medium = tmp / "disc.img";
  ASSERT_EQ(Cli({"--virtual-drive", medium + ":cdr", "burn", first}).Status, 0);
  ASSERT_EQ(Cli({"--virtual-drive", medium, "burn", second}).Status, 0);

  const ToolResult asked = Cli({"--virtual-drive", medium, "read", tmp / "any.iso"});
  EXPECT_EQ(asked.Status, 1);
  EXPECT_TRUE(Contains(asked.Output, "the disc holds 2 sessions: give --session N (1 to 2) or --session last"))
      << asked.Output;
  EXPECT_FALSE(std::filesystem::exists(tmp / "any.iso"));

  // The first session starts the disc: its image is a volume of its own.
  const std::string one = tmp / "one.iso";
  ASSERT_EQ(Cli({"--virtual-drive", medium, "read", "--session", "1", one}).Status, 0);
  ExpectXorrisoReads(one, "first", files);
  // The last one starts where its session does and ends with its volume.
  const SessionView sessions = ViewSessions(medium);
  ASSERT_TRUE(sessions.LastCompleteSessionStart);
  const std::string last = tmp / "last.iso";
  const ToolResult read = Cli({"--virtual-drive", medium, "read", "--session", "last", last});
  ASSERT_EQ(read.Status, 0) << read.Output;
  const std::string image = ReadWholeFile(last);
  ASSERT_GT(image.size(), 17u * 2048);
  EXPECT_EQ(image.substr(16 * 2048 + 1, 5), "CD001");
  const uint32_t volumeEnd = static_cast<uint8_t>(image[16 * 2048 + 80]) |
                             static_cast<uint8_t>(image[16 * 2048 + 81]) << 8 |
                             static_cast<uint8_t>(image[16 * 2048 + 82]) << 16 |
                             static_cast<uint32_t>(static_cast<uint8_t>(image[16 * 2048 + 83])) << 24;
  EXPECT_EQ(image.size(), (size_t{volumeEnd} - *sessions.LastCompleteSessionStart) * 2048);
}

TEST(ReadUdf, AVolumeOfUdfAloneReadsToTheEndOfItsPartition) {
  TempDir tmp;
  const std::string medium = tmp / "udf.img";
  const ToolResult made = RunTool("mkudffs --media-type=dvd --blocksize=2048 " + ShellQuote(medium) + " 3000");
  ASSERT_EQ(made.Status, 0) << made.Output;
  const ToolResult info = RunTool("udfinfo " + ShellQuote(medium));
  // The partition space as udfinfo lays it out: "start=257, blocks=2720, type=PSPACE".
  unsigned start = 0, blocks = 0;
  const size_t line = info.Output.rfind("start=", info.Output.find("type=PSPACE"));
  ASSERT_NE(line, std::string::npos) << info.Output;
  ASSERT_EQ(std::sscanf(info.Output.c_str() + line, "start=%u, blocks=%u", &start, &blocks), 2) << info.Output;
  const uint64_t end = uint64_t{start} + blocks;
  ASSERT_GT(end, 256u) << info.Output;
  const std::string out = tmp / "out.iso";
  const ToolResult read = Cli({"--virtual-drive", medium + ":dvdrom", "read", out});
  ASSERT_EQ(read.Status, 0) << read.Output;
  EXPECT_EQ(std::filesystem::file_size(out), end * 2048) << info.Output;
  EXPECT_EQ(RunTool("cmp -n " + std::to_string(end * 2048) + " " + ShellQuote(medium) + " " + ShellQuote(out)).Status,
            0);
}

TEST(ReadChecksum, TheImageReadIsComparedWithThePublishedDigest) {
  TempDir tmp;
  const std::string image = MakeImage(tmp);
  const std::string medium = tmp / "disc.img";
  ASSERT_EQ(Cli({"--virtual-drive", medium + ":dvd+r", "burn-iso", image}).Status, 0);
  const std::string sums = tmp.WriteFile("SHA256SUMS", Sha256(image) + "  x.iso\n");
  const ToolResult right = Cli({"--virtual-drive", medium, "read", "--checksum", sums, tmp / "x.iso.copy"});
  // The line is picked by the name of the image read: x.iso.copy has none.
  EXPECT_EQ(right.Status, 1);
  EXPECT_TRUE(Contains(right.Output, "holds no digest for x.iso.copy")) << right.Output;
  const std::string out = tmp.MakeDir("read") + "/x.iso";
  const ToolResult matches = Cli({"--virtual-drive", medium, "read", "--checksum", sums, out});
  EXPECT_EQ(matches.Status, 0) << matches.Output;
  EXPECT_TRUE(Contains(matches.Output, "Image matches the SHA-256 of " + out + " from SHA256SUMS")) << matches.Output;
  const ToolResult md5 = Cli({"--virtual-drive", medium, "read", "--checksum", std::string(32, 'a'), out});
  EXPECT_EQ(md5.Status, 1);
  EXPECT_TRUE(Contains(md5.Output, "does not match the MD5")) << md5.Output;
}

}  // namespace
}  // namespace recording_test
