// Images of generated trees, read back by readers nobody here wrote:
// xorriso, isoinfo, bsdtar and 7z must see every file with its name, size,
// date and bytes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
#include "engine/krvKVNDPro.h"
#include "support/DirectImage.h"
#include "support/RunTool.h"
#include "support/TempDir.h"
#include "support/ComponentPeer.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadWholeFile;
using testing_support::RunTool;
using testing_support::ShellQuote;
using testing_support::ToolResult;

constexpr size_t kJolietMax = engine::kMaxJolietNameLength;

std::string PseudoRandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  return bytes;
}

int64_t MTimeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

// Every regular file below a folder, by its path relative to it ("/a/b").
std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) files.insert("/" + fs::relative(item.path(), folder).string());
  }
  return files;
}

// The bytes of a file at an offset; holes are taken as zeros without
// reading them.
bool ReadSparse(int fd, uint64_t at, char* out, size_t n) {
  const off_t data = lseek(fd, static_cast<off_t>(at), SEEK_DATA);
  if (data < 0 || static_cast<uint64_t>(data) >= at + n) {
    std::memset(out, 0, n);
    return true;
  }
  return pread(fd, out, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
}

// Compares what a command prints with the first size bytes of a file,
// without holding either in memory.
bool StreamEquals(const std::string& commandLine, const std::string& path, uint64_t size) {
  FILE* pipe = popen((commandLine + " 2>/dev/null").c_str(), "r");
  if (!pipe) return false;
  const int source = open(path.c_str(), O_RDONLY);
  std::vector<char> a(128 * 1024), b(128 * 1024);  // small pieces keep the copies in cache
  uint64_t total = 0;
  bool same = source >= 0;
  for (ssize_t n; (n = read(fileno(pipe), a.data(), a.size())) > 0; total += static_cast<uint64_t>(n)) {
    const auto length = static_cast<size_t>(n);
    if (same && (total + length > size || !ReadSparse(source, total, b.data(), length) ||
                 std::memcmp(a.data(), b.data(), length) != 0)) {
      same = false;
    }
  }
  if (source >= 0) close(source);
  return pclose(pipe) == 0 && same && total == size;
}

std::vector<std::string> Tokens(const std::string& line) {
  std::istringstream words(line);
  std::vector<std::string> tokens;
  for (std::string word; words >> word;) tokens.push_back(word);
  return tokens;
}

// Whether some line of a tool's output holds all the given words.
bool HasLineWithWords(const std::string& output, const std::vector<std::string>& words) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> tokens = Tokens(line);
    if (std::all_of(words.begin(), words.end(), [&](const std::string& w) {
          return std::find(tokens.begin(), tokens.end(), w) != tokens.end();
        })) {
      return true;
    }
  }
  return false;
}

// xorriso reports problems as "xorriso : WARNING : ..." and worse. A boot
// image that no file of the tree names draws a warning meant for later
// image changes only; it is not a reading problem.
bool HasXorrisoProblems(const std::string& output) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Found hidden El-Torito image") != std::string::npos) continue;
    for (const char* severity : {": WARNING :", ": SORRY :", ": FAILURE :", ": FATAL :", ": ABORT :"}) {
      if (line.find(severity) != std::string::npos) return true;
    }
  }
  return false;
}

// File sizes by path as xorriso lists them: mode, links, owner, group,
// size, date, then the quoted path.
std::map<std::string, uint64_t> XorrisoFileSizes(const std::string& image) {
  const ToolResult listing =
      RunTool("xorriso -report_about WARNING -indev " + ShellQuote(image) + " -find / -type f -exec lsdl --");
  EXPECT_EQ(listing.Status, 0) << listing.Output;
  EXPECT_FALSE(HasXorrisoProblems(listing.Output)) << listing.Output;
  std::map<std::string, uint64_t> sizes;
  std::istringstream lines(listing.Output);
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find('\'');
    if (line.empty() || line[0] != '-' || open == std::string::npos || line.back() != '\'') continue;
    const std::vector<std::string> fields = Tokens(line.substr(0, open));
    if (fields.size() >= 5) sizes[line.substr(open + 1, line.size() - open - 2)] = std::stoull(fields[4]);
  }
  return sizes;
}

