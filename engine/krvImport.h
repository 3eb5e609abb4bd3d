// Import of the previous session: when a recording appends to a medium,
// the files and folders of the volume recorded last are put into the
// compilation as entries whose data stays where it lies (FixedExtent), so
// that the new volume shows them next to the new files.
//
// The volume is read through a sector source (the drive, or an image file
// in tests); every length, address and count read from it is checked, and
// nothing outside the volume is read. Names come from Rock Ridge when the
// ISO 9660 hierarchy carries it (with each file's mode, owner and times,
// which the new volume's Rock Ridge then records by its own rules), else
// from the Joliet hierarchy, else from the ISO 9660 one. What cannot be
// imported as it was (a symbolic link, a device, a malformed record) is
// left out and named in the outcome, never turned into something else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/krvRockRidgeReader.h"
#include "engine/krvSCSIDefs.h"
#include "engine/krvTreeTypes.h"

namespace engine {

// Which names of the volume were read.
enum class TImportNames : uint8_t { None, RockRidge, Joliet, ISO9660 };
// "Rock Ridge", "Joliet", "ISO 9660" ("none" before a volume was read).
const char* ImportNamesText(TImportNames names);

// Entries of the volume the outcome names at most (the count goes on).
constexpr size_t kMaxLeftOutNamed = 1000;

// One entry of a volume's El Torito boot catalog, as recorded.
struct TBootEntryInfo {
  uint8_t Platform = 0;      // 0 BIOS (80x86), 0xEF UEFI, others as recorded
  bool Bootable = false;
  uint8_t Emulation = 0;     // 0 none, 1-3 floppy of 1.2, 1.44, 2.88 MB, 4 hard disk
  uint16_t LoadSectors = 0;  // virtual 512-byte sectors loaded
  uint32_t Lba = 0;          // the image's first sector
};

// The entries of the boot catalog at catalogLba (one sector, which must lie
// inside the volume's volumeSectors), in catalog order: the default entry,
// then each section's. Empty, with the reason in problem, when the sector
// cannot be read or its validation entry is damaged.
std::vector<TBootEntryInfo> ReadBootCatalog(const TSectorSource& read, uint32_t catalogLba, uint64_t volumeSectors,
                                            std::string& problem);

// "UEFI, no emulation, 2152 sectors loaded, at sector 150".
std::string BootEntryText(const TBootEntryInfo& entry);

struct TImportOutcome {
  bool Read = false;                        // a volume was found and read
  TImportNames Names = TImportNames::None;  // the names its entries got
  int32_t Files = 0;                        // files imported
  int32_t Folders = 0;                      // folders imported
  int32_t LeftOut = 0;                      // entries that could not be imported
  // The first of them (up to kMaxLeftOutNamed): the path on the disc
  // ("/Docs/link", slashes) and why.
  std::vector<TLeftOutEntry> LeftOutEntries;
  std::string Problem;  // why nothing could be read, when so
  std::vector<TBootEntryInfo> BootEntries;  // the volume's boot catalog, when it has one
  std::string BootProblem;                  // why its boot catalog could not be read
};

// Reads the volume whose descriptors begin at sessionStart + 16 and adds
// its tree to the compilation (merged by the tree's rules; files keep their
// data where it lies). outcome.Read is false when there is no ISO 9660
// volume there or it could not be read.
TImportOutcome ImportVolume(TCompilation& c, const TSectorSource& read, uint32_t sessionStart);

// One file or folder of a recorded volume as an import takes it: its path on
// the disc ("/Docs/a.txt", slashes) with the name the import gives it, and
// the bytes its data takes (0 for folders and links).
struct TImportedEntry {
  std::u16string Path;
  bool Folder = false;
  bool Link = false;
  uint64_t Size = 0;
};

// What ImportVolume would put into a compilation, listed without touching
// any compilation of the caller's: every folder before what it holds, in
// the import's order. The outcome is the one the import would have.
std::vector<TImportedEntry> ListVolumeEntries(const TSectorSource& read, uint32_t sessionStart,
                                              TImportOutcome& outcome);

// The start of the last recorded session of the medium in the drive: 0 for
// media written behind their recorded volume, else the first track of the
// last complete session. False when nothing is recorded.
bool LastSessionStart(TSCSIDevice& device, uint32_t& start);

// The operation: state IMPORTING SESSION while the last session's volume is
// read from the drive into the compilation.
TImportOutcome ImportSession(TCompilation& c, TSCSIDevice& device);

// ListVolumeEntries of the last session on the medium in the drive; empty
// (outcome.Read false, no problem) when nothing is recorded.
std::vector<TImportedEntry> ListSessionEntries(TSCSIDevice& device, TImportOutcome& outcome);

}  // namespace engine
