// A compilation built from real files in a scratch folder, laid out and
// with its header built, for the byte-level layout and header tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/krvCommonLib.h"
#include "engine/krvISO9660.h"
#include "engine/krvKVNDPro.h"
#include "platform/Text.h"
#include "support/IsoRecords.h"
#include "compilation_fixture.h"
#include "support/TempDir.h"

namespace iso9660_test {

using namespace std::string_literals;

using engine::TCompilation;
using engine::TDirNode;
using engine::TFileEntry;
using testing_support::TParsedRecord;
using testing_support::TPathRecord;

class Iso9660Test : public testing_support::CompilationFixture {
 protected:
  int32_t Prepare() { return kvnd.PrepareImage(); }

  void PrepareAndBuild() {
    kvnd.PrepareImage();
    ASSERT_TRUE(engine::BuildImageHeader(c));
  }

  const uint8_t* Sector(int32_t n) const {
    return c.FHeader.data() + static_cast<size_t>(n) * engine::kSectorSize;
  }

  // The records of a directory as written (ISO 9660 or Joliet hierarchy);
  // the header was built with FStartAddress subtracted back out.
  std::vector<TParsedRecord> Records(const TDirNode* d, bool joliet) const {
    const int32_t sector = joliet ? c.FJolietDirStart + d->JolietExtent : c.FDirStart + d->ISOExtent;
    const uint32_t size = joliet ? d->JolietExtentSize : d->ISOExtentSize;
    return testing_support::ParseDirectory(Sector(sector), size);
  }

  std::vector<TPathRecord> PathTable(bool joliet, bool bigEndian) const {
    const int32_t sector = joliet ? (bigEndian ? c.FJolietPathTableM : c.FJolietPathTableL)
                                  : (bigEndian ? c.FPathTableM : c.FPathTableL);
    return testing_support::ParsePathTable(Sector(sector),
                                           joliet ? c.FJolietPathTableSize : c.FPathTableSize, bigEndian);
  }

  std::vector<std::string> Identifiers(const TDirNode* d, bool joliet) const {
    std::vector<std::string> names;
    for (const TParsedRecord& r : Records(d, joliet)) {
      names.push_back(joliet && r.Identifier.size() > 1 ? Utf8(testing_support::FromUCS2BE(r.Identifier))
                                                         : r.Identifier);
    }
    return names;
  }

  static std::string Utf8(const std::u16string& text) { return platform::WideToAnsi(text); }

};

}  // namespace iso9660_test
