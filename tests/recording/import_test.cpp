// Appending keeps the files already on the disc: the second (and third)
// recording imports the last session's volume, so the new volume shows the
// old files where they lie next to the new ones, a new file of the same
// name replacing an old one. Read back by xorriso and bsdtar from the last
// session; --no-import gives a volume of the new files only. Whoever wrote
// the earlier session (ombrel, genisoimage, xorriso), its Rock Ridge names,
// modes and times come back (read by xorriso and isoinfo); an entry the new
// volume cannot hold (a symbolic link) stops the append, named.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <sstream>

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
    EXPECT_NE(burn.Output.find("Keeping the files already on the disc: 4 files in 3 folders (Rock Ridge names)"),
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

// A file or folder as a reader extracted it, or as the source holds it.
struct Item {
  bool Directory = false;
  std::string Content;  // files only
  mode_t Mode = 0;      // permission bits
  int64_t Modified = 0;
  std::string Link;     // a symbolic link's text; empty for anything else
};
using Tree = std::map<std::string, Item>;

Tree TreeBelow(const std::string& folder) {
  namespace fs = std::filesystem;
  Tree items;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat st;
    EXPECT_EQ(lstat(entry.path().c_str(), &st), 0) << entry.path();
    Item item;
    item.Directory = S_ISDIR(st.st_mode);
    item.Mode = st.st_mode & 07777;
    item.Modified = st.st_mtim.tv_sec;
    if (S_ISLNK(st.st_mode)) {
      item.Link = fs::read_symlink(entry.path()).string();
    } else if (!item.Directory) {
      item.Content = testing_support::ReadWholeFile(entry.path());
    }
    items[fs::relative(entry.path(), folder).string()] = item;
  }
  return items;
}

constexpr int64_t kSetTime = 981173106;  // 2001-02-03 04:05:06 UTC
const std::string kLongName = std::string(196, 'L') + ".txt";

// A tree that needs Rock Ridge: a name of 200 characters, a script of mode
// 0750 and an old time, a file of mode 0600, folders eleven deep, data of
// several blocks, and symbolic links to a file and to a folder.
std::string MakeRockRidgeTree(const TempDir& tmp, const std::string& name) {
  tmp.WriteFile(name + "/" + kLongName, "two hundred characters\n");
  const std::string script = tmp.WriteFile(name + "/run.sh", "#!/bin/sh\necho old\n");
  EXPECT_EQ(chmod(script.c_str(), 0750), 0);
  const utimbuf times{kSetTime, kSetTime};
  EXPECT_EQ(utime(script.c_str(), &times), 0);
  const std::string secret = tmp.WriteFile(name + "/secret.txt", "mode 0600\n");
  EXPECT_EQ(chmod(secret.c_str(), 0600), 0);
  tmp.WriteFile(name + "/deep/a/b/c/d/e/f/g/h/i/j/leaf.txt", "at the bottom\n");
  tmp.WriteFile(name + "/Mixed Case/data.bin", testing_support::RandomBytes(150001, 3));
  EXPECT_EQ(symlink("run.sh", (tmp / (name + "/to-script")).c_str()), 0);
  EXPECT_EQ(symlink("deep/a/b", (tmp / (name + "/to-folder")).c_str()), 0);
  return tmp / name;
}

// "-rwxr-x---" for a file of mode 0750.
std::string ModeText(mode_t mode) {
  std::string text = "-rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit) {
    if (!(mode & (1u << (8 - bit)))) text[static_cast<size_t>(bit) + 1] = '-';
  }
  return text;
}

// The mode of every file isoinfo lists with Rock Ridge, by its path below
// the root ("old/run.sh").
std::map<std::string, std::string> IsoinfoModes(const std::string& image) {
  const std::string header = "Directory listing of /";
  std::map<std::string, std::string> modes;
  std::string folder;
  std::istringstream lines(RunTool("LC_ALL=C.UTF-8 isoinfo -R -l -i " + ShellQuote(image)).Output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(header, 0) == 0) {
      folder = line.substr(header.size());
      continue;
    }
    // "-rwxr-x---   1    0    0     10 Feb  3 2001 [    151 00]  run.sh "
    const size_t mark = line.find("]  ");
    if (line.empty() || line[0] != '-' || mark == std::string::npos) continue;
    std::string name = line.substr(mark + 3);
    if (!name.empty() && name.back() == ' ') name.pop_back();
    modes[folder + name] = line.substr(0, 10);
  }
  return modes;
}

