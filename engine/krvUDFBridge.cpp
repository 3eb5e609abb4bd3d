/*
 * Builds the UDF side of a disc image in two stages that share TCompilation's FUDF context. The
 * layout stage walks the directory tree once and gives every directory and file its sector
 * numbers. The recording stage writes the volume descriptors into the header, then produces the
 * file entries and directory contents sector by sector, on demand. Both stages walk the tree in
 * the same order through each directory's UDFCursor, so a sector lands at the number the layout
 * gave it. The calls belong in this order: UDFLayoutStart, UDFLayoutArea, UDFLayoutFinish,
 * WriteUDFVolumeStructures, then GenerateUDFSectors until it returns false.
 */
#include "engine/krvUDFBridge.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "engine/krvCommonLib.h"
#include "engine/krvECMA_167.h"
#include "engine/krvImageHeader.h"
#include "engine/krvOSTA_UDF_150.h"
#include "engine/krvUDFTime.h"
#include "engine/krvUDFUnicode.h"
#include "engine/krvUDFUtils.h"

namespace engine {
namespace {

using TSector = std::array<uint8_t, kSectorSize>;

constexpr size_t kSectorBytes = kSectorSize;
constexpr int32_t kVolumeSequenceSectors = 16;
constexpr int32_t kIntegritySectors = 4;
// Size of the parent descriptor with its empty name: 38 fixed bytes rounded up to a multiple of 4.
// It must match what WriteIdentifierSector really places, or the sizes recorded in the file
// entries would be wrong.
constexpr uint64_t kParentIdentifierLength = 40;
constexpr uint64_t kRootUniqueID = 0;

// ---------------------------------------------------------------------------
// Layout

// Sizes a directory's identifier area, counts its entries and places its
// file entry and identifier area at the cursor.
void PlaceDirectory(TUDFContext& u, TDirNode* dir) {
  AssignCutNames(u, *dir);
  // One link for the directory itself, plus one for each subdirectory, whose parent descriptor
  // points back here. Two subdirectories and five files give 3.
  dir->UDFLinkCount = 1;
  dir->UDFDataSize = kParentIdentifierLength;
  for (const TFileEntry* e = dir->Files; e; e = e->Next) {
    if (e->DirNode) {
      ++u.DirCount;
      ++dir->UDFLinkCount;
    } else {
      ++u.FileCount;
    }
    dir->UDFDataSize += IdentifierDescriptorLength(u, *e);
  }
  // With the cursor at 300 and an area of three sectors, the file entry takes 300, the identifiers
  // 301 to 303, and the cursor ends at 304.
  dir->UDFLocation = u.AreaCursor++;
  dir->UDFDataLocation = u.AreaCursor;
  u.AreaCursor += SectorsFor(dir->UDFDataSize);
  dir->UDFCursor = dir->Files;
}

// Depth first from the root: each file gets a file entry sector where it
// stands in its directory's list, each subdirectory is placed whole there.
void PlaceTree(TCompilation& c) {
  TUDFContext& u = c.FUDF;
  TDirNode* const root = c.FRootDir;
  PlaceDirectory(u, root);
  TDirNode* dir = root;
  for (;;) {
    TFileEntry* e = dir->UDFCursor;
    if (!e) {
      if (dir == root) return;
      dir = dir->Parent;
      // The parent's cursor was left on the subdirectory's entry when the walk went down, so it is
      // stepped past here. Without this the same subdirectory would be placed again.
      dir->UDFCursor = dir->UDFCursor->Next;
    } else if (e->DirNode) {
      PlaceDirectory(u, e->DirNode);
      e->UDFLocation = e->DirNode->UDFLocation;
      dir = e->DirNode;
    } else {
      e->UDFLocation = u.AreaCursor++;
      dir->UDFCursor = e->Next;
    }
  }
}

// Rewinds the stream but leaves the layout alone. Unique IDs restart too, so a second recording
// hands out the same numbers. The directories' cursors are not touched here; WriteNextSector
// rewinds each one when it writes that directory's file entry.
void ResetGenerator(TCompilation& c) {
  TUDFContext& u = c.FUDF;
  u.CurrentDir = c.FRootDir;
  u.Phase = upDirectoryEntry;
  u.DataSectorIndex = 0;
  u.ParentWritten = 0;
  u.AllDone = 0;
  u.SplitPending = 0;
  u.SplitOffset = 0;
  u.SplitRemainder = 0;
  u.SectorsGenerated = 0;
  u.NextUniqueID = kUDFFirstUniqueID;
}

// ---------------------------------------------------------------------------
// Generator

// The times of an entry's source as its folder listing saw them (under
// SOURCE_DATE_EPOCH the access time is the modification time, since
// reading the files moves it); the build time for what has no source.
void SetTimes(const TCompilation& c, const TUDFContext& u, const TFileEntry* e, TUDFFileEntry& fe) {
  if (!e || e->SourceAttributes.mode == 0) {
    fe.Accessed = fe.Modified = fe.AttributesChanged = u.Timestamp;
    return;
  }
  const platform::UnixAttributes& a = e->SourceAttributes;
  fe.Modified = UDFTimestampFromUnixTime(a.modified);
  fe.Accessed = c.FPinnedBuildTime ? fe.Modified : UDFTimestampFromUnixTime(a.accessed);
  fe.AttributesChanged = UDFTimestampFromUnixTime(a.changed);
}

// Finds the list entry that stands for a directory. A directory that is not indexed, or has a
// negative index, gives null, which SetTimes answers with the build time.
const TFileEntry* EntryOf(const TCompilation& c, const TDirNode& dir) {
  const auto found = c.FDirEntryIndex.find(&dir);
  return found == c.FDirEntryIndex.end() || found->second < 0 ? nullptr
                                                               : c.FFiles[static_cast<size_t>(found->second)];
}

void WriteDirectoryFileEntry(const TCompilation& c, TUDFContext& u, const TDirNode& dir, uint8_t* sector) {
  TUDFFileEntry fe;
  SetTimes(c, u, EntryOf(c, dir), fe);
  fe.FileType = kFileTypeDirectory;
  fe.LinkCount = dir.UDFLinkCount;
  fe.InformationLength = dir.UDFDataSize;
  // IDs are handed out in the order entries are written, shared by files and directories. The root
  // has its fixed ID and uses up no number.
  fe.UniqueID = &dir == c.FRootDir ? kRootUniqueID : u.NextUniqueID++;
  fe.DataBlock = UDFBlock(u, dir.UDFDataLocation);
  WriteFileEntry(sector, fe, UDFBlock(u, dir.UDFLocation));
}

void WriteFileFileEntry(const TCompilation& c, TUDFContext& u, const TFileEntry& file, uint8_t* sector) {
  TUDFFileEntry fe;
  SetTimes(c, u, &file, fe);
  fe.FileType = kFileTypeFile;
  fe.LinkCount = 1;
  fe.InformationLength = file.Size;
  fe.UniqueID = u.NextUniqueID++;
  fe.DataBlock = file.Size == 0 ? 0 : DataBlockOf(c, file);
  // A link whose path UDF cannot hold stays an empty file here (the
  // pre-burn check names it).
  std::string components;
  // The path components are stored inside the file entry itself, so no data block is named. The
  // string is declared outside this branch so that it outlives the WriteFileEntry call below.
  if (file.IsSymlink() && BuildPathComponents(file.Symlink->Text, components)) {
    fe.FileType = kFileTypeSymbolicLink;
    fe.InformationLength = components.size();
    fe.DataBlock = 0;
    fe.Embedded = components;
  } else if (file.IsSymlink() && !file.Link) {
    // A symlink that has Link set skips this branch and keeps the size and data block assigned
    // above, so it is recorded as an ordinary file.
    fe.InformationLength = 0;
    fe.DataBlock = 0;
  }
  WriteFileEntry(sector, fe, UDFBlock(u, file.UDFLocation));
}

// Copies the descriptor in Scratch to the sector at offset; what does not
// fit waits for the next sector.
void PlaceDescriptor(TUDFContext& u, uint8_t* sector, size_t& offset, size_t length) {
  // In a 2048-byte sector, a 100-byte descriptor at offset 2000 puts 48 bytes here and leaves
  // SplitOffset 48 and SplitRemainder 52. Scratch must stay unchanged until the next sector has
  // taken those 52 bytes.
  const size_t fits = std::min(length, kSectorBytes - offset);
  std::memcpy(sector + offset, u.Scratch.data(), fits);
  offset += fits;
  if (fits < length) {
    u.SplitPending = 1;
    u.SplitOffset = static_cast<int32_t>(fits);
    u.SplitRemainder = static_cast<int32_t>(length - fits);
  }
}

// Moves on from the entry at CurrentDir's cursor: into a subdirectory, to a
// file's entry, or up when the directory's list has ended.
void ContinueWalk(TCompilation& c) {
  TUDFContext& u = c.FUDF;
  // Loops because one step may climb several levels, when a finished directory was also the last
  // entry of its parent.
  for (;;) {
    TDirNode* dir = u.CurrentDir;
    if (const TFileEntry* e = dir->UDFCursor) {
      if (e->DirNode) {
        // The cursor stays on this subdirectory's entry; the climb back up relies on that to find
        // the next sibling.
        u.CurrentDir = e->DirNode;
        u.Phase = upDirectoryEntry;
      } else {
        u.Phase = upFileEntries;
      }
      return;
    }
    if (dir == c.FRootDir) {
      u.AllDone = 1;
      return;
    }
    u.CurrentDir = dir->Parent;
    u.CurrentDir->UDFCursor = u.CurrentDir->UDFCursor->Next;
  }
}

// One sector of CurrentDir's identifier area: the rest of a descriptor the
// previous sector could not hold, then whole descriptors, the last of which
// may run over into the next sector.
void WriteIdentifierSector(TCompilation& c, uint8_t* sector) {
  TUDFContext& u = c.FUDF;
  TDirNode* dir = u.CurrentDir;
  std::memset(sector, 0, kSectorSize);
  size_t offset = 0;
  if (u.SplitPending) {
    const auto rest = static_cast<size_t>(u.SplitRemainder);
    // Relies on a descriptor being shorter than a sector, so the rest fits in one go.
    std::memcpy(sector, u.Scratch.data() + u.SplitOffset, rest);
    offset = rest;
    u.SplitPending = 0;
  }
  // Each descriptor records the sector it begins in, so one that runs over keeps the location of
  // its first part.
  const uint32_t location = UDFBlock(u, dir->UDFDataLocation + u.DataSectorIndex);
  if (!u.ParentWritten) {
    // The parent descriptor comes first in every directory, the root included, so the root's
    // Parent must be set as well.
    const size_t length = BuildFileIdentifierDescriptor(
        u.Scratch.data(), kFileCharDirectory | kFileCharParent, UDFBlock(u, dir->Parent->UDFLocation), {},
        location);
    PlaceDescriptor(u, sector, offset, length);
    u.ParentWritten = 1;
  }
  while (offset < kSectorBytes && dir->UDFCursor && !u.SplitPending) {
    const TFileEntry& e = *dir->UDFCursor;
    dir->UDFCursor = e.Next;
    const uint8_t characteristics = e.DirNode ? kFileCharDirectory : 0;
    const int32_t target = e.DirNode ? e.DirNode->UDFLocation : e.UDFLocation;
    const size_t length = BuildFileIdentifierDescriptor(u.Scratch.data(), characteristics, UDFBlock(u, target),
                                                        RecordedName(u, e), location);
    PlaceDescriptor(u, sector, offset, length);
  }
  ++u.DataSectorIndex;
  // The cursor moves on before its descriptor is placed, so a null cursor alone does not mean the
  // area is finished: the last descriptor may still have a rest to write. Once both are done, the
  // cursor is rewound for a second pass over the same list, which visits the files and
  // subdirectories.
  if (!dir->UDFCursor && !u.SplitPending) {
    dir->UDFCursor = dir->Files;
    ContinueWalk(c);
  }
}

void WriteNextSector(TCompilation& c, uint8_t* sector) {
  TUDFContext& u = c.FUDF;
  switch (u.Phase) {
    case upDirectoryEntry: {
      TDirNode* dir = u.CurrentDir;
      WriteDirectoryFileEntry(c, u, *dir, sector);
      u.DataSectorIndex = 0;
      u.ParentWritten = 0;
      // The layout walk, or an earlier recording, left this cursor at the end of the list.
      dir->UDFCursor = dir->Files;
      u.Phase = upIdentifiers;
      break;
    }
    case upIdentifiers:
      WriteIdentifierSector(c, sector);
      break;
    default: {
      TDirNode* dir = u.CurrentDir;
      // ContinueWalk selects this phase just when the cursor is on a file, so it is not null here.
      const TFileEntry& file = *dir->UDFCursor;
      WriteFileFileEntry(c, u, file, sector);
      dir->UDFCursor = file.Next;
      ContinueWalk(c);
      break;
    }
  }
  ++u.SectorsGenerated;
}

// ---------------------------------------------------------------------------
// Volume structures

class TVolumeStructureWriter {
 public:
  explicit TVolumeStructureWriter(TCompilation& c) : c_(c), u_(c.FUDF) {}

