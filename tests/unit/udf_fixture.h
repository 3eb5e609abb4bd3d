// A compilation with the UDF bridge on, built from real files in a scratch
// folder, for the byte-level tests of the bridge.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/krvCommonLib.h"
#include "engine/krvISO9660.h"
#include "engine/krvKVNDPro.h"
#include "engine/krvUDFBridge.h"
#include "support/TempDir.h"
#include "support/UdfRecords.h"

namespace udf_test {

using engine::kSectorSize;
using engine::TCompilation;
using engine::TDirNode;
using engine::TFileEntry;
using testing_support::TUdfFileEntry;
using testing_support::TUdfIdentifier;

class UdfTest : public ::testing::Test {
 protected:
  testing_support::TempDir tmp;
  engine::TKorvendPro kvnd{false};
  TCompilation& c = kvnd.FCompilation;

  UdfTest() {
    kvnd.SetUDFBridge(true);
    kvnd.SetVolumeID("Holiday 24");
  }

  // A file of size bytes (sparse beyond 64 KiB) in a source folder of its
  // own, added to destPath.
  TFileEntry* AddFile(const std::string& destPath, const std::string& name, uint64_t size = 0) {
    const std::string folder = "src" + std::to_string(sources_++);
    std::string path;
    if (size <= 65536) {
      std::string content(size, '\0');
      for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
      path = tmp.WriteFile(folder + "/" + name, content);
    } else {
      path = tmp.WriteSparseFile(folder + "/" + name, size);
    }
    const engine::TEntryResult added = kvnd.InsertFile(destPath, path);
    EXPECT_NE(added.Entry, nullptr) << name;
    return added.Entry;
  }

  TDirNode* MakeDir(const std::string& parent, const std::string& name) {
    TDirNode* node = kvnd.MakeDir(parent, name);
    EXPECT_NE(node, nullptr) << name;
    return node;
  }

  void PrepareAndBuild() {
    kvnd.PrepareImage();
    ASSERT_TRUE(engine::BuildImageHeader(c));
    area = testing_support::GenerateUdfArea(c);
  }

  const uint8_t* HeaderSector(int32_t n) const {
    return c.FHeader.data() + static_cast<size_t>(n) * kSectorSize;
  }

  // A sector of the UDF area by its image sector number.
  const uint8_t* AreaSector(int32_t n) const {
    return area.data() + static_cast<size_t>(n - c.FUDF.AreaStart) * kSectorSize;
  }

  TUdfFileEntry FileEntryAt(int32_t sector) const { return testing_support::ParseUdfFileEntry(AreaSector(sector)); }

  std::vector<TUdfIdentifier> IdentifiersOf(const TDirNode* d) const {
    return testing_support::ParseUdfIdentifiers(AreaSector(d->UDFDataLocation), d->UDFDataSize);
  }

  // The logical block of an image sector in the partition (UDFBase 0).
  static uint32_t Block(int32_t sector) { return static_cast<uint32_t>(sector - 257); }

  std::vector<uint8_t> area;

 private:
  int sources_ = 0;
};

}  // namespace udf_test