class ImageReadback : public ::testing::Test {
 protected:
  testing_support::TempDir tmp;
  engine::TKorvendPro kvnd{false};
  std::map<std::string, std::string> expected;  // path on the disc -> source file
  std::string image = tmp / "image.iso";

  void SetUp() override { kvnd.SetVolumeID("Readback test"); }

  std::string Source(const std::string& relative, size_t size) {
    return tmp.WriteFile("src/" + relative, PseudoRandomBytes(size, seed_++));
  }

  // A folder of the source tree becomes a folder of the root, with every
  // file under the same relative path.
  void AddFolder(const std::string& name) {
    const std::string folder = tmp / ("src/" + name);
    ASSERT_NE(kvnd.MakeDir("\\", name), nullptr);
    ASSERT_NE(kvnd.InsertDir("\\" + name, folder, "*.*", true, false), nullptr);
    for (const std::string& file : FilesBelow(folder)) expected["/" + name + file] = folder + file;
  }

  void AddRootFile(const std::string& source, const std::string& discName) {
    ASSERT_TRUE(kvnd.InsertFile("\\", source).Entry);
    expected["/" + discName] = source;
  }

  void BuildImage() {
    std::string error;
    ASSERT_TRUE(testing_support::WriteDirectImage(testing_support::CompilationOf(kvnd), image, &error)) << error;
  }

  // The files a reader extracted are exactly the expected ones, byte for
  // byte, with their modification times.
  void ExpectExtracted(const std::string& folder, const std::string& reader,
                       const std::map<std::string, std::string>& files) {
    std::set<std::string> want;
    for (const auto& [path, source] : files) want.insert(path);
    EXPECT_EQ(FilesBelow(folder), want) << reader;
    for (const auto& [path, source] : files) {
      const std::string extracted = folder + path;
      EXPECT_EQ(ReadWholeFile(extracted), ReadWholeFile(source)) << reader << " " << path;
      if (path.rfind("/[BOOT]/", 0) != 0) {
        EXPECT_EQ(MTimeOf(extracted), MTimeOf(source)) << reader << " " << path;
      }
    }
  }

  // bsdtar and 7z extract the expected files; 7z also shows the files of
  // extraFor7z (it presents a boot image as a file).
  void ExpectReadersExtractEverything(std::map<std::string, std::string> extraFor7z = {}) {
    const std::string byTar = tmp.MakeDir("bsdtar");
    const ToolResult tar = RunTool("bsdtar -xf " + ShellQuote(image) + " -C " + ShellQuote(byTar));
    ASSERT_EQ(tar.Status, 0) << tar.Output;
    ExpectExtracted(byTar, "bsdtar", expected);
    const std::string by7z = tmp.MakeDir("7z");
    const ToolResult sevenZip = RunTool("7z x -y -o" + ShellQuote(by7z) + " " + ShellQuote(image));
    ASSERT_EQ(sevenZip.Status, 0) << sevenZip.Output;
    extraFor7z.insert(expected.begin(), expected.end());
    ExpectExtracted(by7z, "7z", extraFor7z);
  }

 private:
  uint32_t seed_ = 1;
};

