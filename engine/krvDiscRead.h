// Reading a medium's data back into an image: the sessions the drive
// reports, where the volume a session holds ends (the ISO 9660 volume space
// size, or the end of the UDF partition where only UDF is there), and the
// files of an ISO 9660 volume with the sectors their data takes, so that a
// sector that cannot be read is named by the file it belongs to.
//
// Everything read from the medium is untrusted: addresses, lengths and
// counts are checked and bounded, and nothing outside the volume is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/krvRockRidgeReader.h"
#include "engine/krvSCSIDefs.h"

namespace engine {

// One recorded session: its first sector and the end of its last recorded
// track as the drive reports it (padding included; for the last session,
// the run-out READ CAPACITY counts as well).
struct TSessionExtent {
  uint16_t Number = 0;
  uint32_t Start = 0;
  uint32_t RawEnd = 0;  // one past the last sector the drive reports
};

// The recorded sessions of the medium in the drive, in order; empty when
// nothing is recorded or the drive does not say. Media written in place
// (DVD+RW, DVD-RW restricted overwrite, DVD-RAM, BD-RE) and pressed discs
// hold one session from sector 0.
std::vector<TSessionExtent> RecordedSessions(TSCSIDevice& device);

enum class TVolumeKind : uint8_t { None, ISO9660, UDF };

struct TVolumeExtent {
  TVolumeKind Kind = TVolumeKind::None;
  uint32_t End = 0;     // one past the volume's last sector, counted from the medium's start
  std::string Problem;  // why no volume was found
};

// Where the volume whose descriptors follow sessionStart ends: the ISO 9660
// volume space size (primary descriptor, else the Joliet one), else, where
// only UDF is there, the end of its partition.
TVolumeExtent FindVolumeEnd(const TSectorSource& read, uint32_t sessionStart);

// A file of the volume and the sectors its data takes.
struct TVolumeFile {
  std::string Path;  // "/folder/file.txt", Joliet names where the volume has them
  uint32_t Extent = 0;
  uint32_t Sectors = 0;
};

// The files of the ISO 9660 volume at sessionStart whose data lies below
// volumeEnd (each extent of a file of several is listed). Directories that
// cannot be read are skipped and counted in `unreadableFolders`.
std::vector<TVolumeFile> ListVolumeFiles(const TSectorSource& read, uint32_t sessionStart, uint32_t volumeEnd,
                                         int& unreadableFolders);

}  // namespace engine
