// Rock Ridge: the System Use Sharing Protocol entries (SUSP 1.12) with the
// POSIX entries of the Rock Ridge Interchange Protocol (RRIP 1.12) that the
// ISO 9660 directory records carry, so that Linux readers see each file's
// exact name, its permissions, owner and times.
//
// Each record gets PX (mode, links, owner, group, serial number), TF
// (modification, access and attribute change times) and, but for "." and
// "..", NM with the whole name; a symbolic link's record SL with its text.
// The first record of the root directory starts with SP and names the
// extension in ER. Whatever does not fit into the 255 bytes of a record
// moves to continuation areas of at most a sector each, chained by CE
// entries: the record's CE points to the first, each area but the last
// ends with a CE that points to the next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/krvTreeTypes.h"

namespace engine {

// The record time of a moment given in seconds since 1970-01-01 UTC (with
// offset 0); years before 1900 or after 2155 are held at those ends.
TRecordTime RecordTimeFromUnix(int64_t seconds);

// Length of a CE entry, which a record keeps room for when its entries
// overflow.
constexpr size_t kContinuationEntryLength = 28;

// The System Use entries of one directory record: those that stay in the
// record (ending with a CE entry when some moved on) and those that moved
// to the record's continuation areas (each at most one sector; all but the
// last end with a CE entry).
struct TSystemUse {
  std::vector<uint8_t> Record;
  std::vector<std::vector<uint8_t>> Continuations;

  // Fills in the CE entry that leads to continuation area k (the one at the
  // end of Record for k = 0, else the one ending area k - 1): the area's
  // sector address, its offset within that sector and its length.
  void PointContinuation(size_t k, uint32_t sector, uint32_t offset);
};

enum class TRecordKind { Entry, Dot, DotDot };

// The entries of one record. name: the entry's name in its exact bytes
// (unused for "." and ".."); room: the bytes the record has left for them
// (255 less the record's fixed part and identifier); rootFirst: the "."
// record of the root, which starts the SUSP area of the volume; link: the
// text of a symbolic link, null for anything else.
TSystemUse RockRidgeSystemUse(const TRockRidgeAttributes& attributes, TRecordKind kind, std::string_view name,
                              size_t room, bool rootFirst, const std::string* link = nullptr);

// Places continuation areas into whole sectors: an area that does not fit
// into the rest of a sector starts the next one.
struct TContinuationPlacer {
  int32_t Sectors = 0;
  int32_t Left = 0;
  // Returns the area's sector (counted from the first) and offset.
  std::pair<int32_t, int32_t> Place(size_t length);
};

}  // namespace engine
