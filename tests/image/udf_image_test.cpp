// Images with the UDF bridge made by `ombrel-cli image --udf` (and, for
// linked duplicates, by the component), read back by readers nobody here
// wrote: udfinfo checks the UDF volume, 7-Zip extracts the UDF file system,
// and bsdtar and isoinfo read the ISO 9660 and Joliet views of the image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <vector>
#include <string>

#include "engine/krvCommonLib.h"
#include "engine/krvCache.h"
#include "engine/krvKVNDPro.h"
#include "engine/krvSmartReferences.h"
#include "platform/Text.h"
#include "support/RunTool.h"
#include "support/Event.h"
#include "support/TempDir.h"
#include "support/UdfRecords.h"
#include "support/ComponentPeer.h"

namespace udf_image_test {
namespace {

namespace fs = std::filesystem;
using testing_support::RunTool;
using testing_support::ShellQuote;

const std::string kLatinLongName = std::string(180, 'L') + " été.txt";            // 188 characters
const std::string kGreekLongName = "Ελληνικά " + std::string(130, 'g') + ".dat";  // 143 characters
// What the UDF file system records for it: cut to 127, keeping the extension.
const std::string kGreekRecordedName = "Ελληνικά " + std::string(114, 'g') + ".dat";

std::string Bytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string data(n, '\0');
  for (char& ch : data) ch = static_cast<char>(random());
  return data;
}

// Writes a file of content at a path below root (folders created).
void Put(const fs::path& root, const std::string& relative, const std::string& content) {
  const fs::path path = root / fs::u8path(relative);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Relative path -> content of every file below root, and every folder.
std::map<std::string, std::string> TreeOf(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(item.path(), root).string();
    tree[relative] = item.is_directory() ? "<dir>" : testing_support::ReadWholeFile(item.path().string());
  }
  return tree;
}

class UdfImageTest : public ::testing::Test {
 protected:
  testing_support::TempDir tmp;
  const fs::path source = fs::path(tmp.Path()) / "Tree";
  std::string image = tmp / "udf.iso";

  // ombrel-cli image --udf with the folder Tree.
  void MakeImage(const std::string& label) {
    fs::create_directories(source);
    const auto r = testing_support::RunCli({"image", "--udf", "-V", label, "-o", image, source.string()});
    ASSERT_EQ(r.Status, 0) << r.Output;
  }

  // The layout the image command gives the folder Tree.
  static void AddTree(engine::TKorvendPro& kvnd, const fs::path& folder) {
    kvnd.SetUDFBridge(true);
    ASSERT_NE(kvnd.MakeDir("\\", "Tree"), nullptr);
    ASSERT_NE(kvnd.InsertDir("\\Tree", folder.string(), "*.*", true, false), nullptr);
  }

  // The tree 7-Zip extracts from the UDF file system.
  std::map<std::string, std::string> ExtractUdf() {
    const std::string out = tmp / "x-udf";
    fs::create_directories(out);
    const auto r = RunTool("7z x -y -tudf -o" + ShellQuote(out) + " " + ShellQuote(image));
    EXPECT_EQ(r.Status, 0) << r.Output;
    EXPECT_EQ(r.Output.find("WARNING"), std::string::npos) << r.Output;
    return TreeOf(out);
  }

  // The tree bsdtar extracts from the Joliet view (or the ISO 9660 view
  // with joliet false).
  std::map<std::string, std::string> ExtractIso(bool joliet) {
    const std::string out = tmp / (joliet ? "x-joliet" : "x-iso");
    fs::create_directories(out);
    const auto r = RunTool("bsdtar -x " + std::string(joliet ? "" : "--options iso9660:!joliet ") + "-f " +
                           ShellQuote(image) + " -C " + ShellQuote(out));
    EXPECT_EQ(r.Status, 0) << r.Output;
    return TreeOf(out);
  }

