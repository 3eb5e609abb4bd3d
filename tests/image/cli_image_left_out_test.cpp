// `ombrel-cli image` never makes an image that silently misses part of what
// it was given: a folder or file the image cannot take (beyond the
// capacities, a path or name too long, a name another one already holds)
// ends the run with exit status 1 before anything
// is written, naming what and why; an image file the user had is kept.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/krvTree.h"
#include "engine/krvTreeTypes.h"
#include "support/ImageTools.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ListXorrisoFiles;
using testing_support::ReadWholeFile;
using testing_support::RunCli;
using testing_support::TempDir;
using testing_support::ToolResult;

constexpr const char* kOlderImage = "an image made before";

// A source tree under src/ that the image cannot hold whole, and the
// folder or file it names first with its reason.
struct LeftOutCase {
  const char* Name;
  std::function<void(const TempDir&)> Make;
  std::string Named;   // relative to the scratch folder
  std::string Reason;  // part of the message
};

std::string LongName() { return std::string(engine::kMaxLongNameLength + 1, 'n'); }

// Folders nested below src/ until the deepest path has at least length
// bytes; returns that path.
std::string MakeDeepFolder(const TempDir& tmp, size_t length) {
  std::string path = tmp / "src";
  while (path.size() < length) {
    path += '/';
    path.append(std::min<size_t>(200, length - path.size()), 'd');
  }
  fs::create_directories(path);
  return path;
}

const LeftOutCase kCases[] = {
    {"FileNameTooLong", [](const TempDir& t) { t.WriteFile("src/" + LongName(), "x"); }, "src/" + LongName(),
     "name longer than the 217 characters"},
    {"FolderNameTooLong", [](const TempDir& t) { t.WriteFile("src/" + LongName() + "/inside.txt", "x"); },
     "src/" + LongName(), "name longer than the 217 characters"},
    {"FolderPathTooLong", [](const TempDir& t) { MakeDeepFolder(t, engine::kBuiltPathCapacity - 4); }, "",
     "path longer than the 4091 characters"},
};

class CliImageLeftOut : public ::testing::TestWithParam<LeftOutCase> {};

TEST_P(CliImageLeftOut, ExitsNamingWhatAndWhyAndMakesNoImage) {
  const LeftOutCase& c = GetParam();
  TempDir tmp;
  tmp.WriteFile("src/ordinary.txt", "taken");
  c.Make(tmp);

  const ToolResult fresh = RunCli({"image", "-o", tmp / "new.iso", tmp / "src"});
  EXPECT_EQ(fresh.Status, 1) << fresh.Output;
  if (!c.Named.empty()) {
    EXPECT_NE(fresh.Output.find("cannot add " + (tmp / c.Named) + ": "), std::string::npos) << fresh.Output;
  }
  EXPECT_NE(fresh.Output.find(c.Reason), std::string::npos) << fresh.Output;
  EXPECT_NE(fresh.Output.find("no image made"), std::string::npos) << fresh.Output;
  EXPECT_FALSE(fs::exists(tmp / "new.iso"));
}

INSTANTIATE_TEST_SUITE_P(Cli, CliImageLeftOut, ::testing::ValuesIn(kCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.Name); });

// Each link given as a PATH brings the whole tree again under its own
// name: the capacities are reached with a small tree on disk.
void GiveTheTreeUnderNames(const TempDir& tmp, int names, std::vector<std::string>& args) {
  for (int i = 0; i < names; ++i) {
    const std::string link = tmp / ("copy" + std::to_string(i));
    ASSERT_EQ(::symlink((tmp / "tree").c_str(), link.c_str()), 0);
    args.push_back(link);
  }
}

TEST(CliImageCapacities, MoreFoldersThanTheImageHolds) {
  TempDir tmp;
  for (int i = 0; i < 1000; ++i) tmp.MakeDir("tree/f" + std::to_string(i));
  // 66 times 1,001 folders besides the root: beyond 65,000.
  std::vector<std::string> args = {"image", "-o", tmp / "out.iso"};
  GiveTheTreeUnderNames(tmp, 66, args);
  const ToolResult run = RunCli(args);
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_NE(run.Output.find(": the image already holds 65000 folders, the most it can"), std::string::npos)
      << run.Output;
  EXPECT_NE(run.Output.find("no image made"), std::string::npos) << run.Output;
  EXPECT_FALSE(fs::exists(tmp / "out.iso"));
}

