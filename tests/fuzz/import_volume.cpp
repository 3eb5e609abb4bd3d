// The import of a recorded session, fed a whole volume: its descriptors,
// path tables, directories of the ISO 9660, Joliet and Rock Ridge
// hierarchies (continuation areas and symbolic links included) and the El
// Torito boot catalog, as any
// writer may have left them or a damaged medium gives them back.
//
// The input is the volume from sector 16 on (the system area before it is
// never read), so seeds stay small; a sector past the input, or before
// sector 16, cannot be read, as a short or damaged medium would answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/krvImport.h"
#include "engine/krvTree.h"
#include "engine/krvTreeTypes.h"

namespace {

constexpr uint32_t kSystemAreaSectors = 16;

// What the outcome says must agree with itself whatever the volume held.
void CheckOutcome(const engine::TImportOutcome& outcome) {
  const bool sound = outcome.Files >= 0 && outcome.Folders >= 0 && outcome.LeftOut >= 0 &&
                     outcome.LeftOutEntries.size() <= engine::kMaxLeftOutNamed &&
                     outcome.LeftOutEntries.size() <= static_cast<size_t>(outcome.LeftOut) &&
                     (outcome.Read || (outcome.Files == 0 && outcome.Folders == 0)) &&
                     // A boot catalog of one sector holds at most 63 entries beside its validation entry.
                     outcome.BootEntries.size() <= 63 && (outcome.BootEntries.empty() || outcome.BootProblem.empty());
  if (!sound) std::abort();
  for (const engine::TBootEntryInfo& entry : outcome.BootEntries) {
    if (engine::BootEntryText(entry).empty()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const engine::TSectorSource read = [data, size](uint32_t lba, uint32_t count, uint8_t* buffer) {
    if (lba < kSystemAreaSectors) return false;
    const uint64_t at = uint64_t{lba - kSystemAreaSectors} * engine::kSectorSize;
    const uint64_t bytes = uint64_t{count} * engine::kSectorSize;
    if (at + bytes > size) return false;
    std::memcpy(buffer, data + at, bytes);
    return true;
  };
  // One compilation for every input (its tables are large), emptied first.
  // Its tree is freed again before the input ends, so that what an input's
  // entries hold outside the tree's store (links, folder tables) counts as
  // freed, not leaked, at the input's and the process's end.
  static engine::TCompilation c;
  engine::ClearFiles(c);
  CheckOutcome(engine::ImportVolume(c, read, 0));
  engine::FreeTree(c);
  return 0;
}