  void ExpectUdfinfoAccepts(const std::string& label) {
    const auto r = RunTool("udfinfo " + ShellQuote(image));
    EXPECT_EQ(r.Status, 0) << r.Output;
    EXPECT_NE(r.Output.find("label=" + label + "\n"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("udfrev=1.50"), std::string::npos) << r.Output;
  }
};

TEST_F(UdfImageTest, GeneratedTreeReadsBackThroughEveryView) {
  Put(source, "plain.txt", "plain text\n");
  Put(source, "empty.bin", "");
  Put(source, "Ünïcödé ñame.txt", Bytes(3000, 1));
  Put(source, "日本語のファイル.txt", Bytes(5000, 2));
  Put(source, "Ελληνικά/κείμενο.txt", Bytes(10, 3));
  Put(source, "emoji 😀 file.txt", Bytes(1, 4));
  Put(source, kLatinLongName, Bytes(4096, 5));
  Put(source, "big/random.bin", Bytes(3 * 1024 * 1024 + 17, 6));
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "level" + std::to_string(i) + "/";
  Put(source, deep + "leaf.txt", "deep\n");
  fs::create_directories(source / "empty folder");
  for (int i = 0; i < 300; ++i) Put(source, "many/file number " + std::to_string(i) + ".txt", std::to_string(i));
  MakeImage("Ferien in Österreich");

  ExpectUdfinfoAccepts("Ferien in Österreich");
  std::map<std::string, std::string> expected;
  for (const auto& [path, content] : TreeOf(source)) expected["Tree/" + path] = content;
  expected["Tree"] = "<dir>";
  EXPECT_EQ(ExtractUdf(), expected);

  // The ISO 9660 and Joliet views hold the same data (the Joliet view cuts
  // the longest name by its own rule).
  const auto joliet = ExtractIso(true);
  for (const auto& [path, content] : expected) {
    if (path.find(kLatinLongName) != std::string::npos) continue;
    const auto found = joliet.find(path);
    ASSERT_NE(found, joliet.end()) << path;
    EXPECT_EQ(found->second, content) << path;
  }
  EXPECT_EQ(joliet.size(), expected.size());
  const auto iso = ExtractIso(false);
  EXPECT_EQ(iso.size(), expected.size());
  const auto r = RunTool("isoinfo -d -i " + ShellQuote(image));
  EXPECT_EQ(r.Status, 0) << r.Output;
  EXPECT_NE(r.Output.find("Joliet with UCS level"), std::string::npos) << r.Output;
  // The ISO 9660 volume covers the whole image, the closing anchor included.
  EXPECT_NE(r.Output.find("Volume size is: " + std::to_string(fs::file_size(image) / 2048) + "\n"),
            std::string::npos)
      << r.Output;
}

TEST_F(UdfImageTest, UncompressibleLongNameIsCutKeepingItsExtension) {
  Put(source, kGreekLongName, "greek\n");
  Put(source, "short.txt", "short\n");
  MakeImage("Ελληνικά δεδομένα 2024");  // a label cut to 15 characters
  ExpectUdfinfoAccepts("Ελληνικά δεδομέ");
  const std::map<std::string, std::string> expected = {
      {"Tree", "<dir>"}, {"Tree/" + kGreekRecordedName, "greek\n"}, {"Tree/short.txt", "short\n"}};
  EXPECT_EQ(ExtractUdf(), expected);
}

TEST_F(UdfImageTest, EmptyFolder) {
  MakeImage("EMPTY");
  ExpectUdfinfoAccepts("EMPTY");
  const std::map<std::string, std::string> expected = {{"Tree", "<dir>"}};
  EXPECT_EQ(ExtractUdf(), expected);
}

// A sparse file beyond 4 GiB: several UDF extents in one file entry, and
// multi-extent records in the ISO 9660 view.
TEST_F(UdfImageTest, SparseFileBeyondFourGibibytes) {
  const uint64_t size = (4ull << 30) + 4096 + 1;
  const std::string path = tmp.WriteSparseFile("Tree/huge.bin", size);
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    for (const uint64_t at : {uint64_t{0}, uint64_t{(1u << 30) - 2048 - 3}, uint64_t{3} << 30, size - 5}) {
      f.seekp(static_cast<std::streamoff>(at));
      f.write("DATA!", static_cast<std::streamsize>(std::min<uint64_t>(5, size - at)));
    }
  }
  MakeImage("Ferien in Österreich");
  ExpectUdfinfoAccepts("Ferien in Österreich");
  const std::string out = tmp / "x-udf";
  const auto x = RunTool("7z x -y -tudf -o" + ShellQuote(out) + " " + ShellQuote(image));
  ASSERT_EQ(x.Status, 0) << x.Output;
  const auto cmp = RunTool("cmp " + ShellQuote(path) + " " + ShellQuote(out + "/Tree/huge.bin"));
  EXPECT_EQ(cmp.Status, 0) << cmp.Output;
}

TEST_F(UdfImageTest, DataEndingOnABlockBoundaryGetsABlockForTheClosingAnchor) {
  Put(source, "data.bin", Bytes(2048, 8));
  int32_t end = 0;
  {
    engine::TKorvendPro probe(false);
    probe.SetRockRidge(true);  // as ombrel-cli image lays it out
    AddTree(probe, source);
    probe.PrepareImage();
    end = testing_support::CompilationOf(probe).FFileAreaStart + testing_support::CompilationOf(probe).FFileSectors;
  }
  const int32_t fill = (32 - end % 32) % 32;
  const std::string data = Bytes(static_cast<size_t>(1 + fill) * 2048, 8);
  Put(source, "data.bin", data);
  MakeImage("BOUNDARY");
  const std::string bytes = testing_support::ReadWholeFile(image);
  const size_t sectors = bytes.size() / 2048;
  ASSERT_EQ(sectors, static_cast<size_t>(end + fill + 32));
  const auto* last = reinterpret_cast<const uint8_t*>(bytes.data()) + (sectors - 1) * 2048;
  const auto tag = testing_support::ParseUdfTag(last);
  EXPECT_EQ(tag.Id, 2);
  EXPECT_EQ(tag.Location, sectors - 1);
  EXPECT_TRUE(tag.ChecksumOk && tag.CrcOk);
  EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>((end + fill) * 2048),
                          bytes.end() - 2048, [](char b) { return b == 0; }));
  ExpectUdfinfoAccepts("BOUNDARY");
  const std::map<std::string, std::string> expected = {{"Tree", "<dir>"}, {"Tree/data.bin", data}};
  EXPECT_EQ(ExtractUdf(), expected);
}

