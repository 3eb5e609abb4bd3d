// `ombrel-cli image -o FILE` replaces FILE only with a whole image: a disk
// that fills up or a Ctrl-C during the write leaves the image that was
// there byte for byte, and no temporary file beside it. A link to an image
// has the image it leads to replaced; what renaming would do away with (a
// device, a folder) is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadWholeFile;
using testing_support::RunCli;
using testing_support::RunTool;
using testing_support::ShellQuote;
using testing_support::TempDir;
using testing_support::ToolResult;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// The parts one after the other (appended: GCC 12 warns falsely about
// literals joined to temporary strings at -O3).
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

std::string CliLine(const std::vector<std::string>& args) {
  std::string line = ShellQuote(OMBREL_CLI_PATH);
  for (const std::string& arg : args) {
    line += ' ';
    line += ShellQuote(arg);
  }
  return line;
}

// An image of a small tree, to stand as the file that is there before.
std::string OldImage(const TempDir& tmp) {
  tmp.WriteFile("old/note.txt", "the image that was there before\n");
  const std::string image = tmp / "old.iso";
  EXPECT_EQ(RunCli({"image", "-o", image, tmp / "old"}).Status, 0);
  return image;
}

// Runs `script` in a mount namespace of its own with a 1 MiB tmpfs on
// `folder`; false when this machine gives none (no privilege for it).
bool RunOnSmallFileSystem(const std::string& folder, const std::string& script, ToolResult& result) {
  const std::string unshare = geteuid() == 0 ? "unshare -m" : "unshare -rm";
  if (RunTool(unshare + " true").Status != 0) return false;
  result = RunTool(
      Joined({unshare, " sh -c ", ShellQuote(Joined({"mount -t tmpfs -o size=1m ombrel-test ", ShellQuote(folder), " && ", script}))}));
  return true;
}

TEST(CliImageReplace, AFullDiskLeavesTheExistingImageAsItWas) {
  TempDir tmp;
  const std::string old = OldImage(tmp);
  tmp.WriteFile("src/big.bin", testing_support::RandomBytes(3 << 20, 1));
  const std::string folder = tmp.MakeDir("small");
  const std::string target = folder + "/image.iso";
  // Everything is looked at inside the script: the small file system goes
  // with its namespace.
  const std::string image = CliLine({"image", "-o", target, tmp / "src"});
  const std::string look = Joined({"echo \"exit=$?\"; cmp ", ShellQuote(old), " ", ShellQuote(target),
                                   " && echo same; ls -A ", ShellQuote(folder)});
  const std::string run = Joined({"cp ", ShellQuote(old), " ", ShellQuote(target), " && { ", image, "; ", look, "; }"});
  ToolResult result;
  if (!RunOnSmallFileSystem(folder, run, result)) {
    // No mount namespace here: a file size limit fails the write the same way.
    std::cout << "No mount namespace on this machine: the disk fills by a file size limit instead\n";
    fs::copy_file(old, target);
    result = RunTool(Joined({"trap '' XFSZ; prlimit --fsize=1048576 ", image, "; ", look}));
  }
  EXPECT_NE(result.Output.find("exit=1"), std::string::npos) << result.Output;
  EXPECT_NE(result.Output.find("Error writing file"), std::string::npos) << result.Output;
  EXPECT_NE(result.Output.find("\nsame\n"), std::string::npos) << "the existing image changed\n" << result.Output;
  const std::vector<std::string> lines = result.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "image.iso") << "only the existing image is left\n" << result.Output;
}

TEST(CliImageReplace, CtrlCDuringTheWriteLeavesTheExistingImageAsItWas) {
  TempDir tmp;
  const std::string old = OldImage(tmp);
  const std::string before = ReadWholeFile(old);
  // Sparse: read in no time, and long enough to write that Ctrl-C meets
  // the write.
  tmp.WriteSparseFile("src/big.bin", 512ull << 20);
  const std::string run = Joined({CliLine({"image", "--cache-size", "2", "-o", old, tmp / "src"}), " & pid=$!; ",
                                  "until ls -A ", ShellQuote(tmp.Path()), " | grep -q '[.]part$'; do sleep 0.002; done; ",
                                  "kill -INT $pid; wait $pid; echo \"exit=$?\""});
  const ToolResult result = RunTool(Joined({"timeout 120 sh -c ", ShellQuote(run)}));
  EXPECT_NE(result.Output.find("exit=1"), std::string::npos) << result.Output;
  EXPECT_NE(result.Output.find("Aborted by user"), std::string::npos) << result.Output;
  EXPECT_TRUE(ReadWholeFile(old) == before) << "the existing image changed";
  std::vector<std::string> names = Names(tmp.Path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"old", "old.iso", "src"})) << "no temporary file is left";
}

TEST(CliImageReplace, ALinkHasTheImageItLeadsToReplacedAndWhatIsNoFileIsRefused) {
  TempDir tmp;
  const std::string old = OldImage(tmp);
  tmp.WriteFile("src/new.txt", "the new image\n");
  ASSERT_EQ(::chmod(old.c_str(), 0600), 0);
  const std::string link = tmp / "current.iso";
  fs::create_symlink("old.iso", link);
  const ToolResult viaLink = RunCli({"image", "-o", link, tmp / "src"});
  ASSERT_EQ(viaLink.Status, 0) << viaLink.Output;
  EXPECT_TRUE(fs::is_symlink(link)) << "the link stays";
  EXPECT_NE(RunTool(Joined({"isoinfo -f -i ", ShellQuote(old)})).Output.find("NEW.TXT"), std::string::npos);
  // The new image has the mode a new file gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st{};
  ASSERT_EQ(::stat(old.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  for (const std::string& target : {std::string("/dev/null"), tmp.MakeDir("folder.iso"), tmp / "nowhere.iso"}) {
    if (target == tmp / "nowhere.iso") fs::create_symlink("missing/image.iso", target);
    const ToolResult refused = RunCli({"image", "-o", target, tmp / "src"});
    EXPECT_EQ(refused.Status, 1) << target << ": " << refused.Output;
    EXPECT_NE(refused.Output.find("Error creating file"), std::string::npos) << refused.Output;
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_empty(tmp / "folder.iso"));
  std::vector<std::string> names = Names(tmp.Path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"current.iso", "folder.iso", "nowhere.iso", "old", "old.iso", "src"}));
}

}  // namespace
