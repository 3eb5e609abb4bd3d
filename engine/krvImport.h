// Import of the previous session: when a recording appends to a medium,
// the files and folders of the volume recorded last are put into the
// compilation as entries whose data stays where it lies (FixedExtent), so
// that the new volume shows them next to the new files.
//
// The volume is read through a sector source (the drive, or an image file
// in tests); every length, address and count read from it is checked. The
// Joliet hierarchy is read when the volume has one, else the ISO 9660 one.
// Names come from a record name reader, so that a reader of other name
// extensions can take the place of these two later.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/krvSCSIDefs.h"
#include "engine/krvTreeTypes.h"

namespace engine {

// Reads `count` 2048-byte sectors from `lba` into buffer; false on failure.
using TSectorSource = std::function<bool(uint32_t lba, uint32_t count, uint8_t* buffer)>;

// The name of one directory record of the hierarchy being read (the record
// as it stands on the medium, its length checked); empty when the record
// has no usable name.
using TRecordNameReader = std::function<std::u16string(const uint8_t* record, size_t length)>;
std::u16string JolietRecordName(const uint8_t* record, size_t length);
std::u16string IsoRecordName(const uint8_t* record, size_t length);

struct TImportOutcome {
  bool Read = false;          // a volume was found and read
  bool Joliet = false;        // its Joliet hierarchy was read
  int32_t Files = 0;          // files imported
  int32_t Folders = 0;        // folders imported
  int32_t LeftOut = 0;        // records that could not be imported
  std::string Problem;        // why nothing could be read, when so
};

// Reads the volume whose descriptors begin at sessionStart + 16 and adds
// its tree to the compilation (merged by the tree's rules; files keep their
// data where it lies). outcome.Read is false when there is no ISO 9660
// volume there or it could not be read.
TImportOutcome ImportVolume(TCompilation& c, const TSectorSource& read, uint32_t sessionStart);

// The start of the last recorded session of the medium in the drive: 0 for
// media written behind their recorded volume, else the first track of the
// last complete session. False when nothing is recorded.
bool LastSessionStart(TSCSIDevice& device, uint32_t& start);

// The operation: state IMPORTING SESSION while the last session's volume is
// read from the drive into the compilation.
TImportOutcome ImportSession(TCompilation& c, TSCSIDevice& device);

}  // namespace engine
