// Reading a recorded volume into the compilation: a volume made by a peer
// tool (genisoimage) comes in whole with its Rock Ridge, Joliet or ISO 9660
// names (with Rock Ridge, each file's mode and times, and deep folders back
// where they belong) and each file's data left where it lies; a volume
// whose records lie comes in as far as it can be trusted, without reading
// past what it holds, and what is left out is named with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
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

  // The image of a tree for Rock Ridge: a name of 200 characters, a file of
  // mode 0750 with a set time, folders ten deep (genisoimage moves the
  // deepest into rr_moved), and links, pipes and a name that needs care.
  static constexpr int64_t kSetTime = 981173106;  // 2001-02-03 04:05:06 UTC
  static inline const std::string kLongName = std::string(196, 'L') + ".txt";
  static inline const std::string kDeep = "a/b/c/d/e/f/g/h/i/j";
  void MakeRockRidgeVolume(const std::string& options, bool withSpecials) {
    tmp.WriteFile("rr/" + kLongName, "long\n");
    const std::string script = tmp.WriteFile("rr/run.sh", "#!/bin/sh\n");
    ASSERT_EQ(chmod(script.c_str(), 0750), 0);
    const utimbuf times{kSetTime, kSetTime};
    ASSERT_EQ(utime(script.c_str(), &times), 0);
    tmp.WriteFile("rr/" + kDeep + "/leaf.txt", "at the bottom\n");
    tmp.WriteFile("rr/slash-name", "slash\n");
    if (withSpecials) {
      ASSERT_EQ(symlink("run.sh", (tmp / "rr/link").c_str()), 0);
      ASSERT_EQ(mkfifo((tmp / "rr/a/pipe").c_str(), 0644), 0);
    }
    const auto run = RunTool("genisoimage -quiet " + options + " -o " + ShellQuote(tmp / "rr.iso") + " " +
                             ShellQuote(tmp / "rr"));
    ASSERT_EQ(run.Status, 0) << run.Output;
    image = testing_support::ReadWholeFile(tmp / "rr.iso");
  }

  // Offset of the n-th run of bytes in the image.
  size_t Find(const std::string& bytes, int nth = 0) {
    size_t at = image.find(bytes);
    while (nth-- > 0 && at != std::string::npos) at = image.find(bytes, at + 1);
    return at;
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
  EXPECT_EQ(out.Names, TImportNames::Joliet);
  EXPECT_EQ(out.Files, 3);
  EXPECT_EQ(out.Folders, 2);
  EXPECT_EQ(out.LeftOut, 0);
  const TFileEntry* longName = Entry(u"\\Photos of 2026\\", u"A long file name.txt");
  const TFileEntry* deep = Entry(u"\\Photos of 2026\\inner\\", u"deep.bin");
  ASSERT_TRUE(longName && deep);
  EXPECT_TRUE(longName->FixedExtent && deep->FixedExtent);
  EXPECT_FALSE(longName->HasSource());
  EXPECT_EQ(DataOf(longName), "long name\n");
  EXPECT_EQ(DataOf(deep), std::string(5000, 'x'));
  EXPECT_EQ(c->FPrepared, 0);
}

// The listing the application shows of a disc it will append to: the names
// and sizes the import gives, every folder ahead of what it holds, and the
// caller's compilation untouched.
TEST_F(ImportVolumeTest, ListingGivesTheImportsNamesAndSizesAndLeavesTheCompilationAlone) {
  MakeVolume("-J");
  TImportOutcome out;
  const std::vector<TImportedEntry> entries = ListVolumeEntries(Source(), 0, out);
  ASSERT_TRUE(out.Read) << out.Problem;
  EXPECT_EQ(out.Names, TImportNames::Joliet);
  EXPECT_EQ(c->FFileCount, 0);
  std::map<std::u16string, std::pair<bool, uint64_t>> byPath;
  std::map<std::u16string, size_t> at;
  for (size_t i = 0; i < entries.size(); ++i) {
    byPath[entries[i].Path] = {entries[i].Folder, entries[i].Size};
    at[entries[i].Path] = i;
  }
  const std::map<std::u16string, std::pair<bool, uint64_t>> expected = {
      {u"/Photos of 2026", {true, 0}},
      {u"/Photos of 2026/A long file name.txt", {false, 10}},
      {u"/Photos of 2026/inner", {true, 0}},
      {u"/Photos of 2026/inner/deep.bin", {false, 5000}},
      {u"/root.txt", {false, 5}},
  };
  EXPECT_EQ(byPath, expected);
  EXPECT_EQ(entries.size(), expected.size());
  EXPECT_LT(at[u"/Photos of 2026"], at[u"/Photos of 2026/inner"]);
  EXPECT_LT(at[u"/Photos of 2026/inner"], at[u"/Photos of 2026/inner/deep.bin"]);

  image.assign(40 * kSectorSize, '\0');
  EXPECT_TRUE(ListVolumeEntries(Source(), 0, out).empty());
  EXPECT_FALSE(out.Read);
  EXPECT_EQ(out.Problem, "the last session holds no ISO 9660 volume");
}