TEST(CliImageCapacities, MoreFilesAndFoldersThanTheImageHolds) {
  TempDir tmp;
  for (int i = 0; i < 4000; ++i) tmp.WriteFile("tree/f" + std::to_string(i), "");
  // 50 times 4,001 entries: beyond 200,000.
  std::vector<std::string> args = {"image", "-o", tmp / "out.iso"};
  GiveTheTreeUnderNames(tmp, 50, args);
  const ToolResult run = RunCli(args);
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_NE(run.Output.find("the image already holds 200000 files and folders, the most it can"),
            std::string::npos)
      << run.Output;
  EXPECT_FALSE(fs::exists(tmp / "out.iso"));
}

// An image file that was there before a refused run is kept as it was.
TEST(CliImageLeftOutKeeps, TheImageFileTheUserHad) {
  TempDir tmp;
  tmp.WriteFile("src/" + LongName(), "x");
  tmp.WriteFile("old.iso", kOlderImage);
  EXPECT_EQ(RunCli({"image", "-o", tmp / "old.iso", tmp / "src"}).Status, 1);
  EXPECT_EQ(ReadWholeFile(tmp / "old.iso"), kOlderImage);
}

// Files given as PATHs land in the root: two of one name cannot both be
// there, nor a file and a folder of one name; names that differ in letter
// case can.
TEST(CliImageLeftOutOfTheRoot, FilesOfOneNameFromTwoFolders) {
  TempDir tmp;
  tmp.WriteFile("a/readme.txt", "first");
  tmp.WriteFile("b/readme.txt", "second");
  tmp.WriteFile("c/README.txt", "third");
  tmp.WriteFile("d/readme.txt/inside", "a folder");
  for (const char* other : {"b/readme.txt", "d/readme.txt"}) {
    const ToolResult run = RunCli({"image", "-o", tmp / "out.iso", tmp / "a/readme.txt", tmp / other});
    EXPECT_EQ(run.Status, 1) << run.Output;
    EXPECT_NE(run.Output.find("cannot add " + (tmp / other) + ": its name in the image is taken by " +
                              (tmp / "a/readme.txt")),
              std::string::npos)
        << run.Output;
    EXPECT_FALSE(fs::exists(tmp / "out.iso"));
  }
  const ToolResult both = RunCli({"image", "-o", tmp / "out.iso", tmp / "a/readme.txt", tmp / "c/README.txt"});
  EXPECT_EQ(both.Status, 0) << both.Output;
}

// Folders given under one name become one folder of the image: their trees
// merge, and a file in both at the same place (however deep) cannot be
// taken twice; trees without such a file make one image with all of them.
TEST(CliImageLeftOutOfMergedFolders, FilesAtOnePlaceInTwoTrees) {
  TempDir tmp;
  tmp.WriteFile("a/Docs/x.txt", "first");
  tmp.WriteFile("a/Docs/sub/deep/z.txt", "first deep");
  tmp.WriteFile("b/Docs/x.txt", "second");
  tmp.WriteFile("b/Docs/y.txt", "only here");
  tmp.WriteFile("b/Docs/sub/deep/z.txt", "second deep");
  tmp.WriteFile("c/Docs/sub/deep/w.txt", "only here too");
  tmp.WriteFile("c/Docs/X.txt", "other case");

  const ToolResult clash = RunCli({"image", "-o", tmp / "out.iso", tmp / "a/Docs", tmp / "b/Docs"});
  EXPECT_EQ(clash.Status, 1) << clash.Output;
  for (const char* file : {"x.txt", "sub/deep/z.txt"}) {
    EXPECT_NE(clash.Output.find("cannot add " + (tmp / "b/Docs/") + file + ": its name in the image is taken by " +
                                (tmp / "a/Docs/") + file),
              std::string::npos)
        << clash.Output;
  }
  EXPECT_NE(clash.Output.find("it would miss 2 folders or files"), std::string::npos) << clash.Output;
  EXPECT_FALSE(fs::exists(tmp / "out.iso"));

  const ToolResult merged = RunCli({"image", "-o", tmp / "out.iso", tmp / "a/Docs", tmp / "c/Docs"});
  ASSERT_EQ(merged.Status, 0) << merged.Output;
  const auto files = ListXorrisoFiles(tmp / "out.iso");
  for (const char* path : {"/Docs/x.txt", "/Docs/X.txt", "/Docs/sub/deep/z.txt", "/Docs/sub/deep/w.txt"}) {
    EXPECT_EQ(files.Sizes.count(path), 1u) << path << "\n" << files.Output;
  }
}

}  // namespace

