// `ombrel-cli check` tells before anything is written what each view of the
// disc will show: on a tree full of names no view holds as they are, it
// names exactly the names each view cuts or renames (the readers then show
// those names, and only those, on an image made with the same options), the
// file over 4 GiB, the deep folders, the names differing only in case and
// what is left out, and exits 1; on a tame tree it exits 0 and says so;
// against a medium too small it says the image does not fit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/ImageTools.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunCli;
using testing_support::RunTool;
using testing_support::ShellQuote;
using testing_support::TempDir;
using testing_support::ToolResult;

const std::string kLongName = std::string(200, 'a') + ".txt";          // 204 bytes: Joliet cuts it
const std::string kTooLongName = std::string(251, 'b') + ".txt";       // 255 bytes: left out
const std::string kEmojiName = "Gr\u00fc\u00dfe \U0001F389 party.txt";  // kept whole by Joliet and UDF
// More than 127 UTF-16 units outside Latin-1: UDF (and Joliet) cut it.
const std::string kWideName = [] {
  std::string name;
  for (int i = 0; i < 10; ++i) name += "\U0001F30A";
  return name + std::string(120, 'w') + ".dat";
}();
constexpr int kDeepLevels = 40;
constexpr uint64_t kBigFileSize = (uint64_t{4} << 30) + 4096;

std::string DeepPath() {
  std::string path = "deep";
  for (int i = 1; i <= kDeepLevels; ++i) path += "/d" + std::to_string(i);
  return path;
}

// Everything that no view of a disc holds as it is.
void MakeNastyTree(const TempDir& t) {
  t.WriteFile("nasty/" + kLongName, "long");
  t.WriteFile("nasty/" + kTooLongName, "too long");
  t.WriteFile("nasty/" + kEmojiName, "emoji");
  t.WriteFile("nasty/" + kWideName, "wide");
  t.WriteFile("nasty/semi;colon and spaces.txt", "semicolon");
  t.WriteFile("nasty/Makefile", "upper");
  t.WriteFile("nasty/makefile", "lower");
  t.WriteFile("nasty/README", "1");
  t.WriteFile("nasty/ReadMe", "2");
  t.WriteFile("nasty/readme", "3");
  t.WriteFile("nasty/Docs/a.txt", "a");
  t.WriteFile("nasty/docs/b.txt", "b");
  t.WriteFile("nasty/" + DeepPath() + "/leaf.txt", "leaf");
  t.WriteSparseFile("nasty/big.bin", kBigFileSize);
  fs::create_directory_symlink("Docs", t / "nasty/to-docs");
  EXPECT_EQ(mkfifo((t / "nasty/pipe").c_str(), 0644), 0);
}

// "VIEW: cut: PATH -> NAME" and "VIEW: renamed: ..." lines, by view and path.
using Renames = std::map<std::string, std::map<std::string, std::string>>;

Renames ParseRenames(const ToolResult& result) {
  Renames renames;
  for (const std::string& line : result.Lines()) {
    for (const char* kind : {": cut: ", ": renamed: "}) {
      const size_t at = line.find(kind);
      const size_t arrow = line.find(" -> ");
      if (at == std::string::npos || arrow == std::string::npos || at > arrow) continue;
      const size_t pathStart = at + std::string(kind).size();
      renames[line.substr(0, at)][line.substr(pathStart, arrow - pathStart)] = line.substr(arrow + 4);
    }
  }
  return renames;
}

bool HasLine(const ToolResult& result, const std::string& start, const std::string& part = "") {
  const std::vector<std::string> lines = result.Lines();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind(start, 0) == 0 && line.find(part) != std::string::npos;
  });
}

