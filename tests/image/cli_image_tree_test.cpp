// Images made by `ombrel-cli image` from generated trees, read back by
// readers nobody here wrote: the Joliet tree bsdtar extracts equals the
// source byte for byte, xorriso finds no damage, the plain ISO 9660 listing
// holds every entry once, and the volume space size matches the file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/krvISO9660.h"
#include "support/ImageTools.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HasXorrisoProblems;
using testing_support::IsoListing;
using testing_support::ListXorrisoFiles;
using testing_support::RandomBytes;
using testing_support::ReadWholeFile;
using testing_support::RunCli;
using testing_support::RunTool;
using testing_support::ShellQuote;
using testing_support::ToolResult;
using testing_support::VolumeSectors;
using testing_support::XorrisoFiles;

// File sizes by path, as xorriso lists them; the listing must be clean.
std::map<std::string, uint64_t> XorrisoFileSizes(const std::string& image) {
  const XorrisoFiles files = ListXorrisoFiles(image);
  EXPECT_EQ(files.Status, 0) << files.Output;
  EXPECT_FALSE(HasXorrisoProblems(files.Output)) << files.Output;
  return files.Sizes;
}

// Every file and folder below a folder, by relative path; folders end in "/".
std::set<std::string> TreeBelow(const std::string& folder) {
  std::set<std::string> items;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(item.path(), folder).string();
    items.insert(item.is_directory() ? relative + "/" : relative);
  }
  return items;
}

// The Joliet name of a long name: cut to the readers' limit, extension kept.
std::string JolietName(const std::string& name) {
  const size_t max = engine::kMaxJolietNameLength;
  if (name.size() <= max) return name;
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  return name.substr(0, max - extension.size()) + extension;
}

class CliImage : public ::testing::Test {
 protected:
  testing_support::TempDir tmp;

  // A source file; its path on the disc is recorded.
  void File(const std::string& relative, const std::string& content) { tmp.WriteFile("src/" + relative, content); }
  void File(const std::string& relative, size_t size) { File(relative, RandomBytes(size, seed_++)); }

  std::string Src(const std::string& relative) const { return tmp / ("src/" + relative); }

 private:
  uint32_t seed_ = 1;
};

