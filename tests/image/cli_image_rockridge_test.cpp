// Images made by `ombrel-cli image` as a Linux user expects them: Rock
// Ridge gives readers every exact name, the permissions and the times;
// names that differ only in letter case all reach the disc; the same input
// gives the same bytes under SOURCE_DATE_EPOCH.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/ImageTools.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HasXorrisoProblems;
using testing_support::RandomBytes;
using testing_support::ReadWholeFile;
using testing_support::RunCli;
using testing_support::RunTool;
using testing_support::ShellQuote;
using testing_support::ToolResult;

struct TreeItem {
  std::string Content;  // files only
  bool Directory = false;
  mode_t Mode = 0;
  int64_t ModifiedSeconds = 0;  // files only
};

// Every file and folder below a folder by relative path, with content,
// permission bits and modification time.
std::map<std::string, TreeItem> TreeBelow(const std::string& folder) {
  std::map<std::string, TreeItem> items;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat st;
    EXPECT_EQ(lstat(entry.path().c_str(), &st), 0) << entry.path();
    TreeItem item;
    item.Directory = S_ISDIR(st.st_mode);
    item.Mode = st.st_mode & 07777;
    if (!item.Directory) {
      item.Content = ReadWholeFile(entry.path());
      item.ModifiedSeconds = st.st_mtim.tv_sec;
    }
    items[fs::relative(entry.path(), folder).string()] = item;
  }
  return items;
}

// The contents of every file below a folder, names aside.
std::multiset<std::string> ContentsBelow(const std::string& folder) {
  std::multiset<std::string> contents;
  for (const auto& [path, item] : TreeBelow(folder)) {
    if (!item.Directory) contents.insert(item.Content);
  }
  return contents;
}

class CliImageLinux : public ::testing::Test {
 protected:
  testing_support::TempDir tmp;

  std::string Src(const std::string& relative = "") const { return tmp / ("src/" + relative); }
  void File(const std::string& relative, const std::string& content) { tmp.WriteFile("src/" + relative, content); }

  std::string MakeImage(const std::vector<std::string>& options, const std::string& name = "disc.iso") {
    const std::string image = tmp / name;
    std::vector<std::string> args = {"image", "-o", image};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(Src("Tree"));
    const ToolResult made = RunCli(args);
    EXPECT_EQ(made.Status, 0) << made.Output;
    return image;
  }

  // Extracts with a reader's command, the target folder appended.
  std::string Extract(const std::string& command, const std::string& folder) {
    const std::string out = tmp.MakeDir(folder);
    const ToolResult r = RunTool("LC_ALL=C.UTF-8 " + command + " " + ShellQuote(out));
    EXPECT_EQ(r.Status, 0) << command << "\n" << r.Output;
    return out;
  }
};

// Makefile/makefile, README/ReadMe/readme (each its own content) and the
// folders Docs and docs side by side.
TEST_F(CliImageLinux, NamesThatDifferOnlyInCaseAllReachTheDisc) {
  File("Tree/Makefile", "all: upper\n");
  File("Tree/makefile", "all: lower\n");
  File("Tree/README", "first readme");
  File("Tree/ReadMe", "second readme, longer");
  File("Tree/readme", "third");
  File("Tree/Docs/guide.txt", "guide in Docs");
  File("Tree/docs/guide.txt", "guide in docs");
  File("Tree/docs/GUIDE.TXT", "upper guide in docs");
  const std::string image = MakeImage({"--udf"});
  const std::map<std::string, TreeItem> source = TreeBelow(Src("Tree"));

  // Rock Ridge (xorriso, bsdtar) and UDF (7-Zip) hold the exact names.
  const std::string quoted = ShellQuote(image);
  const std::map<std::string, std::string> exact = {
      {"xorriso", "xorriso -osirrox on -indev " + quoted + " -extract /Tree"},
      {"bsdtar", "bsdtar -xf " + quoted + " --strip-components 1 -C"},
      {"7z", "7z x -y -tudf " + quoted + " && mv Tree/* . && rmdir Tree"},
  };
  for (const auto& [reader, command] : exact) {
    const std::string out = reader == "7z"
                                ? Extract("sh -c " + ShellQuote("cd \"$0\" && " + command), reader)
                                : Extract(command, reader);
    const std::map<std::string, TreeItem> got = TreeBelow(out);
    ASSERT_EQ(got.size(), source.size()) << reader;
    for (const auto& [path, item] : source) {
      const auto it = got.find(path);
      ASSERT_NE(it, got.end()) << reader << ": " << path;
      EXPECT_EQ(it->second.Content, item.Content) << reader << ": " << path;
    }
  }
  // Joliet (bsdtar without Rock Ridge) gives every later one of a name
  // another form, and every file its content.
  const std::string joliet = Extract("bsdtar --options '!rockridge' -xf " + quoted + " -C", "joliet");
  EXPECT_EQ(ContentsBelow(joliet + "/Tree"), ContentsBelow(Src("Tree")));
  // The plain ISO 9660 names are unique too.
  const auto listing = testing_support::IsoListing(image);
  for (const auto& [dir, names] : listing) {
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << dir;
  }
}