// A name as the ISO 9660 view compares it: no version, no closing dot.
std::string PlainISOName(std::string name) {
  const size_t version = name.rfind(';');
  if (version != std::string::npos && version + 1 < name.size() &&
      name.find_first_not_of("0123456789", version + 1) == std::string::npos) {
    name.resize(version);
  }
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

std::string UpperAscii(std::string text) {
  for (char& ch : text) ch = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
  return text;
}

// Full paths the reader shows for one view of the image.
std::set<std::string> ReaderPaths(const std::string& image, const std::string& view) {
  std::set<std::string> paths;
  if (view == "UDF") {
    const ToolResult listing = RunTool("LC_ALL=C.UTF-8 7z l -slt -tudf " + ShellQuote(image));
    for (const std::string& line : listing.Lines()) {
      if (line.rfind("Path = ", 0) == 0 && line != "Path = " + image) paths.insert("/" + line.substr(7));
    }
    return paths;
  }
  if (view == "ISO 9660") {
    // isoinfo shows an identifier's bytes as they are (xorriso replaces
    // those outside its character set).
    for (const auto& [folder, names] : testing_support::IsoListing(image)) {
      for (const std::string& name : names) {
        std::string plain;
        std::istringstream parts(folder + name);
        for (std::string part; std::getline(parts, part, '/');) {
          if (!part.empty()) plain += "/" + PlainISOName(part);
        }
        paths.insert(plain);
      }
    }
    return paths;
  }
  const std::string readFs = view == "Joliet" ? "-read_fs norock " : "";
  const ToolResult listing = RunTool("LC_ALL=C.UTF-8 xorriso " + readFs + "-indev " + ShellQuote(image) +
                                     " -find / 2>/dev/null");
  for (const std::string& line : listing.Lines()) {
    if (line.size() < 3 || line.front() != '\'' || line.back() != '\'' || line == "'/'") continue;
    paths.insert(line.substr(1, line.size() - 2));
  }
  return paths;
}

// The paths a view should show: each component of each path as the check
// says that view records it, else as it is (upper case in ISO 9660 but for
// ISO 9660:1999).
std::set<std::string> ExpectedPaths(const std::vector<std::string>& tree, const std::string& view,
                                    const std::map<std::string, std::string>& renamed, bool iso1999) {
  std::set<std::string> paths;
  for (const std::string& path : tree) {
    std::string shown, prefix;
    std::istringstream parts(path.substr(1));
    for (std::string part; std::getline(parts, part, '/');) {
      prefix += "/" + part;
      const auto it = renamed.find(prefix);
      std::string name = it != renamed.end() ? it->second : part;
      if (view == "ISO 9660" && !iso1999) name = it != renamed.end() ? PlainISOName(name) : UpperAscii(part);
      shown += "/" + name;
    }
    paths.insert(shown);
  }
  return paths;
}

// Every folder and file below root as the compilation holds it
// ("/nasty/Docs/a.txt"), links to folders and pipes left out.
std::vector<std::string> TreeOf(const std::string& root) {
  std::vector<std::string> paths{"/" + fs::path(root).filename().string()};
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink() || !(it->is_directory() || it->is_regular_file())) continue;
    paths.push_back(paths.front() + "/" + fs::relative(it->path(), root).string());
  }
  return paths;
}

struct ViewOptions {
  const char* Name;
  std::vector<std::string> Options;
  std::vector<std::string> Views;
  bool Iso1999 = false;
};

class CliCheckNasty : public ::testing::TestWithParam<ViewOptions> {};