TEST_F(ImportVolumeTest, PlainVolumeComesInWithItsIsoNames) {
  MakeVolume("");
  const TImportOutcome out = ImportVolume(*c, Source(), 0);
  ASSERT_TRUE(out.Read) << out.Problem;
  EXPECT_EQ(out.Names, TImportNames::ISO9660);
  const TFileEntry* root = Entry(u"\\", u"ROOT.TXT");
  ASSERT_TRUE(root) << "version and empty extension dropped";
  EXPECT_EQ(DataOf(root), "root\n");
}

TEST_F(ImportVolumeTest, RockRidgeVolumeComesInWithItsNamesModesTimesAndDeepFolders) {
  MakeRockRidgeVolume("-R -J", false);
  const TImportOutcome out = ImportVolume(*c, Source(), 0);
  ASSERT_TRUE(out.Read) << out.Problem;
  EXPECT_EQ(out.Names, TImportNames::RockRidge);
  EXPECT_EQ(out.LeftOut, 0) << (out.LeftOutEntries.empty() ? "" : out.LeftOutEntries[0].Reason);
  EXPECT_EQ(out.Files, 4);
  EXPECT_EQ(out.Folders, 10) << "rr_moved, holding only what was moved, stays out";
  EXPECT_FALSE(Entry(u"\\", u"rr_moved"));

  const TFileEntry* longName = Entry(u"\\", platform::AnsiToWide(kLongName));
  ASSERT_TRUE(longName) << "the whole name of 200 characters, not Joliet's 103";
  EXPECT_EQ(DataOf(longName), "long\n");
  const TFileEntry* script = Entry(u"\\", u"run.sh");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->SourceAttributes.mode, uint32_t{S_IFREG | 0750});
  EXPECT_EQ(script->SourceAttributes.owner, getuid());
  EXPECT_EQ(script->SourceAttributes.modified, kSetTime);
  EXPECT_EQ(engine::SYSTEMTIME(script->FileTime).wYear, 2001);
  std::u16string deep = u"\\";  // appended, not joined to a temporary (GCC 12's false -Wrestrict at -O3)
  deep += platform::AnsiToWide(kDeep);
  deep += u'\\';
  std::replace(deep.begin(), deep.end(), u'/', u'\\');
  const TFileEntry* leaf = Entry(deep, u"leaf.txt");
  ASSERT_TRUE(leaf) << "the folder moved to rr_moved is back in its place";
  EXPECT_EQ(DataOf(leaf), "at the bottom\n");
}

// A pipe has no place in the compilation: left out, named with its
// reason; a symbolic link comes in as the link it is; the rest of the
// volume in.
TEST_F(ImportVolumeTest, LinksComeInAndWhatCannotIsNamedWithItsReason) {
  MakeRockRidgeVolume("-R", true);
  const TImportOutcome out = ImportVolume(*c, Source(), 0);
  ASSERT_TRUE(out.Read) << out.Problem;
  EXPECT_EQ(out.Names, TImportNames::RockRidge);
  ASSERT_EQ(out.LeftOut, 1);
  EXPECT_EQ(out.LeftOutEntries.at(0).Path, u"/a/pipe");
  EXPECT_EQ(out.LeftOutEntries.at(0).Reason, "named pipe");
  const TFileEntry* link = Entry(u"\\", u"link");
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->IsSymlink());
  EXPECT_EQ(link->Symlink->Text, "run.sh");
  EXPECT_EQ(link->Symlink->Target, engine::TLinkTarget::Recorded);
  EXPECT_TRUE(Entry(u"\\", u"run.sh"));
}

