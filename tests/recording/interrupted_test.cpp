// A recording that is aborted or fails part-way never leaves a disc whose
// volume lists files that were not written. The drive is held at a chosen
// write (the hold-write fault) or paced so that the abort lands in the
// close; afterwards the volume a reader finds, from the start of the last
// complete session the drive reports, lists only files with exact bytes,
// and the outcome line says what the disc holds.
#include <gtest/gtest.h>

#include "recording/recording_support.h"
#include "support/ImageTools.h"

namespace recording_test {
namespace {

using testing_support::RunTool;
using testing_support::ShellQuote;
using testing_support::TempDir;

// Sectors into the new image where a mid-data hold lands: inside the big
// file, with the header and the files before it written.
constexpr uint32_t kMidData = 320;

enum class Moment {
  BeforeData,     // the first write of the image is held
  MidData,        // a write inside the file data is held
  AtDescriptors,  // everything written; the descriptors' write at sector 0 is held
  DuringClose,    // everything written; the abort lands while the disc is closed
  WriteError,     // a medium error inside the file data; no abort
};

enum class Reader { FindsOld, FindsNew, FindsNothing };

struct InterruptCase {
  const char* Name;
  const char* Profile;
  bool Append;       // a first volume is on the disc
  bool Blank;        // burn --blank (a DVD-RW holding data, formatted anew)
  Moment When;
  const char* Says;  // in the outcome
  Reader Finds;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.Name; }

// Runs the command (burn, burn-iso) and, once `trigger` (a shell condition
// on the trace file $trace) holds, sends it SIGINT; gives up waiting when
// the command ends.
ToolResult RunAndInterrupt(const std::string& spec, const std::string& trace, const std::vector<std::string>& args,
                           const std::string& trigger) {
  std::string cli = "OMBREL_READY_POLL_MS=5 timeout 120 " + ShellQuote(OMBREL_CLI_PATH) +
                    " --no-system-drives --virtual-drive " + ShellQuote(spec) + " --trace \"$trace\"";
  for (const std::string& arg : args) cli += " " + ShellQuote(arg);
  return RunTool("trace=" + ShellQuote(trace) + "; { " + cli + " & pid=$!; until " + trigger +
                 "; do kill -0 $pid 2>/dev/null || break; sleep 0.02; done; kill -INT $pid 2>/dev/null; wait $pid; }");
}

// A WRITE (10) the drive did not take: the hold has been met.
const char* const kHeldWriteSeen = "grep -s 'WRITE (10)' \"$trace\" | grep -qv '<01>'";
// A SYNCHRONIZE CACHE after the writes: the closing has begun.
const char* const kClosingSeen =
    "awk '/WRITE \\(10\\)/ { w = 1 } w && /SYNCHRONIZE CACHE/ { f = 1 } END { exit !f }' \"$trace\"";

bool WrittenInPlace(const std::string& profile) {
  return profile == "dvd+rw" || profile == "dvd-ram" || profile == "bd-re" || profile == "dvd-rw";
}

class Interrupted : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupted, TheDiscTellsNoLies) {
  const InterruptCase& c = GetParam();
  TempDir tmp;
  std::map<std::string, std::string> oldFiles, newFiles, exact;
  const std::string first = MakeTree(tmp, "first", 1, &oldFiles);
  const std::string second = MakeTree(tmp, "second", 2, &newFiles);
  newFiles["big.bin"] = testing_support::RandomBytes(1 << 20, 3);
  tmp.WriteFile("second/big.bin", newFiles["big.bin"]);
  std::set<std::string> oldPaths, allPaths;
  for (const auto& [path, content] : oldFiles) exact["first/" + path] = content, oldPaths.insert("first/" + path);
  for (const auto& [path, content] : newFiles) exact["second/" + path] = content;
  for (const auto& [path, content] : exact) allPaths.insert(path);

  const std::string medium = tmp / "disc.img";
  std::string spec = medium + ":" + c.Profile;
  if (c.Append) {
    ASSERT_EQ(Cli({"--virtual-drive", spec, "burn", first}).Status, 0) << c.Name;
    spec = medium;
  }
  const SessionView before = ViewSessions(spec);
  ASSERT_TRUE(before.Opened);
  const uint32_t start = c.Blank ? 0 : before.NextWritable;

