// What the UDF layout and generator share: recorded addresses, the names
// the identifiers record, and the data an entry's file entry points at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/krvTreeTypes.h"
#include "engine/krvUDFTypes.h"

namespace engine {

// A sector outside the partition as recorded: UDFBase + sector.
uint32_t UDFAbsolute(const TUDFContext& u, int32_t sector);
// A sector inside the partition as a logical block: UDFBase + sector - 257.
uint32_t UDFBlock(const TUDFContext& u, int32_t sector);

// The name an entry's identifier records: its cut form when it has one,
// else its own name (UDFName of a file, LongName of a subdirectory).
std::u16string_view RecordedName(const TUDFContext& u, const TFileEntry& entry);

// Gives every entry of a directory whose name an identifier cannot hold a
// form cut to 127 characters, keeping its extension, that no other entry of
// the directory has (letter case ignored).
void AssignCutNames(TUDFContext& u, const TDirNode& dir);

// Bytes of an entry's file identifier descriptor.
size_t IdentifierDescriptorLength(const TUDFContext& u, const TFileEntry& entry);

// The logical block of a file's data: its own extent, or the extent of the
// entry whose data it shares.
uint32_t DataBlockOf(const TCompilation& c, const TFileEntry& entry);

}  // namespace engine
