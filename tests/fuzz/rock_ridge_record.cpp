// The Rock Ridge entries of one directory record (NM, PX, TF, SL, RE, CL,
// PL, ZF, SF and the sharing protocol's SP, CE, ST, ER), with the
// continuation areas it points to: the same reader the import of a session
// uses, fed denser inputs than a whole volume gives.
//
// Input: a byte of choices (bit 0: the root's "." record, which holds SP
// and skips nothing), the bytes to skip at the start of each System Use
// field (as SP says), then the record (its first byte is its length, as on
// the medium), then the sectors from 16 on that continuation areas may
// point into.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/krvRockRidgeReader.h"

namespace {

constexpr size_t kSectorBytes = 2048;
constexpr uint32_t kFirstSector = 16;
constexpr size_t kRecordFixedBytes = 33;  // up to the identifier

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool rootDot = (data[0] & 1) != 0;
  const uint8_t skip = data[1];
  const uint8_t* record = data + 2;
  const size_t length = record[0];
  // The reader is handed only records whose fixed part and identifier fit.
  if (length < kRecordFixedBytes + 1 || size - 2 < length || kRecordFixedBytes + record[32] > length) return 0;
  const uint8_t* sectors = record + length;
  const size_t sectorBytes = size - 2 - length;
  const auto volumeSectors = static_cast<uint32_t>(kFirstSector + sectorBytes / kSectorBytes);

  const engine::TSectorSource read = [sectors, sectorBytes](uint32_t lba, uint32_t count, uint8_t* buffer) {
    if (lba < kFirstSector) return false;
    const uint64_t at = uint64_t{lba - kFirstSector} * kSectorBytes, bytes = uint64_t{count} * kSectorBytes;
    if (at + bytes > sectorBytes) return false;
    std::memcpy(buffer, sectors + at, bytes);
    return true;
  };
  engine::TRockRidgeReader reader(read, volumeSectors);
  reader.SetSkipBytes(skip);
  const engine::TRockRidgeRecord r = reader.Read(record, length, rootDot);
  // What the reader takes stays inside the limits Linux sets.
  if (r.Problem.empty() && (r.Name.size() > engine::kMaxRockRidgeNameBytes || r.LinkText.size() > engine::kMaxLinkBytes)) {
    std::abort();
  }
  return 0;
}