  std::string options, trigger = kHeldWriteSeen;
  switch (c.When) {
    case Moment::BeforeData: options = "hold-write=" + std::to_string(start); break;
    case Moment::MidData: options = "hold-write=" + std::to_string(start + kMidData); break;
    case Moment::AtDescriptors: options = "hold-write=0"; break;
    case Moment::DuringClose: options = "4x", trigger = kClosingSeen; break;
    case Moment::WriteError: options = "write-error=" + std::to_string(start + kMidData); break;
  }
  std::vector<std::string> burnArgs = {"burn", "--cache-size", "2"};
  if (c.Blank) burnArgs.push_back("--blank");
  burnArgs.push_back(second);
  const std::string trace = tmp / "trace.log";
  const ToolResult burn = c.When == Moment::WriteError
                              ? Cli({"--virtual-drive", medium + ":" + options, "burn", "--cache-size", "2", second})
                              : RunAndInterrupt(medium + ":" + options, trace, burnArgs, trigger);
  EXPECT_EQ(burn.Status, 1) << burn.Output;
  EXPECT_NE(burn.Output.find(c.When == Moment::WriteError ? "Hardware Error" : "Aborted by user"), std::string::npos)
      << burn.Output;
  EXPECT_NE(burn.Output.find(c.Says), std::string::npos) << burn.Output;

