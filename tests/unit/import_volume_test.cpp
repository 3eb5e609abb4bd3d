// Reading a recorded volume into the compilation: a volume made by a peer
// tool (genisoimage) comes in whole with its Joliet or ISO 9660 names and
// each file's data left where it lies; a volume whose records lie comes in
// as far as it can be trusted, without reading past what it holds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/krvCommonLib.h"
#include "engine/krvImport.h"
#include "engine/krvTree.h"
#include "platform/Text.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

using namespace engine;
using testing_support::RunTool;
using testing_support::ShellQuote;
using testing_support::TempDir;

namespace {

class ImportVolumeTest : public ::testing::Test {
 protected:
  ImportVolumeTest() : c(std::make_unique<TCompilation>()) { ClearFiles(*c); }
  ~ImportVolumeTest() override { FreeTree(*c); }

  // A volume of a small tree: a folder with a long-named file and a
  // nested folder, and a file in the root.
  void MakeVolume(const std::string& options) {
    tmp.WriteFile("src/Photos of 2026/A long file name.txt", "long name\n");
    tmp.WriteFile("src/Photos of 2026/inner/deep.bin", std::string(5000, 'x'));
    tmp.WriteFile("src/root.txt", "root\n");
    const auto run = RunTool("genisoimage -quiet " + options + " -o " + ShellQuote(tmp / "v.iso") + " " +
                             ShellQuote(tmp / "src"));
    ASSERT_EQ(run.Status, 0) << run.Output;
    image = testing_support::ReadWholeFile(tmp / "v.iso");
  }

  TSectorSource Source() {
    return [this](uint32_t lba, uint32_t count, uint8_t* buffer) {
      const uint64_t at = uint64_t{lba} * kSectorSize, bytes = uint64_t{count} * kSectorSize;
      if (at + bytes > image.size()) return false;
      std::memcpy(buffer, image.data() + at, bytes);
      return true;
    };
  }

  const TFileEntry* Entry(const std::u16string& dirPath, const std::u16string& name) {
    const TDirNode* dir = FindDirByPath(*c, dirPath);
    return dir ? FindEntry(dir, name) : nullptr;
  }

  // The data of an imported file, read where its entry says it lies.
  std::string DataOf(const TFileEntry* e) {
    return image.substr(static_cast<size_t>(e->Extent) * kSectorSize, static_cast<size_t>(e->Size));
  }

  // Offset of the directory record named `name` (ISO bytes) in the image;
  // path table records, which carry the name too, are passed over.
  size_t RecordOf(const std::string& name) {
    for (size_t at = image.find(name); at != std::string::npos; at = image.find(name, at + 1)) {
      if (at < 33) continue;
      const size_t r = at - 33;
      if (static_cast<uint8_t>(image[r + 32]) == name.size() && static_cast<uint8_t>(image[r]) >= 33 + name.size()) {
        return r;
      }
    }
    return std::string::npos;
  }

  TempDir tmp;
  std::string image;
  std::unique_ptr<TCompilation> c;
};

TEST_F(ImportVolumeTest, JolietVolumeComesInWithItsLongNamesAndFixedData) {
  MakeVolume("-J");
  const TImportOutcome out = ImportVolume(*c, Source(), 0);
  ASSERT_TRUE(out.Read) << out.Problem;
  EXPECT_TRUE(out.Joliet);
  EXPECT_EQ(out.Files, 3);
  EXPECT_EQ(out.Folders, 2);
  EXPECT_EQ(out.LeftOut, 0);
  const TFileEntry* longName = Entry(u"\\Photos of 2026\\", u"A long file name.txt");
  const TFileEntry* deep = Entry(u"\\Photos of 2026\\inner\\", u"deep.bin");
  ASSERT_TRUE(longName && deep);
  EXPECT_TRUE(longName->FixedExtent && deep->FixedExtent);
  EXPECT_TRUE(longName->SourcePath.empty());
  EXPECT_EQ(DataOf(longName), "long name\n");
  EXPECT_EQ(DataOf(deep), std::string(5000, 'x'));
  EXPECT_EQ(c->FPrepared, 0);
}

TEST_F(ImportVolumeTest, PlainVolumeComesInWithItsIsoNames) {
  MakeVolume("");
  const TImportOutcome out = ImportVolume(*c, Source(), 0);
  ASSERT_TRUE(out.Read) << out.Problem;
  EXPECT_FALSE(out.Joliet);
  const TFileEntry* root = Entry(u"\\", u"ROOT.TXT");
  ASSERT_TRUE(root) << "version and empty extension dropped";
  EXPECT_EQ(DataOf(root), "root\n");
}

TEST_F(ImportVolumeTest, NoVolumeIsSaidSo) {
  image.assign(40 * kSectorSize, '\0');
  const TImportOutcome out = ImportVolume(*c, Source(), 0);
  EXPECT_FALSE(out.Read);
  EXPECT_EQ(out.Problem, "the last session holds no ISO 9660 volume");
  EXPECT_EQ(c->FFileCount, 0);
}

// Records that lie: each corruption is confined to what it spoils.
TEST_F(ImportVolumeTest, LyingRecordsAreLeftOutWithoutReadingPastTheVolume) {
  MakeVolume("");  // the plain hierarchy: its names are plain bytes to find
  const std::string pristine = image;
  const size_t inner = RecordOf("INNER"), parent = RecordOf("PHOTOS_O");
  ASSERT_NE(inner, std::string::npos);
  ASSERT_NE(parent, std::string::npos);
  auto field = [this](size_t at) { return reinterpret_cast<uint8_t*>(&image[at]); };
  struct Case {
    const char* Name;
    std::function<void()> Spoil;
  };
  const std::vector<Case> cases = {
      {"record shorter than its fields", [&] { image[inner] = 20; }},
      {"name longer than its record", [&] { image[inner + 32] = static_cast<char>(0xF0); }},
      {"directory beyond the medium", [&] { PutLE32(field(inner + 2), 0x7FFFFFF0u); }},
      {"directory of 4 GiB", [&] { PutLE32(field(inner + 10), 0xFFFFFFF0u); }},
      {"directory holding itself", [&] { std::memcpy(field(inner + 2), field(parent + 2), 16); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    image = pristine;
    k.Spoil();
    FreeTree(*c);
    c = std::make_unique<TCompilation>();
    ClearFiles(*c);
    const TImportOutcome out = ImportVolume(*c, Source(), 0);
    ASSERT_TRUE(out.Read);
    EXPECT_GT(out.LeftOut, 0);
    EXPECT_TRUE(Entry(u"\\", u"ROOT.TXT")) << "the rest of the volume still comes in";
  }
}

}  // namespace