// Names of 200 and 255 bytes, Unicode and emoji, blanks and ";", an
// executable script, 40 levels of folders; with Joliet, UDF and a boot
// image on.
TEST_F(CliImageLinux, RockRidgeGivesBackNamesPermissionsAndTimes) {
  const std::string name200 = std::string(196, 'n') + ".txt";
  std::string name255;  // 85 characters of 3 bytes each, 85 UTF-16 code units
  for (int i = 0; i < 85; ++i) name255 += "\xE6\x97\xA5";
  const std::vector<std::string> names = {
      name200, name255, "\xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 \xF0\x9F\x98\x80 emoji.txt",
      "blanks and ; semicolons;1", "Mixed Case Name.TXT"};
  uint32_t seed = 1;
  for (const std::string& name : names) {
    File("Tree/" + name, RandomBytes(100 + seed * 1000, seed));
    ++seed;
  }
  File("Tree/run.sh", "#!/bin/sh\necho hello\n");
  ASSERT_EQ(chmod(Src("Tree/run.sh").c_str(), 0750), 0);
  File("Tree/same-as-run.sh", "#!/bin/sh\necho hello\n");  // linked to run.sh under --dedupe
  ASSERT_EQ(chmod(Src("Tree/same-as-run.sh").c_str(), 0640), 0);
  ASSERT_EQ(chmod(Src("Tree/" + name200).c_str(), 0600), 0);
  std::string deep = "Tree";
  for (int level = 1; level <= 40; ++level) deep += "/d" + std::to_string(level);
  File(deep + "/leaf", "at the bottom");
  File("boot.img", RandomBytes(2048, 99));
  const std::string image = MakeImage({"--udf", "--boot", Src("boot.img")});
  const std::map<std::string, TreeItem> source = TreeBelow(Src("Tree"));

  const std::string quoted = ShellQuote(image);
  for (const std::string reader : {"xorriso", "bsdtar"}) {
    const std::string out =
        reader == "xorriso" ? Extract("xorriso -osirrox on -indev " + quoted + " -extract /Tree", reader)
                            : Extract("bsdtar -xf " + quoted + " --strip-components 1 -C", reader);
    const std::map<std::string, TreeItem> got = TreeBelow(out);
    ASSERT_EQ(got.size(), source.size()) << reader;
    for (const auto& [path, item] : source) {
      const auto it = got.find(path);
      ASSERT_NE(it, got.end()) << reader << ": " << path;
      EXPECT_EQ(it->second.Directory, item.Directory) << reader << ": " << path;
      if (item.Directory) continue;
      EXPECT_TRUE(it->second.Content == item.Content) << reader << ": " << path;
      EXPECT_EQ(it->second.ModifiedSeconds, item.ModifiedSeconds) << reader << ": " << path;
      // Readable by all, executable by all where the owner may execute.
      const mode_t want = (item.Mode & S_IXUSR) ? 0555 : 0444;
      EXPECT_EQ(it->second.Mode & 0777, want) << reader << ": " << path;
    }
  }
  // isoinfo shows the Rock Ridge modes.
  const ToolResult info = RunTool("isoinfo -R -l -i " + quoted);
  EXPECT_NE(info.Output.find("-r-xr-xr-x"), std::string::npos) << info.Output;
  EXPECT_NE(info.Output.find("dr-xr-xr-x"), std::string::npos) << info.Output;
  EXPECT_NE(info.Output.find(" run.sh"), std::string::npos) << info.Output;
  // xorriso finds no damage.
  const ToolResult damage = RunTool("xorriso -report_about WARNING -indev " + quoted + " -find / -exec report_damage");
  EXPECT_EQ(damage.Status, 0) << damage.Output;
  EXPECT_FALSE(HasXorrisoProblems(damage.Output)) << damage.Output;
  EXPECT_EQ(damage.Output.find("damage"), std::string::npos) << damage.Output;

  // With the owners kept, the modes are the files' own, also where one
  // file's data is shared with another's.
  const std::string kept = MakeImage({"--keep-owners", "--dedupe"}, "kept.iso");
  const std::string out = Extract("bsdtar -xf " + ShellQuote(kept) + " --strip-components 1 -C", "kept");
  const std::map<std::string, TreeItem> keptTree = TreeBelow(out);
  EXPECT_EQ(keptTree.at("run.sh").Mode & 0777, 0750u);
  EXPECT_EQ(keptTree.at("same-as-run.sh").Mode & 0777, 0640u);
  EXPECT_EQ(keptTree.at("same-as-run.sh").ModifiedSeconds, source.at("same-as-run.sh").ModifiedSeconds);
  EXPECT_EQ(keptTree.at(name200).Mode & 0777, 0600u);
  // Without Rock Ridge the ISO 9660 names are 8.3 names again.
  const std::string plain = MakeImage({"--no-rock-ridge", "--no-joliet"}, "plain.iso");
  const ToolResult noRR = RunTool("isoinfo -R -l -i " + ShellQuote(plain));
  EXPECT_EQ(noRR.Output.find("run.sh"), std::string::npos) << noRR.Output;
  EXPECT_NE(noRR.Output.find("RUN.SH"), std::string::npos) << noRR.Output;
}