// Through the component: duplicates linked to one copy of the data, and a
// second recording from the same layout giving the same image.
TEST_F(UdfImageTest, LinkedDuplicatesAndASecondRecordingFromOneLayout) {
  const std::string same = Bytes(70000, 7);
  Put(source, "one.bin", same);
  Put(source, "two.bin", same);
  Put(source, "other.txt", "other\n");
  engine::TKorvendPro kvnd(false);
  AddTree(kvnd, source);
  kvnd.SetVolumeID("LINKS");
  ASSERT_EQ(engine::LinkIdenticalFiles(testing_support::CompilationOf(kvnd)).Links, 1);
  kvnd.PrepareImage();
  EXPECT_EQ(testing_support::CompilationOf(kvnd).FFileSectors, engine::SectorsFor(same.size()) + 1);
  testing_support::Event reports;
  std::atomic<bool> failed{false};
  kvnd.SetOnWriteDone([&](engine::TKorvendPro*, uint8_t, bool writeFailed) {
    failed = writeFailed;
    reports.Set();
  });
  std::vector<std::string> images;
  for (int round = 1; round <= 2; ++round) {
    images.push_back(tmp / ("linked" + std::to_string(round) + ".iso"));
    ASSERT_TRUE(kvnd.SaveToISOFile(images.back()));
    ASSERT_TRUE(reports.WaitFor(std::chrono::seconds(20), round));
    ASSERT_EQ(reports.Count(), round);
    ASSERT_FALSE(failed);
    engine::WaitForCacheThreadEnd(testing_support::CompilationOf(kvnd));
  }
  EXPECT_EQ(testing_support::ReadWholeFile(images[0]), testing_support::ReadWholeFile(images[1]));
  image = images[1];
  ExpectUdfinfoAccepts("LINKS");
  const std::map<std::string, std::string> expected = {
      {"Tree", "<dir>"}, {"Tree/one.bin", same}, {"Tree/two.bin", same}, {"Tree/other.txt", "other\n"}};
  EXPECT_EQ(ExtractUdf(), expected);
}

}  // namespace
}  // namespace udf_image_test