  const SessionView after = ViewSessions(medium);
  switch (c.Finds) {
    case Reader::FindsOld:
      ASSERT_TRUE(after.LastCompleteSessionStart);
      ExpectOnlyExactFiles(medium, *after.LastCompleteSessionStart, exact, oldPaths);
      break;
    case Reader::FindsNew:
      ASSERT_TRUE(after.LastCompleteSessionStart);
      EXPECT_EQ(*after.LastCompleteSessionStart, WrittenInPlace(c.Profile) ? 0 : start) << "the new session";
      ExpectOnlyExactFiles(medium, *after.LastCompleteSessionStart, exact, allPaths);
      break;
    case Reader::FindsNothing:
      if (WrittenInPlace(c.Profile)) {
        ExpectNoVolume(medium, 0);
      } else {
        EXPECT_FALSE(after.LastCompleteSessionStart) << "no session is complete";
      }
      break;
  }
}

constexpr const char* kUnchanged = "The disc is unchanged";
constexpr const char* kWhole = "written whole";
constexpr const char* kEarlierSessions = "The earlier sessions read as before";
constexpr const char* kNoVolume = "holds no readable volume";

INSTANTIATE_TEST_SUITE_P(
    Recording, Interrupted,
    ::testing::Values(
        // Media written in place: the old volume stays the one found until
        // the new one's descriptors reach sector 0.
        InterruptCase{"DvdPlusRwBeforeData", "dvd+rw", true, false, Moment::BeforeData, kUnchanged, Reader::FindsOld},
        InterruptCase{"DvdPlusRwMidData", "dvd+rw", true, false, Moment::MidData, kUnchanged, Reader::FindsOld},
        InterruptCase{"DvdPlusRwAtDescriptors", "dvd+rw", true, false, Moment::AtDescriptors, kUnchanged,
                      Reader::FindsOld},
        InterruptCase{"DvdPlusRwDuringClose", "dvd+rw", true, false, Moment::DuringClose, kWhole, Reader::FindsNew},
        InterruptCase{"DvdPlusRwWriteError", "dvd+rw", true, false, Moment::WriteError, kUnchanged, Reader::FindsOld},
        InterruptCase{"DvdRamBeforeData", "dvd-ram", true, false, Moment::BeforeData, kUnchanged, Reader::FindsOld},
        InterruptCase{"DvdRamMidData", "dvd-ram", true, false, Moment::MidData, kUnchanged, Reader::FindsOld},
        InterruptCase{"DvdRamAtDescriptors", "dvd-ram", true, false, Moment::AtDescriptors, kUnchanged,
                      Reader::FindsOld},
        InterruptCase{"DvdRamDuringClose", "dvd-ram", true, false, Moment::DuringClose, kWhole, Reader::FindsNew},
        InterruptCase{"BdReBeforeData", "bd-re", true, false, Moment::BeforeData, kUnchanged, Reader::FindsOld},
        InterruptCase{"BdReMidData", "bd-re", true, false, Moment::MidData, kUnchanged, Reader::FindsOld},
        InterruptCase{"BdReAtDescriptors", "bd-re", true, false, Moment::AtDescriptors, kUnchanged, Reader::FindsOld},
        InterruptCase{"BdReDuringClose", "bd-re", true, false, Moment::DuringClose, kWhole, Reader::FindsNew},
        // A volume that begins at sector 0 (a first one, or over a DVD-RW's
        // old data): the start is cleared first, so nothing half-written is
        // found and no old descriptors point into overwritten sectors.
        InterruptCase{"DvdPlusRwFirstMidData", "dvd+rw", false, false, Moment::MidData, kNoVolume,
                      Reader::FindsNothing},
        InterruptCase{"DvdRwOverDataMidData", "dvd-rw", true, true, Moment::MidData, kNoVolume, Reader::FindsNothing},
        // Write-once media: the unfinished session stays open and readers
        // keep to the last complete one.
        InterruptCase{"CdRBeforeData", "cdr", true, false, Moment::BeforeData, kUnchanged, Reader::FindsOld},
        InterruptCase{"CdRMidData", "cdr", true, false, Moment::MidData, kEarlierSessions, Reader::FindsOld},
        InterruptCase{"CdRDuringClose", "cdr", true, false, Moment::DuringClose, kWhole, Reader::FindsNew},
        InterruptCase{"CdRWriteError", "cdr", true, false, Moment::WriteError, kEarlierSessions, Reader::FindsOld},
        InterruptCase{"DvdPlusRBeforeData", "dvd+r", true, false, Moment::BeforeData, kUnchanged, Reader::FindsOld},
        InterruptCase{"DvdPlusRMidData", "dvd+r", true, false, Moment::MidData, kEarlierSessions, Reader::FindsOld},
        InterruptCase{"DvdPlusRDuringClose", "dvd+r", true, false, Moment::DuringClose, kWhole, Reader::FindsNew},
        InterruptCase{"DvdPlusRFirstMidData", "dvd+r", false, false, Moment::MidData, kNoVolume,
                      Reader::FindsNothing},
        InterruptCase{"BdRBeforeData", "bd-r", true, false, Moment::BeforeData, kUnchanged, Reader::FindsOld},
        InterruptCase{"BdRMidData", "bd-r", true, false, Moment::MidData, kEarlierSessions, Reader::FindsOld},
        InterruptCase{"BdRDuringClose", "bd-r", true, false, Moment::DuringClose, kWhole, Reader::FindsNew}),
    [](const ::testing::TestParamInfo<InterruptCase>& param) { return std::string(param.param.Name); });

// An image written over a DVD+RW's volume from sector 0: the old
// descriptors go first, the new ones come last, so an abort in between
// leaves no volume rather than one whose files were overwritten.
TEST(InterruptedImage, OverwritingAVolumeLeavesNoneHalfWritten) {
  TempDir tmp;
  const std::string first = MakeTree(tmp, "first", 1);
  const std::string second = MakeTree(tmp, "second", 2);
  tmp.WriteFile("second/big.bin", testing_support::RandomBytes(1 << 20, 4));
  const std::string image = tmp / "second.iso";
  ASSERT_EQ(testing_support::RunCli({"image", "-o", image, second}).Status, 0);
  const std::string medium = tmp / "disc.img";
  ASSERT_EQ(Cli({"--virtual-drive", medium + ":dvd+rw", "burn", first}).Status, 0);
  const ToolResult burn = RunAndInterrupt(medium + ":hold-write=" + std::to_string(kMidData), tmp / "trace.log",
                                          {"burn-iso", "--blank", image}, kHeldWriteSeen);
  EXPECT_EQ(burn.Status, 1) << burn.Output;
  EXPECT_NE(burn.Output.find(kNoVolume), std::string::npos) << burn.Output;
  ExpectNoVolume(medium, 0);
}

// A write-once disc left with an unfinished session takes no further one:
// the burn is refused before anything is written, and the earlier session
// still reads.
TEST(InterruptedWriteOnce, ALaterBurnIsRefusedAndWritesNothing) {
  for (const char* profile : {"cdr", "dvd+r", "bd-r"}) {
    TempDir tmp;
    std::map<std::string, std::string> oldFiles;
    const std::string first = MakeTree(tmp, "first", 1, &oldFiles);
    const std::string second = MakeTree(tmp, "second", 2);
    const std::string medium = tmp / "disc.img";
    ASSERT_EQ(Cli({"--virtual-drive", medium + ":" + profile, "burn", first}).Status, 0) << profile;
    const uint32_t start = ViewSessions(medium).NextWritable;
    const ToolResult failed =
        Cli({"--virtual-drive", medium + ":write-error=" + std::to_string(start + 40), "burn", second});
    ASSERT_EQ(failed.Status, 1) << profile << failed.Output;
    ASSERT_TRUE(ViewSessions(medium).LastSessionOpen) << profile;

    const std::string trace = tmp / "again.log";
    const ToolResult again = Cli({"--virtual-drive", medium, "--trace", trace, "burn", second});
    EXPECT_EQ(again.Status, 1) << profile;
    EXPECT_NE(again.Output.find("left unfinished"), std::string::npos) << profile << again.Output;
    EXPECT_NE(again.Output.find(kUnchanged), std::string::npos) << profile << again.Output;
    EXPECT_TRUE(WriteAddresses(ReadTrace(trace)).empty()) << profile << ": nothing written";
    std::map<std::string, std::string> exact;
    std::set<std::string> required;
    for (const auto& [path, content] : oldFiles) exact["first/" + path] = content, required.insert("first/" + path);
    ExpectOnlyExactFiles(medium, 0, exact, required);
  }
}

}  // namespace
}  // namespace recording_test