// Rock Ridge entries that lie: each corruption leaves out what it spoils,
// named, and the rest comes in.
TEST_F(ImportVolumeTest, LyingRockRidgeEntriesAreLeftOutWithoutReadingPastTheVolume) {
  MakeRockRidgeVolume("-R", false);
  const std::string pristine = image;
  const size_t name = Find(std::string("NM") + char(15) + char(1) + char(0) + "slash-name");
  const size_t cl = Find(std::string("CL") + char(12) + char(1));
  const size_t root = Find(std::string("\x01\x00", 2) + "SP");  // the root's "." record's identifier
  ASSERT_NE(name, std::string::npos);
  ASSERT_NE(cl, std::string::npos);
  ASSERT_NE(root, std::string::npos);
  const uint32_t rootExtent = GetLE32(reinterpret_cast<const uint8_t*>(&image[root - 32 + 2]));
  auto field = [this](size_t at) { return reinterpret_cast<uint8_t*>(&image[at]); };
  struct Case {
    const char* Name;
    std::function<void()> Spoil;
    std::vector<std::string> Reasons;
  };
  const std::vector<Case> cases = {
      {"a name holding \"/\"", [&] { image[name + 10] = '/'; }, {"name holds \"/\" or a NUL"}},
      {"a name of \".\" by its flags", [&] { image[name + 4] = 2; }, {"named \".\" or \"..\""}},
      {"an entry longer than its record", [&] { image[name + 2] = static_cast<char>(200); },
       {"entry length beyond its area"}},
      {"a moved folder beyond the volume",
       [&] { PutBoth32(field(cl + 4), 0x7FFFFF00u); },
       {"relocated folder outside the volume", "relocated folder that no entry leads to"}},
      {"a moved folder that is the root",
       [&] { PutBoth32(field(cl + 4), rootExtent); },
       {"folder reached twice; its contents are left out", "relocated folder that no entry leads to"}},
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
    EXPECT_EQ(out.Names, TImportNames::RockRidge);
    std::vector<std::string> reasons;
    for (const TLeftOutEntry& e : out.LeftOutEntries) reasons.push_back(e.Reason);
    EXPECT_EQ(reasons, k.Reasons);
    EXPECT_EQ(out.LeftOut, static_cast<int32_t>(k.Reasons.size()));
    EXPECT_TRUE(Entry(u"\\", u"run.sh")) << "the rest of the volume still comes in";
  }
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

// The boot catalog is read from its one sector: a damaged validation entry
// or a catalog outside the volume is said so; section counts larger than
// the sector are bounded by it.
TEST(BootCatalogRead, EntriesComeFromTheOneSectorAndLiesAreBounded) {
  std::vector<uint8_t> sector(kSectorSize, 0);
  sector[0] = 1;
  sector[30] = 0x55;
  sector[31] = 0xAA;
  uint16_t sum = 0;
  for (size_t i = 0; i < 32; i += 2) sum = static_cast<uint16_t>(sum + GetLE16(&sector[i]));
  PutLE16(&sector[28], static_cast<uint16_t>(0x10000 - sum));
  sector[32] = 0x88;
  PutLE16(&sector[38], 4);
  PutLE32(&sector[40], 300);
  sector[64] = 0x91;
  sector[65] = 0xEF;
  PutLE16(&sector[66], 0xFFFF);  // more entries than the sector holds
  for (size_t at = 96; at < kSectorSize; at += 32) {
    sector[at] = 0x88;
    PutLE32(&sector[at + 8], 400);
  }
  bool readPast = false;
  const auto sourceOf = [&](const std::vector<uint8_t>& bytes) {
    return TSectorSource([&, bytes](uint32_t lba, uint32_t count, uint8_t* out) {
      if (lba != 20 || count != 1) {
        readPast = true;
        return false;
      }
      std::memcpy(out, bytes.data(), kSectorSize);
      return true;
    });
  };
  std::string problem;
  const std::vector<TBootEntryInfo> entries = ReadBootCatalog(sourceOf(sector), 20, 100, problem);
  ASSERT_EQ(entries.size(), 1u + (kSectorSize - 96) / 32);
  EXPECT_EQ(BootEntryText(entries[0]), "BIOS, no emulation, 4 sectors loaded, at sector 300");
  EXPECT_EQ(entries[1].Platform, 0xEF);
  EXPECT_EQ(entries[1].Lba, 400u);
  EXPECT_TRUE(problem.empty());
  EXPECT_FALSE(readPast);

  EXPECT_TRUE(ReadBootCatalog(sourceOf(sector), 120, 100, problem).empty());
  EXPECT_EQ(problem, "the boot catalog lies outside the volume or cannot be read");
  EXPECT_FALSE(readPast) << "a catalog beyond the volume is not read";
  std::vector<uint8_t> damaged = sector;
  damaged[4] ^= 1;
  problem.clear();
  EXPECT_TRUE(ReadBootCatalog(sourceOf(damaged), 20, 100, problem).empty());
  EXPECT_EQ(problem, "the boot catalog's validation entry is damaged");
}