TEST_P(CliCheckNasty, ListsExactlyWhatTheReadersThenShowAndExits1) {
  const ViewOptions& p = GetParam();
  TempDir tmp;
  MakeNastyTree(tmp);
  std::vector<std::string> args{"check"};
  args.insert(args.end(), p.Options.begin(), p.Options.end());
  args.push_back(tmp / "nasty");
  const ToolResult check = RunCli(args);
  ASSERT_EQ(check.Status, 1) << check.Output;

  EXPECT_TRUE(HasLine(check, "large file: /nasty/big.bin: " + std::to_string(kBigFileSize) + " bytes", "2 extents"))
      << check.Output;
  EXPECT_TRUE(HasLine(check, "deep folder: /nasty/deep/d1/d2/d3/d4/d5/d6: level 9", "reaches level 43"))
      << check.Output;
  EXPECT_TRUE(HasLine(check, "left out: /nasty/" + kTooLongName + ": name longer than 217")) << check.Output;
  EXPECT_TRUE(HasLine(check, "left out: /nasty/pipe: named pipe")) << check.Output;
  EXPECT_TRUE(HasLine(check, "link: /nasty/to-docs -> Docs: to a folder of the disc")) << check.Output;
  EXPECT_TRUE(HasLine(check, "names differing only in case: /nasty/Makefile, /nasty/makefile") ||
              HasLine(check, "names differing only in case: /nasty/makefile, /nasty/Makefile"))
      << check.Output;
  EXPECT_TRUE(HasLine(check, "names differing only in case: ", "/nasty/ReadMe")) << check.Output;
  EXPECT_TRUE(HasLine(check, "names differing only in case: ", "/nasty/docs")) << check.Output;
  const bool rockRidge = std::find(p.Views.begin(), p.Views.end(), "Rock Ridge") != p.Views.end();
  EXPECT_EQ(HasLine(check, "Rock Ridge: every name kept"), rockRidge) << check.Output;

  // The image of the same tree with the same options, less what the image
  // command refuses (the name too long) and what would take gigabytes
  // (the big file's extents have no bearing on any name).
  fs::remove(tmp / ("nasty/" + kTooLongName));
  fs::remove(tmp / "nasty/big.bin");
  // 7-Zip, the UDF reader here, refuses a UDF volume that holds a symbolic
  // link (the kernel's udf reads links in the QEMU tier): a UDF image here
  // goes without the link.
  const bool udf = std::find(p.Views.begin(), p.Views.end(), "UDF") != p.Views.end();
  if (udf) fs::remove(tmp / "nasty/to-docs");
  std::vector<std::string> imageArgs{"image", "-o", tmp / "nasty.iso"};
  imageArgs.insert(imageArgs.end(), p.Options.begin(), p.Options.end());
  imageArgs.push_back(tmp / "nasty");
  const ToolResult image = RunCli(imageArgs);
  ASSERT_EQ(image.Status, 0) << image.Output;

  const Renames renames = ParseRenames(check);
  for (const std::string& view : p.Views) {
    // The link to a folder is in the views that hold links: Rock Ridge, and
    // the ISO 9660 records that carry it.
    std::vector<std::string> tree = TreeOf(tmp / "nasty");
    if (!udf && (view == "Rock Ridge" || (view == "ISO 9660" && rockRidge))) tree.push_back("/nasty/to-docs");
    const auto found = renames.find(view);
    const std::map<std::string, std::string> renamed = found == renames.end() ? decltype(renamed){} : found->second;
    const std::set<std::string> shown = ReaderPaths(tmp / "nasty.iso", view);
    const std::set<std::string> expected = ExpectedPaths(tree, view, renamed, p.Iso1999);
    std::vector<std::string> unexpected, missing;
    std::set_difference(shown.begin(), shown.end(), expected.begin(), expected.end(), std::back_inserter(unexpected));
    std::set_difference(expected.begin(), expected.end(), shown.begin(), shown.end(), std::back_inserter(missing));
    EXPECT_TRUE(unexpected.empty() && missing.empty() && shown.size() == tree.size())
        << view << ": shown but not expected: " << testing::PrintToString(unexpected)
        << "\nexpected but not shown: " << testing::PrintToString(missing);
  }
}