// Files and folders another user cannot read: run as that user (nobody),
// image and check name each of them with the kernel's reason, whichever
// permission class denies it, and take what it can read.
TEST(CliImageLeftOutUnreadable, NamedWhicheverClassDenies) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files to other owners";
  TempDir tmp;
  ASSERT_EQ(::chmod(tmp.Path().c_str(), 0777), 0);
  constexpr uid_t kNobody = 65534;
  struct Made {
    const char* Name;
    mode_t Mode;
    uid_t Owner;
    gid_t Group;
    bool Readable;
  };
  const Made made[] = {
      {"src/own-locked.txt", 0044, kNobody, 0, false},        // owner class denies, others may
      {"src/group-denied.txt", 0604, 0, kNobody, false},      // group class denies, others may
      {"src/others-denied.txt", 0640, 0, 0, false},
      {"src/others-read.txt", 0644, 0, 0, true},
      {"src/sub/locked-folder/inside.txt", 0644, 0, 0, true},  // its folder is locked below
  };
  for (const Made& m : made) {
    const std::string path = tmp.WriteFile(m.Name, "content");
    ASSERT_EQ(::chown(path.c_str(), m.Owner, m.Group), 0);
    ASSERT_EQ(::chmod(path.c_str(), m.Mode), 0);
  }
  ASSERT_EQ(::chmod((tmp / "src").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((tmp / "src/sub").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((tmp / "src/sub/locked-folder").c_str(), 0700), 0);
  const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups " + testing_support::ShellQuote(OMBREL_CLI_PATH);
  const auto run = [&](const std::string& args) { return testing_support::RunTool(asNobody + " " + args); };

  // image refuses, naming the source; check names the entry of the disc.
  const ToolResult image = run("image -o " + testing_support::ShellQuote(tmp / "out.iso") + " " +
                               testing_support::ShellQuote(tmp / "src"));
  const ToolResult check = run("check " + testing_support::ShellQuote(tmp / "src"));
  EXPECT_EQ(image.Status, 1) << image.Output;
  EXPECT_EQ(check.Status, 1) << check.Output;
  for (const Made& m : made) {
    const std::string name(m.Name);
    const bool namedByImage =
        image.Output.find("cannot add " + (tmp / name) + ": cannot read the file: Permission denied") != std::string::npos;
    const bool namedByCheck =
        check.Output.find("left out: /" + name + ": cannot be read (Permission denied)") != std::string::npos;
    EXPECT_EQ(namedByImage, !m.Readable) << name << "\n" << image.Output;
    EXPECT_EQ(namedByCheck, !m.Readable) << name << "\n" << check.Output;
  }
  EXPECT_NE(image.Output.find("cannot add " + (tmp / "src/sub/locked-folder") +
                              ": cannot read the folder: Permission denied"),
            std::string::npos) << image.Output;
  EXPECT_NE(check.Output.find("left out: /src/sub/locked-folder/: folder cannot be read"), std::string::npos)
      << check.Output;
  EXPECT_FALSE(fs::exists(tmp / "out.iso"));
}

// A recording onto a disc asks the kernel about every file: one that an
// access control list denies (its mode grants everybody) is named before
// anything is written, not found half-way through the recording.
TEST(CliImageLeftOutUnreadable, AnAccessControlListIsHonouredBeforeADiscIsWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
  TempDir tmp;
  ASSERT_EQ(::chmod(tmp.Path().c_str(), 0777), 0);
  const std::string denied = tmp.WriteFile("src/denied.txt", "content");
  tmp.WriteFile("src/readable.txt", "content");
  ASSERT_EQ(::chmod((tmp / "src").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(denied.c_str(), 0644), 0);
  const ToolResult acl = testing_support::RunTool("setfacl -m u:65534:--- " + testing_support::ShellQuote(denied));
  ASSERT_EQ(acl.Status, 0) << "setfacl (package acl): " << acl.Output;
  const std::string medium = tmp / "disc.img";
  const ToolResult burn = testing_support::RunTool(
      "setpriv --reuid=65534 --regid=65534 --clear-groups " + testing_support::ShellQuote(OMBREL_CLI_PATH) +
      " --no-system-drives --virtual-drive " + testing_support::ShellQuote(medium + ":dvd+r") + " burn " +
      testing_support::ShellQuote(tmp / "src"));
  EXPECT_EQ(burn.Status, 1) << burn.Output;
  EXPECT_NE(burn.Output.find("cannot add " + denied + ": cannot read the file: Permission denied"), std::string::npos)
      << burn.Output;
  EXPECT_EQ(burn.Output.find("Recording finished"), std::string::npos) << burn.Output;
}