// Two runs over one tree a second apart: under SOURCE_DATE_EPOCH the same
// bytes; without it only the structures before the file data differ.
TEST_F(CliImageLinux, SameInputGivesTheSameBytesUnderSourceDateEpoch) {
  for (const char* name : {"Tree/LONG FILE NAME ONE.txt", "Tree/long file name two.txt", "Tree/Long File Name Three.txt",
                           "Tree/sub/a", "Tree/SUB/a"}) {
    File(name, name);
  }
  File("boot.img", RandomBytes(2048, 5));
  const std::vector<std::string> options = {"--udf", "--boot", Src("boot.img")};
  const auto twoRuns = [&](const std::string& tag) {
    const std::string first = MakeImage(options, tag + "1.iso");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the clock must move on between the runs
    const std::string second = MakeImage(options, tag + "2.iso");
    return std::make_pair(ReadWholeFile(first), ReadWholeFile(second));
  };

  ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "1700000000", 1), 0);
  const auto [a, b] = twoRuns("epoch");
  unsetenv("SOURCE_DATE_EPOCH");
  ASSERT_GT(a.size(), 0u);
  EXPECT_TRUE(a == b);
  const ToolResult sums = RunTool("sha256sum " + ShellQuote(tmp / "epoch1.iso") + " " + ShellQuote(tmp / "epoch2.iso") +
                                  " | cut -d' ' -f1 | uniq | wc -l");
  EXPECT_EQ(sums.Output, "1\n");

  const auto [c, d] = twoRuns("now");
  ASSERT_EQ(c.size(), d.size());
  EXPECT_FALSE(c == d);
  // The first file data sector, as xorriso reports it.
  const ToolResult lba = RunTool("xorriso -indev " + ShellQuote(tmp / "now1.iso") +
                                 " -find / -type f -exec report_lba 2>/dev/null | awk '/^File data lba:/ {print $6}'"
                                 " | sort -n | head -1");
  const size_t dataStart = std::strtoul(lba.Output.c_str(), nullptr, 10) * 2048;
  ASSERT_GT(dataStart, 0u) << lba.Output;
  EXPECT_TRUE(c.compare(dataStart, std::string::npos, d, dataStart) == 0);
}

}  // namespace