const ViewOptions kViewOptions[] = {
    {"IsoJolietRockRidge", {}, {"ISO 9660", "Joliet", "Rock Ridge"}},
    {"Iso1999JolietUdf", {"--iso1999", "--udf", "--no-rock-ridge"}, {"ISO 9660", "Joliet", "UDF"}, true},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliCheckNasty, ::testing::ValuesIn(kViewOptions),
                         [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST(CliCheck, TameTreeExits0AndSaysNothingIsLost) {
  TempDir tmp;
  tmp.WriteFile("tame/README.TXT", "read me");
  tmp.WriteFile("tame/DOCS/GUIDE.TXT", "guide");
  tmp.WriteFile("tame/DATA/A1/B2/C3/NOTES.TXT", "notes");
  const ToolResult check = RunCli({"check", "--udf", tmp / "tame"});
  EXPECT_EQ(check.Status, 0) << check.Output;
  EXPECT_TRUE(HasLine(check, "Nothing will be cut, renamed or left out.")) << check.Output;
  for (const char* view : {"ISO 9660", "Joliet", "Rock Ridge", "UDF"}) {
    EXPECT_TRUE(HasLine(check, std::string(view) + ": every name kept")) << check.Output;
  }
}

TEST(CliCheck, SaysWhetherTheImageFitsTheMediumInTheDrive) {
  TempDir tmp;
  tmp.WriteFile("data/A.BIN", std::string(1 << 20, 'x'));
  const std::string medium = tmp / "disc.img";
  const auto check = [&] {
    return RunCli({"--no-system-drives", "--virtual-drive", medium + ":cdr", "check", "-d", medium, tmp / "data"});
  };
  const ToolResult fits = check();
  EXPECT_EQ(fits.Status, 0) << fits.Output;
  EXPECT_TRUE(HasLine(fits, "image size: ", "it fits")) << fits.Output;

  // Laid out, never read: a sparse file larger than a CD-R costs nothing.
  tmp.WriteSparseFile("data/HUGE.BIN", uint64_t{1} << 30);
  const ToolResult tooLarge = check();
  EXPECT_EQ(tooLarge.Status, 1) << tooLarge.Output;
  EXPECT_TRUE(HasLine(tooLarge, "image size: ", "the image does not fit")) << tooLarge.Output;
  EXPECT_FALSE(HasLine(tooLarge, "Nothing will be cut")) << tooLarge.Output;
}

// A file the user may not read would stop the recording at its turn, and
// a folder the user may not read would be burnt empty: the check names
// both. (Run as nobody when the tests run as root, whom no permission
// stops.)
TEST(CliCheck, NamesWhatCannotBeRead) {
  TempDir tmp;
  tmp.WriteFile("src/OPEN.TXT", "open");
  const std::string locked = tmp.WriteFile("src/LOCKED.TXT", "locked");
  tmp.WriteFile("src/SHUT/INSIDE.TXT", "inside");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  ASSERT_EQ(chmod((tmp / "src/SHUT").c_str(), 0), 0);
  std::string asUser;
  if (getuid() == 0) {
    ASSERT_EQ(chmod(tmp.Path().c_str(), 0755), 0);
    asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  const ToolResult check =
      RunTool(asUser + ShellQuote(OMBREL_CLI_PATH) + " check --udf " + ShellQuote(tmp / "src"));
  EXPECT_EQ(check.Status, 1) << check.Output;
  EXPECT_TRUE(HasLine(check, "left out: /src/LOCKED.TXT: cannot be read (Permission denied)")) << check.Output;
  EXPECT_TRUE(HasLine(check, "left out: /src/SHUT/: folder cannot be read")) << check.Output;
  EXPECT_FALSE(HasLine(check, "left out: /src/OPEN.TXT")) << check.Output;
  chmod((tmp / "src/SHUT").c_str(), 0755);  // for the clean-up
}

TEST(CliCheck, UsageErrorsExit2) {
  EXPECT_EQ(RunCli({"check"}).Status, 2);
  EXPECT_EQ(RunCli({"check", "--no-such-option", "x"}).Status, 2);
}

}  // namespace
