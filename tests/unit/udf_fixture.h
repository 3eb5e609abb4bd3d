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
#include "compilation_fixture.h"
#include "support/TempDir.h"
#include "support/UdfRecords.h"

namespace udf_test {

using engine::kSectorSize;
using engine::TCompilation;
using engine::TDirNode;
using engine::TFileEntry;
using testing_support::TUdfFileEntry;
using testing_support::TUdfIdentifier;

class UdfTest : public testing_support::CompilationFixture {
 protected:
  UdfTest() {
    kvnd.SetUDFBridge(true);
    kvnd.SetVolumeID("Holiday 24");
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

};

}  // namespace udf_test