TEST_F(CliImage, GeneratedTreeReadsBackWholeWithEveryReader) {
  for (size_t size : {1, 2047, 2048, 2049, 65535, 65536, 65537}) File("Tree/size " + std::to_string(size), size);
  File("Tree/\xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 folder/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.txt", 300);
  File("Tree/name  with   blanks .txt", 70);
  // Long names that agree in their first 12 characters.
  File("Tree/Quarterly report 2023 Q1.pdf", 4000);
  File("Tree/Quarterly report 2023 Q2.pdf", 5000);
  File("Tree/Quarterly report 2024.pdf", 6000);
  File("Tree/" + std::string(116, 'L') + ".txt", 120);  // a 120-character name
  File("Tree/" + std::string(196, 'M') + ".dat", 200);  // a 200-character name
  std::string deep = "Tree";
  for (int level = 1; level <= 12; ++level) deep += "/level " + std::to_string(level);
  File(deep + "/leaf.bin", 3000);
  File("Tree/empty file", "");
  tmp.MakeDir("src/Tree/empty folder");
  File("Tree/.hidden", 7);
  File("Tree/.config/settings.ini", 9);
  // Two folders whose names agree in their first 12 characters, given as
  // PATHs of their own, and a file for the root.
  File("Project Alpha Documents/a.txt", 11);
  File("Project Alpha Drafts/b.txt", 12);
  File("root file.bin", 100000);

  const std::string image = tmp / "tree.iso";
  const std::vector<std::string> paths = {Src("Tree"), Src("Project Alpha Documents"),
                                          Src("Project Alpha Drafts"), Src("root file.bin")};
  std::vector<std::string> args = {"image", "-o", image, "-V", "Tree test"};
  args.insert(args.end(), paths.begin(), paths.end());
  const ToolResult made = RunCli(args);
  ASSERT_EQ(made.Status, 0) << made.Output;

  // The volume space size is the file's length.
  EXPECT_EQ(VolumeSectors(image) * 2048, static_cast<int64_t>(fs::file_size(image)));

  // Joliet, as bsdtar reads it with Rock Ridge off: the source tree, long
  // names cut to what readers take.
  const std::string out = tmp.MakeDir("bsdtar");
  const ToolResult tar =
      RunTool("LC_ALL=C.UTF-8 bsdtar --options '!rockridge' -xf " + ShellQuote(image) + " -C " + ShellQuote(out));
  ASSERT_EQ(tar.Status, 0) << tar.Output;
  std::set<std::string> want;
  std::map<std::string, std::string> sources;  // extracted -> source
  for (const std::string& path : paths) {
    const std::string name = fs::path(path).filename().string();
    if (fs::is_regular_file(path)) {
      want.insert(name);
      sources[name] = path;
      continue;
    }
    want.insert(name + "/");
    for (const std::string& item : TreeBelow(path)) {
      std::string mapped = name;
      for (const auto& part : fs::path(item)) {
        if (part.empty()) continue;
        mapped += '/';
        mapped += JolietName(part.string());
      }
      if (item.back() == '/') mapped += "/";
      want.insert(mapped);
      if (item.back() != '/') sources[mapped] = path + "/" + item;
    }
  }
  EXPECT_EQ(TreeBelow(out), want);
  for (const auto& [extracted, source] : sources) {
    EXPECT_TRUE(ReadWholeFile(out + "/" + extracted) == ReadWholeFile(source)) << extracted;
  }

  // xorriso reads the same files by their Rock Ridge names, the sources'
  // own, with the same sizes, and reports no damage.
  const std::map<std::string, uint64_t> sizes = XorrisoFileSizes(image);
  EXPECT_EQ(sizes.size(), sources.size());
  for (const auto& [extracted, source] : sources) {
    std::string path = "/";  // (appended: GCC 12 at -O3 warns falsely on "/" + temporary)
    path += fs::relative(source, tmp / "src").string();
    const auto it = sizes.find(path);
    ASSERT_NE(it, sizes.end()) << source;
    EXPECT_EQ(it->second, fs::file_size(source)) << extracted;
  }

  // The plain ISO 9660 hierarchy holds every entry once.
  const auto listing = IsoListing(image);
  size_t entries = 0;
  for (const auto& [dir, names] : listing) {
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << dir;
    entries += names.size();
  }
  EXPECT_EQ(entries, want.size());
  EXPECT_EQ(listing.at("/").size(), paths.size());

  // The smallest cache streams the same file data. (The header differs in
  // the times of the root's folders, which are made when the image is.)
  const std::string again = tmp / "small-cache.iso";
  args[2] = again;
  args.insert(args.begin() + 1, {"--cache-size", "2"});
  ASSERT_EQ(RunCli(args).Status, 0);
  const size_t dataStart = 150 * 2048;
  const std::string first = ReadWholeFile(image), second = ReadWholeFile(again);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_TRUE(first.compare(dataStart, std::string::npos, second, dataStart) == 0);
}

TEST_F(CliImage, BootImageReadsBackAsTheBootFile) {
  File("boot.img", 1474560);
  File("files/hello.txt", 6);
  const std::string image = tmp / "boot.iso";
  const ToolResult made = RunCli({"image", "-o", image, "--boot", Src("boot.img"), Src("files")});
  ASSERT_EQ(made.Status, 0) << made.Output;

  const ToolResult report =
      RunTool("xorriso -report_about WARNING -indev " + ShellQuote(image) + " -report_el_torito plain");
  EXPECT_EQ(report.Status, 0) << report.Output;
  EXPECT_FALSE(HasXorrisoProblems(report.Output)) << report.Output;
  const std::string out = tmp.MakeDir("boot");
  const ToolResult extract = RunTool("xorriso -osirrox on -indev " + ShellQuote(image) +
                                     " -extract_boot_images " + ShellQuote(out + "/"));
  ASSERT_EQ(extract.Status, 0) << extract.Output;
  EXPECT_TRUE(ReadWholeFile(out + "/eltorito_img1_bios.img") == ReadWholeFile(Src("boot.img")));
  EXPECT_EQ(XorrisoFileSizes(image).at("/files/hello.txt"), 6u);
  EXPECT_EQ(VolumeSectors(image) * 2048, static_cast<int64_t>(fs::file_size(image)));
}

}  // namespace