// Every file of `expected` (paths below the volume's root) as xorriso
// extracts it with Rock Ridge (its bytes, mode and modification time) and
// as isoinfo lists it (its name and mode). (Not bsdtar: it reads the image
// as a stream and refuses a continuation area that lies behind the data of
// its file, where an appended volume keeps those of the earlier files.)
void ExpectRockRidgeReadersSee(const TempDir& tmp, const std::string& medium, uint32_t sessionStart,
                               const Tree& expected) {
  TempDir out;
  const std::string load = sessionStart ? " -load sbsector " + std::to_string(sessionStart) : "";
  const ToolResult run = RunTool("xorriso -report_about WARNING -osirrox on" + load + " -indev " +
                                 ShellQuote(medium) + " -extract / " + ShellQuote(out.Path()));
  ASSERT_EQ(run.Status, 0) << run.Output;
  const Tree got = TreeBelow(out.Path());
  const std::map<std::string, std::string> listed =
      IsoinfoModes(sessionStart ? SessionAsImage(tmp, medium, sessionStart) : medium);
  for (const auto& [path, want] : expected) {
    if (want.Directory) continue;
    const auto it = got.find(path);
    if (!want.Link.empty()) {  // (xorriso does not give an extracted link its own time)
      EXPECT_TRUE(it != got.end() && it->second.Link == want.Link) << "xorriso: link " << path;
      continue;
    }
    if (it == got.end()) {
      ADD_FAILURE() << "xorriso: missing " << path;
    } else {
      EXPECT_TRUE(it->second.Content == want.Content) << "xorriso: " << path;
      EXPECT_EQ(it->second.Mode, want.Mode) << "xorriso: " << path;
      EXPECT_EQ(it->second.Modified, want.Modified) << "xorriso: " << path;
    }
    const auto mode = listed.find(path);
    if (mode == listed.end()) {
      ADD_FAILURE() << "isoinfo: missing " << path;
    } else {
      EXPECT_EQ(mode->second, ModeText(want.Mode)) << "isoinfo: " << path;
    }
  }
}

// The source tree as the new volume shows it below `under`: with the
// owners kept, the files' own modes; otherwise readable by all, executable
// where the owner may execute.
Tree AsRecorded(const Tree& source, const std::string& under, bool keepOwners) {
  Tree expected;
  for (auto [path, item] : source) {
    if (!keepOwners && item.Link.empty()) item.Mode = (item.Mode & S_IXUSR) ? 0555 : 0444;
    expected[under + path] = item;
  }
  return expected;
}

// Our own session (Rock Ridge and Joliet), appended to with and without
// --keep-owners: on DVD+RW behind the volume, on BD-R as a new session.
TEST(ImportRockRidge, OwnSessionKeepsFullNamesModesAndTimes) {
  for (const bool keepOwners : {true, false}) {
    const std::string profile = keepOwners ? "dvd+rw" : "bd-r";
    SCOPED_TRACE(profile);
    TempDir tmp;
    const std::string old = MakeRockRidgeTree(tmp, "A/old");
    tmp.WriteFile("B/new/added.txt", "added\n");
    const std::string medium = tmp / "disc.img";
    const ToolResult first = Cli({"--virtual-drive", medium + ":" + profile, "burn", "--keep-owners", old});
    ASSERT_EQ(first.Status, 0) << first.Output;
    const std::string trace = tmp / "trace.log";
    std::vector<std::string> args = {"--virtual-drive", medium, "--trace", trace, "burn", tmp / "B/new"};
    if (keepOwners) args.push_back("--keep-owners");
    const ToolResult burn = Cli(args);
    ASSERT_EQ(burn.Status, 0) << burn.Output;
    EXPECT_NE(burn.Output.find("(Rock Ridge names)"), std::string::npos) << burn.Output;
    Tree expected = AsRecorded(TreeBelow(old), "old/", keepOwners);
    const Tree added = AsRecorded(TreeBelow(tmp / "B/new"), "new/", keepOwners);
    expected.insert(added.begin(), added.end());
    ExpectRockRidgeReadersSee(tmp, medium, keepOwners ? 0 : SessionStartOf(trace), expected);
  }
}