  // Writes strictly forward from the header's current end, so the locations in the context must
  // ascend in the order used here. ZerosUpTo fills gaps but cannot go back.
  void Write() {
    for (const std::string_view id : {"BEA01", "NSR02", "TEA01"}) {
      sector_.fill(0);
      PutVolumeStructureDescriptor(sector_.data(), id);
      Emit();
    }
    ZerosUpTo(u_.MainVDSLocation);
    WriteVolumeSequence(u_.MainVDSLocation);
    // No padding comes between the two sequences, so the reserve location must be exactly 16
    // sectors after the main one.
    WriteVolumeSequence(u_.ReserveVDSLocation);
    ZerosUpTo(u_.IntegrityLocation);
    WriteLogicalVolumeIntegrityDescriptor(sector_.data(), u_, UDFAbsolute(u_, u_.IntegrityLocation));
    Emit();
    WriteTerminatingDescriptor(sector_.data(), UDFAbsolute(u_, u_.IntegrityLocation + 1));
    Emit();
    ZerosUpTo(u_.IntegrityLocation + kIntegritySectors);
    ZerosUpTo(u_.AnchorLocation);
    WriteAnchorVolumeDescriptorPointer(sector_.data(), u_, UDFAbsolute(u_, u_.AnchorLocation));
    Emit();
    // Also follows without padding, so the file set must lie directly behind the anchor.
    WriteFileSetDescriptor(sector_.data(), u_, UDFBlock(u_, u_.FileSetLocation),
                           UDFBlock(u_, c_.FRootDir->UDFLocation));
    Emit();
    WriteTerminatingDescriptor(sector_.data(), UDFBlock(u_, u_.FileSetLocation + 1));
    Emit();
  }

