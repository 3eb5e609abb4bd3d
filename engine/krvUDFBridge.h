// The UDF 1.50 bridge: a UDF file system beside ISO 9660 that describes the
// same directories and files and points at the same file data, in one
// read-only type 1 partition from sector 257 up to the sector before the
// closing anchor.
//
// Its parts in the image: the volume structures in the header (recognition
// sequence, main and reserve volume descriptor sequences at 32 and 48,
// integrity sequence at 64, anchor at 256, file set descriptor at 257); the
// UDF area after the boot image (a file entry for every directory and file,
// and the identifier area of every directory), generated while the image
// streams; and the closing anchor in the image's last sector.
//
// The area is laid out depth first from the root: a directory's file entry,
// its identifier area, then in record order a file entry for each file and
// the whole of each subdirectory where it stands.
#pragma once

#include <cstdint>

#include "engine/krvTreeTypes.h"

namespace engine {

// Layout pass hooks. UDFLayoutStart resets the whole UDF context (the
// generator included), takes the clock for the timestamps and places the
// recognition sequence at vrsStart; it returns the first sector after the
// file set descriptor and its terminating descriptor (259).
int32_t UDFLayoutStart(TCompilation& c, int32_t vrsStart);
// Lays out the UDF area from areaStart and sets the generator up at the
// root; returns the area's length in sectors.
int32_t UDFLayoutArea(TCompilation& c, int32_t areaStart);
// lastSector is the closing anchor's sector (FSectorsToWrite - 1); the
// partition ends before it.
void UDFLayoutFinish(TCompilation& c, int32_t lastSector, int32_t fileAreaStart, bool endsOnBlockBoundary);

// Header build: writes, through WriteHeaderBytes, every sector from the one
// after the volume descriptor set terminator (VRSStart) up to and including
// the file set descriptor's terminating descriptor (258). Takes the label
// from FVolumeIDW.
void WriteUDFVolumeStructures(TCompilation& c);

// Writes the next n sectors of the UDF area into buffer (n × 2048 bytes),
// continuing where the previous call stopped; a descriptor that runs past
// the buffer's end is completed at the start of the next call. Returns
// false, writing nothing, once the whole area has been produced. Sectors
// asked for beyond the area's end are zeros.
bool GenerateUDFSectors(TCompilation& c, uint8_t* buffer, int32_t n);

// The closing anchor: one 2048-byte sector for the image's last sector.
void WriteUDFClosingAnchor(const TCompilation& c, uint8_t* sector);

}  // namespace engine
