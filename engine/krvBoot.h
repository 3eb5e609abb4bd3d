// Boot discs: the El Torito catalog (a BIOS entry of a fixed-size image or
// of a boot loader of any size, and an EFI image in a section of its own),
// the boot information table boot loaders read from their own first
// sectors, and the partition tables of a hybrid image (an MBR, and with an
// EFI image a GPT), so that the same image written to a USB stick boots too.
//
// Addresses in the catalog and the boot information table are recorded
// ones (FStartAddress added); those of the partition tables count from the
// image's start, in 512-byte sectors, as a disk sees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/krvTreeTypes.h"

namespace engine {

constexpr size_t kMBRCodeBytes = 432;      // boot code before the MBR's boot-file address
constexpr size_t kBootInfoTableEnd = 64;   // the table takes bytes 8-63; the checksum starts here
constexpr uint8_t kPlatformBIOS = 0x00;
constexpr uint8_t kPlatformEFI = 0xEF;

bool IsFloppyImageSize(uint64_t size);

// A BIOS image outside the compilation (copied behind the header).
inline bool HasOutsideBIOSImage(const TCompilation& c) { return c.FBootImage[0] != 0; }
inline bool HasBIOSBoot(const TCompilation& c) { return HasOutsideBIOSImage(c) || !c.FBoot.DiscPath.empty(); }
inline bool HasEfiImage(const TCompilation& c) { return !c.FBoot.EfiImage.empty(); }
inline bool HasBootCatalog(const TCompilation& c) { return HasBIOSBoot(c) || HasEfiImage(c); }
// Partition tables only make sense for an image that starts at sector 0.
inline bool HasHybridTables(const TCompilation& c) { return c.FBoot.Hybrid != 0 && HasBootCatalog(c); }
inline bool HasGPT(const TCompilation& c) { return HasHybridTables(c) && HasEfiImage(c); }

// Finds the file a boot disc path names (FBoot.DiscEntry); false with
// ecBootFileMissing when the compilation holds no such file.
bool ResolveBootFile(TCompilation& c);
// Where the catalog is a file of the disc (FBoot.CatalogPath), the entry
// the layout points at its sector (FBoot.CatalogEntry): made in the folder
// the path names, taking the place of a file of that name. False with
// ecBootCatalogPlace when there is no such folder, a folder has that name,
// or other entries store their content through the file there.
bool PlaceBootCatalogFile(TCompilation& c);
// Bytes of the BIOS image: the outside file's or the disc file's.
uint64_t BIOSBootSize(const TCompilation& c);

// The image's length with what partition tables need: whole MiB, and room
// for the backup GPT behind the volume.
int32_t HybridLength(const TCompilation& c, int32_t volumeSectors);

// The catalog sector. biosAddress and efiAddress are recorded addresses
// of the images the entries point at.
void PutBootCatalog(const TCompilation& c, uint8_t* sector, uint32_t biosAddress, uint32_t efiAddress);

// The sum the boot information table records: the 32-bit little-endian
// words of the image from byte 64 on (a short last word zero-padded).
class TBootInfoSum {
 public:
  void Add(const uint8_t* data, size_t count);
  uint32_t Sum() const { return sum_; }

 private:
  uint64_t position_ = 0;
  uint32_t sum_ = 0;
};

// Writes the table into the first 64 bytes of the image's copy: the
// primary volume descriptor's address, the image's address and length,
// and the checksum.
void PutBootInfoTable(uint8_t* image, uint32_t descriptorAddress, uint32_t imageAddress, uint32_t length,
                      uint32_t checksum);

// The system area (16 sectors) of a hybrid image: the MBR with its boot
// code pointed at the BIOS image (image-relative sector biosSector) and
// its partitions, and with an EFI image the primary GPT.
void PutSystemArea(const TCompilation& c, uint8_t* area, int32_t biosSector);
// The backup GPT at the end of the image: writes the last kGPTTailBytes
// of it into end.
constexpr size_t kGPTTailBytes = 33 * 512;
void PutBackupGPT(const TCompilation& c, uint8_t* end);

// What makes the boot set-up of a laid-out compilation unable to work, in
// words: an image of a size its emulation cannot have (it changed since it
// was taken), a boot information table asked for on an image too small to
// hold it, a hybrid image without the MBR code its BIOS image needs, an EFI
// image that is not a FAT file system.
std::vector<std::string> BootSetUpProblems(const TCompilation& c);

// CRC-32 (IEEE 802.3, reflected) as GPT records it.
uint32_t Crc32(const uint8_t* data, size_t count);

}  // namespace engine