TEST_F(ImageReadback, GeneratedTreeReadsBackWithEveryReader) {
  // Enough files to take several directory sectors, with the sizes around
  // sector boundaries, names with blanks, case, dots and non-ASCII
  // characters, a hidden file and a deep folder chain.
  const size_t fileSizes[] = {0, 1, 2047, 2048, 2049, 4096, 70000};
  for (int i = 0; i < 120; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Photos/IMG_%04d.jpg", i);
    Source(name, fileSizes[i % 7] + static_cast<size_t>(i));
  }
  Source("Photos/Summer 2023/Read Me.txt", 300);
  Source("Photos/Summer 2023/beach photo.jpeg", 5000);
  Source("Photos/Summer 2023/readme", 12);
  Source("Photos/\xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9/caf\xC3\xA9.txt", 40);
  Source("Photos/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", 50);
  Source("Photos/.hidden", 7);
  Source("Photos/a.b.c.d", 9);
  Source("Photos/deep/1/2/3/4/5/6/7/8/9/leaf.bin", 3000);
  AddFolder("Photos");

  // Joliet names beyond what readers take are cut, keeping the extension.
  const std::string stem(140, 'n');
  Source("Long/" + stem + "1.txt", 11);
  Source("Long/" + stem + "2.txt", 22);
  Source("Long/" + std::string(120, 'd') + "/inside.txt", 33);
  ASSERT_NE(kvnd.MakeDir("\\", "Long"), nullptr);
  ASSERT_NE(kvnd.InsertDir("\\Long", tmp / "src/Long", "*.*", true, false), nullptr);
  expected["/Long/" + std::string(kJolietMax - 4, 'n') + ".txt"] = tmp / ("src/Long/" + stem + "1.txt");
  expected["/Long/" + std::string(kJolietMax - 6, 'n') + "~1.txt"] = tmp / ("src/Long/" + stem + "2.txt");
  expected["/Long/" + std::string(kJolietMax, 'd') + "/inside.txt"] =
      tmp / ("src/Long/" + std::string(120, 'd') + "/inside.txt");

  // Two root files of different folders with the same short name.
  AddRootFile(Source("one/Long file alpha.txt", 100), "Long file alpha.txt");
  AddRootFile(Source("two/Long file beta.txt", 200), "Long file beta.txt");
  ASSERT_NO_FATAL_FAILURE(BuildImage());

  const std::map<std::string, uint64_t> sizes = XorrisoFileSizes(image);
  EXPECT_EQ(sizes.size(), expected.size());
  for (const auto& [path, source] : expected) {
    const auto it = sizes.find(path);
    ASSERT_NE(it, sizes.end()) << path;
    EXPECT_EQ(it->second, fs::file_size(source)) << path;
  }

  const ToolResult info = RunTool("isoinfo -d -i " + ShellQuote(image));
  EXPECT_NE(info.Output.find("Volume id: READBACK TEST\n"), std::string::npos) << info.Output;
  EXPECT_NE(info.Output.find("Volume size is: " + std::to_string(kvnd.GetSectorsToWrite()) + "\n"),
            std::string::npos)
      << info.Output;
  EXPECT_NE(info.Output.find("Joliet with UCS level 1 found"), std::string::npos) << info.Output;
  // The ISO 9660 hierarchy: 8.3 names, the duplicate made unique.
  const ToolResult iso = RunTool("isoinfo -l -i " + ShellQuote(image));
  EXPECT_EQ(iso.Status, 0);
  for (const char* name : {" LONGFI~1.TXT \n", " LONGFI~2.TXT \n", " README~1.TXT \n", " README. \n", " LEAF.BIN \n"}) {
    EXPECT_NE(iso.Output.find(name), std::string::npos) << name << iso.Output;
  }
  ExpectReadersExtractEverything();
}

TEST_F(ImageReadback, IsoNamesReadBackWithoutJoliet) {
  kvnd.SetJolietFileSystem(false);
  // The later file keeps the shared short name; the earlier one is renamed.
  AddRootFile(Source("one/Long file alpha.txt", 100), "LONGFI~2.TXT");
  AddRootFile(Source("two/Long file beta.txt", 200), "LONGFI~1.TXT");
  AddRootFile(Source("three/DATA.BIN", 3000), "DATA.BIN");
  ASSERT_NO_FATAL_FAILURE(BuildImage());
  EXPECT_EQ(XorrisoFileSizes(image).size(), 3u);
  ExpectReadersExtractEverything();
}

TEST_F(ImageReadback, Iso9660v1999LongNamesReadBack) {
  kvnd.SetISO9660v1999FS(true);
  kvnd.SetJolietFileSystem(false);
  Source("Music/Caf\xC3\xA9 del Mar/01 - Opening Track.flac", 4000);
  Source("Music/Caf\xC3\xA9 del Mar/cover.JPG", 900);
  Source("Music/Mixed Case Name.TXT", 10);
  AddFolder("Music");
  ASSERT_NO_FATAL_FAILURE(BuildImage());
  ExpectReadersExtractEverything();
}

