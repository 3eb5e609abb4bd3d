// What a disc read takes from outside: the map of an earlier read (written
// by us, by ddrescue or by hand) and the volume on the medium, whose
// descriptors give its length and whose folders name the files bad sectors
// hit. Whatever the bytes, a map read back covers the image exactly, the
// volume's end lies past its descriptors, and every file listed lies
// inside the volume.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/krvDiscRead.h"
#include "workflow/ReadMap.h"

namespace {

constexpr uint32_t kSector = 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the image's length in sectors for the map.
  if (size > 0) {
    const uint32_t sectors = data[0];
    workflow::TReadMap map(sectors);
    std::string error;
    if (workflow::TReadMap::Parse(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), sectors, map,
                                  error)) {
      if (map.Sectors() != sectors || map.Count('+') + map.Count('-') + map.Count('?') != sectors) std::abort();
    } else if (error.empty()) {
      std::abort();
    }
  }
  // The same bytes as a medium: sector n is data[n * 2048 ...], zeros beyond.
  const uint32_t mediumSectors = static_cast<uint32_t>(size / kSector) + 1;
  const engine::TSectorSource read = [&](uint32_t lba, uint32_t count, uint8_t* buffer) {
    if (uint64_t{lba} + count > 4096) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t at = uint64_t{lba + i} * kSector;
      std::memset(buffer + size_t{i} * kSector, 0, kSector);
      if (at < size) std::memcpy(buffer + size_t{i} * kSector, data + at, std::min<uint64_t>(kSector, size - at));
    }
    return true;
  };
  const engine::TVolumeExtent volume = engine::FindVolumeEnd(read, 0);
  if (volume.Kind != engine::TVolumeKind::None && volume.End <= 16) std::abort();
  int unreadable = 0;
  const uint32_t end = volume.Kind == engine::TVolumeKind::None ? mediumSectors : volume.End;
  for (const engine::TVolumeFile& file : engine::ListVolumeFiles(read, 0, end, unreadable)) {
    if (file.Sectors == 0 || uint64_t{file.Extent} + file.Sectors > end) std::abort();
  }
  return 0;
}