 private:
  // Six descriptors, then zeros to the end of the sequence's 16 sectors.
  void WriteVolumeSequence(int32_t start) {
    int32_t at = start;
    // Gives the location for the next descriptor and counts up; each call needs exactly one Emit,
    // or recorded and real positions drift apart.
    const auto next = [&] { return UDFAbsolute(u_, at++); };
    WritePrimaryVolumeDescriptor(sector_.data(), u_, next());
    Emit();
    WriteLogicalVolumeDescriptor(sector_.data(), u_, next());
    Emit();
    WritePartitionDescriptor(sector_.data(), u_, next());
    Emit();
    WriteUnallocatedSpaceDescriptor(sector_.data(), next());
    Emit();
    WriteImplementationUseVolumeDescriptor(sector_.data(), u_, next());
    Emit();
    WriteTerminatingDescriptor(sector_.data(), next());
    Emit();
    ZerosUpTo(start + kVolumeSequenceSectors);
  }

  int32_t CurrentSector() const { return c_.FHeaderSize / kSectorSize; }

  // Writes nothing if the header has already reached the sector, but still leaves sector_ zeroed.
  // The loop ends because WriteHeaderBytes advances FHeaderSize.
  void ZerosUpTo(int32_t sector) {
    sector_.fill(0);
    while (CurrentSector() < sector) Emit();
  }