// A file of more than 4 GiB: several extents, read back whole. Data sits at
// the start, across the boundary of the extents and at the end; the rest
// are holes, which every reader must return as zeros.
TEST_F(ImageReadback, FileOfMoreThan4GiBReadsBackWhole) {
  const uint64_t size = (uint64_t{4} << 30) + 12345;
  const uint64_t marks[] = {0, engine::kMaxExtentBytes - 100, size - 300};
  const std::string big = tmp.WriteSparseFile("src/big.bin", size);
  {
    std::fstream out(big, std::ios::binary | std::ios::in | std::ios::out);
    for (uint64_t at : marks) {
      out.seekp(static_cast<std::streamoff>(at));
      out << PseudoRandomBytes(300, static_cast<uint32_t>(at));
    }
  }
  const std::string after = Source("after.txt", 5000);
  ASSERT_TRUE(kvnd.InsertFile("\\", big).Entry);
  ASSERT_TRUE(kvnd.InsertFile("\\", after).Entry);
  ASSERT_NO_FATAL_FAILURE(BuildImage());

  const std::map<std::string, uint64_t> sizes = XorrisoFileSizes(image);
  EXPECT_EQ(sizes.at("/big.bin"), size);
  EXPECT_EQ(sizes.at("/after.txt"), 5000u);
  // The ISO 9660 hierarchy lists one record per extent.
  const ToolResult iso = RunTool("isoinfo -l -i " + ShellQuote(image));
  EXPECT_TRUE(HasLineWithWords(iso.Output, {"4294965248", "BIG.BIN"})) << iso.Output;
  EXPECT_TRUE(HasLineWithWords(iso.Output, {"14393", "BIG.BIN"})) << iso.Output;
  const ToolResult tarList = RunTool("bsdtar -tvf " + ShellQuote(image));
  EXPECT_TRUE(HasLineWithWords(tarList.Output, {std::to_string(size), "big.bin"})) << tarList.Output;

  // The whole file, byte for byte (reading 4 GiB of holes is the slow part
  // of this test, so one reader does it).
  EXPECT_TRUE(StreamEquals("7z x -so " + ShellQuote(image) + " big.bin", big, size));
  EXPECT_TRUE(StreamEquals("bsdtar -xOf " + ShellQuote(image) + " after.txt", after, 5000));
}

struct BootCase {
  size_t size;
  const char* emulation;  // as xorriso names it
  int loadSize;
  const char* sevenZipName;  // the file 7z presents the boot image as
};

// The parameter interface comes first: the fixture holds the whole
// compilation record, too large an offset for the sanitizer's type checks.
class BootImageReadback : public ::testing::WithParamInterface<BootCase>, public ImageReadback {};

TEST_P(BootImageReadback, ReadersFindTheBootImage) {
  const BootCase& b = GetParam();
  const std::string boot = Source("boot.img", b.size);
  kvnd.SetBootImage(boot);
  AddRootFile(Source("files/hello.txt", 6), "hello.txt");
  ASSERT_NO_FATAL_FAILURE(BuildImage());

  const ToolResult report =
      RunTool("xorriso -report_about WARNING -indev " + ShellQuote(image) + " -report_el_torito plain");
  EXPECT_EQ(report.Status, 0) << report.Output;
  EXPECT_FALSE(HasXorrisoProblems(report.Output)) << report.Output;
  const std::string entry = "El Torito boot img :";
  const size_t at = report.Output.find(entry);
  ASSERT_NE(at, std::string::npos) << report.Output;
  const std::vector<std::string> fields =
      Tokens(report.Output.substr(at + entry.size(), report.Output.find('\n', at) - at - entry.size()));
  EXPECT_EQ(fields, (std::vector<std::string>{"1", "BIOS", "y", b.emulation, "0x0000", "0x00",
                                               std::to_string(b.loadSize), "150"}))
      << report.Output;

  const std::string out = tmp.MakeDir("boot");
  const ToolResult extract = RunTool("xorriso -osirrox on -indev " + ShellQuote(image) +
                                     " -extract_boot_images " + ShellQuote(out + "/"));
  EXPECT_EQ(extract.Status, 0) << extract.Output;
  // A no-emulation entry names 4 virtual sectors: 2048 bytes.
  EXPECT_EQ(ReadWholeFile(out + "/eltorito_img1_bios.img"), ReadWholeFile(boot));
  ExpectReadersExtractEverything({{std::string("/[BOOT]/") + b.sevenZipName, boot}});
}

INSTANTIATE_TEST_SUITE_P(Image, BootImageReadback,
                         ::testing::Values(BootCase{2048, "none", 4, "Boot-NoEmul.img"},
                                           BootCase{1474560, "fd1.4", 1, "Boot-1.44M.img"}),
                         [](const auto& testInfo) { return "Of" + std::to_string(testInfo.param.size) + "Bytes"; });

}  // namespace
