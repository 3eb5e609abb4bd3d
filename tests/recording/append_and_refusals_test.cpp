// A second recording on a medium that holds one: behind the volume on
// DVD+RW and BD-RE (descriptors rewritten at sector 0 once the rest is
// written), as a new session on
// CD-R; and what burn refuses before writing anything.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/krvTreeTypes.h"
#include "recording/recording_support.h"
#include "support/ImageTools.h"

namespace recording_test {
namespace {

using testing_support::TempDir;

TEST(BurnAppend, OverwritableMediaTakeTheSecondVolumeBehindTheFirst) {
  for (const char* profile : {"dvd+rw", "bd-re"}) {
    TempDir tmp;
    std::map<std::string, std::string> second;
    const std::string first = MakeTree(tmp, "first", 1);
    const std::string next = MakeTree(tmp, "second", 2, &second);
    const std::string medium = tmp / "disc.img";
    ASSERT_EQ(Cli({"--virtual-drive", medium + ":" + profile, "burn", first}).Status, 0) << profile;
    const int64_t firstSize = testing_support::VolumeSectors(medium);
    ASSERT_GT(firstSize, 0);

    const std::string trace = tmp / "trace.log";
    const ToolResult burn = Cli({"--virtual-drive", medium, "--trace", trace, "burn", next});
    ASSERT_EQ(burn.Status, 0) << profile << burn.Output;
    EXPECT_NE(burn.Output.find("Appending behind the volume"), std::string::npos) << burn.Output;
    const std::vector<uint32_t> writes = WriteAddresses(ReadTrace(trace));
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.front(), static_cast<uint32_t>(firstSize)) << profile << ": the volume behind the first";
    EXPECT_EQ(writes.back(), 0u) << profile << ": the descriptors at sector 0, last";
    EXPECT_EQ(std::count(writes.begin(), writes.end(), 0u), 1) << profile;
    // The medium read from sector 0 is the second compilation, its volume
    // counting the first one's sectors too.
    ExpectXorrisoReads(medium, "second", second);
    EXPECT_GT(testing_support::VolumeSectors(medium), firstSize);
  }
}

TEST(BurnAppend, CdRTakesASecondSession) {
  TempDir tmp;
  std::map<std::string, std::string> first, second;
  const std::string a = MakeTree(tmp, "first", 1, &first);
  const std::string b = MakeTree(tmp, "second", 2, &second);
  const std::string medium = tmp / "disc.img";
  ASSERT_EQ(Cli({"--virtual-drive", medium + ":cdr", "burn", a}).Status, 0);
  const std::string trace = tmp / "trace.log";
  const ToolResult burn = Cli({"--virtual-drive", medium, "--trace", trace, "burn", b});
  ASSERT_EQ(burn.Status, 0) << burn.Output;
  EXPECT_NE(burn.Output.find("new session"), std::string::npos) << burn.Output;
  const std::vector<uint32_t> writes = WriteAddresses(ReadTrace(trace));
  ASSERT_FALSE(writes.empty());
  const uint32_t sessionStart = writes.front();
  EXPECT_GT(sessionStart, 0u);
  // Readers that take a session: xorriso at its start, isoinfo with the
  // session offset on the session's sectors; the first session stays.
  ExpectXorrisoReads(medium, "second", second, sessionStart);
  ExpectXorrisoReads(medium, "first", first);
  const std::string session = tmp / "session.iso";
  ASSERT_EQ(testing_support::RunTool("tail -c +" + std::to_string(uint64_t{sessionStart} * 2048 + 1) + " " +
                                     testing_support::ShellQuote(medium) + " > " + testing_support::ShellQuote(session))
                .Status,
            0);
  const ToolResult listing = testing_support::RunTool("isoinfo -J -f -N " + std::to_string(sessionStart) + " -i " +
                                                      testing_support::ShellQuote(session));
  EXPECT_NE(listing.Output.find("/second/inner/deeper/note.txt"), std::string::npos) << listing.Output;
}

TEST(BurnRefusals, NothingIsWrittenWhenTheBurnCannotSucceed) {
  TempDir tmp;
  const std::string tree = MakeTree(tmp, "tree", 4);
  const std::string big = tmp.MakeDir("big");
  tmp.WriteSparseFile("big/huge.bin", 720ull * 1024 * 1024);
  // A folder with a name the tree cannot take beside ordinary files.
  const std::string untakable = tmp.MakeDir("untakable");
  tmp.WriteFile("untakable/ordinary.txt", "taken");
  const std::string longName = tmp / ("untakable/" + std::string(engine::kMaxLongNameLength + 1, 'n'));
  tmp.WriteFile("untakable/" + std::string(engine::kMaxLongNameLength + 1, 'n'), "not taken");

  struct Case {
    const char* Name;
    std::string Spec;
    std::string Path;
    const char* Message;
  };
  const std::vector<Case> cases = {
      {"too large", tmp / "cd.img:cdr", big, "Data exceeds the size of the media"},
      {"empty tray", tmp / "none.img:none", tree, "no medium in the drive"},
      {"empty tray by fault", tmp / "tray.img:dvd+r:empty-tray", tree, "no medium in the drive"},
      {"pressed disc", "", tree, "cannot be written"},
      {"entry the tree cannot take", tmp / "left.img:dvd+r", untakable,
       "name longer than the 217 characters the image takes"},
  };
  // A pressed disc: the image of a tree as a DVD-ROM.
  const std::string rom = tmp / "rom.iso";
  ASSERT_EQ(testing_support::RunCli({"image", "-o", rom, tree}).Status, 0);
  for (Case c : cases) {
    if (c.Spec.empty()) c.Spec = rom + ":dvdrom";
    const std::string mediumFile = c.Spec.substr(0, c.Spec.find(':'));
    const ToolResult burn = Cli({"--virtual-drive", c.Spec, "burn", c.Path});
    EXPECT_EQ(burn.Status, 1) << c.Name << burn.Output;
    EXPECT_NE(burn.Output.find(c.Message), std::string::npos) << c.Name << ": " << burn.Output;
    if (c.Path == untakable) {
      // Named, and the burn refused as a whole.
      EXPECT_NE(burn.Output.find("cannot add " + longName + ": "), std::string::npos) << burn.Output;
      EXPECT_NE(burn.Output.find("nothing written: it would miss 1 folder or file"), std::string::npos) << burn.Output;
    }
    if (c.Spec.find(":dvdrom") == std::string::npos) {
      EXPECT_EQ(testing_support::ReadWholeFile(mediumFile).size(), 0u) << c.Name << ": nothing written";
    }
  }
}

// Only CD-R/RW and DVD-R/RW can be rehearsed. Elsewhere a test write is
// refused before anything is written, never turned into a real recording.
TEST(BurnRefusals, TestWriteOnlyWhereTheMediumCanRehearse) {
  TempDir tmp;
  const std::string tree = MakeTree(tmp, "tree", 5);
  const std::string image = tmp / "tree.iso";
  ASSERT_EQ(testing_support::RunCli({"image", "-o", image, tree}).Status, 0);
  // A compilation formats a DVD-RW to restricted overwrite, which cannot
  // be rehearsed; an image goes onto a sequential one as it is.
  struct Case {
    const char* Profile;
    bool Rehearses;
    bool ImageRehearses;
  };
  const Case cases[] = {{"cdr", true, true},       {"cdrw", true, true},     {"dvd-r", true, true},
                        {"dvd-rw-seq", false, true}, {"dvd-rw", false, false}, {"dvd+r", false, false},
                        {"dvd+rw", false, false},  {"dvd-ram", false, false}, {"bd-r", false, false},
                        {"bd-re", false, false}};
  for (const Case& c : cases) {
    for (const bool fromImage : {false, true}) {
      const bool rehearses = fromImage ? c.ImageRehearses : c.Rehearses;
      const std::string medium = tmp / (std::string(c.Profile) + (fromImage ? "-iso" : "") + ".img");
      const std::vector<std::string> command =
          fromImage ? std::vector<std::string>{"burn-iso", "--test-write", image}
                    : std::vector<std::string>{"burn", "--test-write", tree};
      std::vector<std::string> args = {"--virtual-drive", medium + ":" + c.Profile};
      args.insert(args.end(), command.begin(), command.end());
      const ToolResult run = Cli(args);
      const std::string what = std::string(c.Profile) + (fromImage ? " burn-iso: " : " burn: ") + run.Output;
      if (rehearses) {
        EXPECT_EQ(run.Status, 0) << what;
        EXPECT_NE(run.Output.find("test write: the medium is unchanged"), std::string::npos) << what;
      } else {
        EXPECT_EQ(run.Status, 1) << what;
        EXPECT_NE(run.Output.find("cannot test-write this medium"), std::string::npos) << what;
      }
      EXPECT_EQ(testing_support::ReadWholeFile(medium).find_first_not_of('\0'), std::string::npos)
          << what << ": nothing written";
    }
  }
}

TEST(BurnRefusals, DvdRwHoldingDataNeedsBlank) {
  TempDir tmp;
  std::map<std::string, std::string> files;
  const std::string first = MakeTree(tmp, "first", 1);
  const std::string second = MakeTree(tmp, "second", 2, &files);
  const std::string medium = tmp / "disc.img";
  ASSERT_EQ(Cli({"--virtual-drive", medium + ":dvd-rw", "burn", first}).Status, 0);
  const ToolResult refused = Cli({"--virtual-drive", medium, "burn", second});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_NE(refused.Output.find("--blank"), std::string::npos) << refused.Output;
  const ToolResult blanked = Cli({"--virtual-drive", medium, "burn", "--blank", second});
  ASSERT_EQ(blanked.Status, 0) << blanked.Output;
  EXPECT_NE(blanked.Output.find("formatted anew"), std::string::npos) << blanked.Output;
  ExpectXorrisoReads(medium, "second", files);
}

// A compilation that is refused never gets as far as formatting the DVD-RW:
// the disc keeps what it held.
TEST(BurnRefusals, RefusedDvdRwCompilationIsNotFormatted) {
  TempDir tmp;
  std::map<std::string, std::string> files;
  const std::string first = MakeTree(tmp, "first", 1, &files);
  const std::string medium = tmp / "disc.img";
  ASSERT_EQ(Cli({"--virtual-drive", medium + ":dvd-rw", "burn", first}).Status, 0);
  // One file larger than the UDF bridge can describe: the layout fails.
  tmp.WriteSparseFile("huge/huge.bin", 240ull << 30);
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    const char* Message;
  } cases[] = {{"test write", {"--test-write", first}, "cannot test-write"},
               {"no layout", {"--udf", tmp / "huge"}, "File too large for the UDF bridge"}};
  for (const auto& c : cases) {
    const std::string trace = tmp / "trace.log";
    std::vector<std::string> args = {"--virtual-drive", medium, "--trace", trace, "burn", "--blank"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const ToolResult burn = Cli(args);
    EXPECT_EQ(burn.Status, 1) << c.Name << burn.Output;
    EXPECT_NE(burn.Output.find(c.Message), std::string::npos) << c.Name << burn.Output;
    for (const TracedCommand& command : ReadTrace(trace)) {
      EXPECT_NE(command.Name, "FORMAT UNIT") << c.Name;
      EXPECT_NE(command.Name, "WRITE (10)") << c.Name;
    }
    ExpectXorrisoReads(medium, "first", files);
  }
}

// A blank restricted-overwrite DVD-RW offers its whole track.
TEST(BurnFreeSpace, BlankRestrictedOverwriteDvdRwIsFree) {
  TempDir tmp;
  const MediumView blank = ViewMedium(tmp / "disc.img:dvd-rw");
  ASSERT_TRUE(blank.Opened);
  EXPECT_GT(blank.FreeBlocks, 2000000u);
  EXPECT_EQ(static_cast<int64_t>(blank.FreeBlocks), blank.TotalBlocks);
}

}  // namespace
}  // namespace recording_test
