// The disc image layout and header: every volume structure, directory and
// file gets its sector (PrepareImage), then the header -- system area,
// volume descriptors, path tables, directory extents, boot catalog and
// padding -- is built (BuildImageHeader) in memory, or by the image stream
// as it sends it.
//
// Areas of the image, in order: system area (0-15), volume descriptors
// (primary, El Torito boot record, enhanced, Joliet, terminator), UDF volume
// structures, ISO 9660 path tables L and M, Joliet path tables L and M,
// ISO 9660 directory extents, Rock Ridge continuation areas (with
// FRockRidge), Joliet directory extents, boot catalog,
// padding up to sector 150, boot image, UDF area, file data, tail padding to
// a multiple of 32 sectors, UDF closing anchor. All layout addresses are
// image-relative; the header adds FStartAddress to every ISO 9660, Joliet
// and El Torito address it records.
//
// Rock Ridge: with FRockRidge set, the ISO 9660 records carry the entries
// of engine/krvRockRidge.h; the attributes are gathered from the source
// files when the layout runs.
//
// UDF bridge: with FUDFBridge set, the layout and the header build call the
// UDF layout (engine/krvUDFBridge.h) at fixed points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/krvTreeTypes.h"

namespace engine {

constexpr int32_t kSystemAreaSectors = 16;
constexpr int32_t kHeaderEndSector = 150;   // the header is padded up to here
constexpr int32_t kImageRoundingSectors = 32;

// One directory record holds a 32-bit data length. A file larger than that
// is recorded as several extents of at most this many bytes each (a whole
// number of sectors), contiguous, every record but the last flagged as
// continued.
constexpr uint64_t kMaxExtentBytes = 0xFFFFF800;  // 4 GiB - 2048
constexpr int32_t kMaxExtentSectors = static_cast<int32_t>(kMaxExtentBytes / kSectorSize);

// Joliet names are cut to at most this many characters. A record could
// hold 110, but common readers cut every Joliet name at 103 characters,
// which would lose the extension and could make two names one.
constexpr size_t kMaxJolietNameLength = 103;
// The most bytes an ISO 9660:1999 identifier may take in a directory record
// (33 + 221 = 254, no pad byte for an odd length).
constexpr size_t kMaxISO1999NameBytes = 221;

// The most sectors an image may have: the engine counts sectors in 32 bits
// (signed), and the length is rounded up to a multiple of 32.
constexpr int64_t kMaxImageSectors = 0x7FFFFFE0;

// Lays the image out: the path-table order and record order, every area's
// sectors, every directory's extents and every file's data extent. Returns
// FFileAreaStart + FFileSectors (plus 1 for the UDF closing anchor), the
// length before rounding; FSectorsToWrite holds the rounded length.
// Refuses (0, not prepared) an image of more than kMaxImageSectors (error
// 8) and, with the UDF bridge, a file that needs more extents than one UDF
// file entry describes (error 9, the file's path in FFailedFileName).
int32_t PrepareImage(TCompilation& c);

// Builds areas 1 to 9 of the image (system area to header padding) into
// c.FHeader; c.FHeaderSize is then the header's length in bytes, a whole
// number of sectors, and the boot image follows it at FBootImageSector.
// Refuses (false, nothing changed) unless the layout is valid (FPrepared).
// Run it after FStartAddress and FVolumeOffset are set. With a header sink
// on the calling thread (krvImageHeader.h) the bytes go there instead.
bool BuildImageHeader(TCompilation& c);

// Readies the image stream to build the header as it sends it (the buffer
// emptied): false, as BuildImageHeader, unless the layout is valid.
bool PrepareHeaderStream(TCompilation& c);

// After the layout: the recorded address of the BIOS boot image, a file of
// the compilation where it is one, else its copy behind the header.
uint32_t BIOSBootAddress(const TCompilation& c);

// Directory records one entry takes: 1, or one per extent for a file of
// more than 4 GiB - 1 bytes.
int32_t RecordCountOf(const TFileEntry& entry);

// An entry's name in the Joliet hierarchy of the last layout: its long name
// unless the layout had to change it.
std::u16string_view JolietNameOf(const TCompilation& c, const TFileEntry& e);

// An entry's identifier in the ISO 9660 hierarchy of the last layout: its
// upper-cased short name (with ISO 9660:1999 its long name, cut to fit)
// unless the layout had to change it.
std::string ISONameOf(const TCompilation& c, const TFileEntry& e);

}  // namespace engine