// A session written by genisoimage -R -J (burnt with burn-iso; its deep
// folders moved into rr_moved) or by xorriso (Rock Ridge only), then ours.
TEST(ImportRockRidge, SessionsOfPeerToolsComeBackWithTheirNamesModesAndTimes) {
  for (const std::string tool : {"genisoimage", "xorriso"}) {
    SCOPED_TRACE(tool);
    TempDir tmp;
    const std::string old = MakeRockRidgeTree(tmp, "old");
    const std::string medium = tmp / "disc.img";
    if (tool == "genisoimage") {
      const ToolResult made = RunTool("genisoimage -quiet -R -J -o " + ShellQuote(tmp / "first.iso") + " " +
                                      ShellQuote(old));
      ASSERT_EQ(made.Status, 0) << made.Output;
      const ToolResult burnt = Cli({"--virtual-drive", medium + ":dvd+rw", "burn-iso", tmp / "first.iso"});
      ASSERT_EQ(burnt.Status, 0) << burnt.Output;
    } else {
      // Formatted by a first recording of ours, then blanked and written by xorriso.
      ASSERT_EQ(Cli({"--virtual-drive", medium + ":dvd+rw", "burn", MakeTree(tmp, "scratch", 1)}).Status, 0);
      const ToolResult written = RunTool("xorriso -report_about WARNING -dev " + ShellQuote(medium) +
                                         " -blank as_needed -map " + ShellQuote(old) + " / -commit");
      ASSERT_EQ(written.Status, 0) << written.Output;
    }
    tmp.WriteFile("new/added.txt", "added\n");
    const ToolResult burn = Cli({"--virtual-drive", medium, "burn", "--keep-owners", tmp / "new"});
    ASSERT_EQ(burn.Status, 0) << burn.Output;
    EXPECT_NE(burn.Output.find("(Rock Ridge names)"), std::string::npos) << burn.Output;
    Tree expected = AsRecorded(TreeBelow(old), "", true);
    const Tree added = AsRecorded(TreeBelow(tmp / "new"), "new/", true);
    expected.insert(added.begin(), added.end());
    ExpectRockRidgeReadersSee(tmp, medium, 0, expected);
  }
}

// A named pipe on the disc has no place in the new volume: the append is
// refused, naming it, until --no-import leaves the old files out.
TEST(ImportRockRidge, AnEntryThatCannotBeKeptStopsTheAppendByName) {
  TempDir tmp;
  tmp.WriteFile("old/target.txt", "target\n");
  ASSERT_EQ(mkfifo((tmp / "old/pipe").c_str(), 0644), 0);
  ASSERT_EQ(RunTool("genisoimage -quiet -R -J -o " + ShellQuote(tmp / "first.iso") + " " + ShellQuote(tmp / "old"))
                .Status,
            0);
  const std::string medium = tmp / "disc.img";
  ASSERT_EQ(Cli({"--virtual-drive", medium + ":dvd+rw", "burn-iso", tmp / "first.iso"}).Status, 0);
  const std::string added = tmp.WriteFile("new/added.txt", "added\n");
  const ToolResult refused = Cli({"--virtual-drive", medium, "burn", added});
  EXPECT_EQ(refused.Status, 1) << refused.Output;
  EXPECT_NE(refused.Output.find("cannot keep /pipe: named pipe"), std::string::npos) << refused.Output;
  EXPECT_NE(refused.Output.find("give --no-import"), std::string::npos) << refused.Output;
  const ToolResult burn = Cli({"--virtual-drive", medium, "burn", "--no-import", added});
  EXPECT_EQ(burn.Status, 0) << burn.Output;
}

}  // namespace
}  // namespace recording_test