  void Emit() { WriteHeaderBytes(c_, sector_.data(), sector_.size()); }

  TCompilation& c_;
  TUDFContext& u_;
  TSector sector_ = {};
};

}  // namespace

// Clears the whole context, so it must come before the other layout calls. Returns the first
// sector after the file set descriptor and its terminator.
int32_t UDFLayoutStart(TCompilation& c, int32_t vrsStart) {
  TUDFContext& u = c.FUDF;
  u = TUDFContext{};
  u.Timestamp = UDFTimestampNow();
  u.VRSStart = vrsStart;
  // Counts the root, as PlaceDirectory counts just the subdirectories it finds.
  u.DirCount = 1;
  u.FileCount = 0;
  u.NextUniqueID = kUDFFirstUniqueID;
  u.AreaSectors = 0;
  u.MainVDSLocation = kUDFMainVDSLocation;
  u.ReserveVDSLocation = kUDFReserveVDSLocation;
  u.IntegrityLocation = kUDFIntegrityLocation;
  u.AnchorLocation = kUDFAnchorLocation;
  u.PartitionStart = kUDFPartitionStart;
  u.FileSetLocation = kUDFFileSetLocation;
  return u.FileSetLocation + 2;
}

// Returns the number of sectors the area needs. A root holding one file, with identifiers that fit
// one sector, needs three: the root's entry, its identifiers and the file's entry. The counts are
// added to, not reset, so UDFLayoutStart must run before each new layout.
int32_t UDFLayoutArea(TCompilation& c, int32_t areaStart) {
  TUDFContext& u = c.FUDF;
  u.AreaStart = areaStart;
  u.AreaCursor = areaStart;
  u.CutNames.clear();
  PlaceTree(c);
  u.AreaSectors = u.AreaCursor - areaStart;
  ResetGenerator(c);
  return u.AreaSectors;
}

void UDFLayoutFinish(TCompilation& c, int32_t lastSector, int32_t fileAreaStart, bool endsOnBlockBoundary) {
  TUDFContext& u = c.FUDF;
  u.LastSector = lastSector;
  u.FileAreaStartCopy = fileAreaStart;
  u.EndsOnBlockBoundary = endsOnBlockBoundary ? 1 : 0;
  // The last sector is left out of the partition, as it holds the closing anchor. A partition
  // starting at 300 with last sector 1300 is 1000 sectors long, 300 to 1299.
  u.PartitionLength = lastSector - u.PartitionStart;
}

void WriteUDFVolumeStructures(TCompilation& c) {
  c.FUDF.VolumeIdentifier = LabelDString(std::u16string_view(c.FVolumeIDW));
  // Every recording streams the area from its start, also a second one
  // from the same layout.
  ResetGenerator(c);
  TVolumeStructureWriter(c).Write();
}

// Fills n sectors of the buffer and returns false once nothing was left to write at the start of
// the call. With five sectors left and n of 8, it writes five, zeroes three and returns true; the
// next call returns false.
bool GenerateUDFSectors(TCompilation& c, uint8_t* buffer, int32_t n) {
  TUDFContext& u = c.FUDF;
  if (u.AllDone || !u.CurrentDir) return false;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* sector = buffer + static_cast<size_t>(i) * kSectorSize;
    if (u.AllDone) {
      std::memset(sector, 0, static_cast<size_t>(n - i) * kSectorSize);
      break;
    }
    WriteNextSector(c, sector);
  }
  return true;
}

// Needs LastSector from UDFLayoutFinish; the caller must put the sector at that position, since
// the descriptor records it as its own location.
void WriteUDFClosingAnchor(const TCompilation& c, uint8_t* sector) {
  WriteAnchorVolumeDescriptorPointer(sector, c.FUDF, UDFAbsolute(c.FUDF, c.FUDF.LastSector));
}

}  // namespace engine
