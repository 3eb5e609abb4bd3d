// The media the virtual drive takes: MMC profile numbers, their names on
// the command line, and what each medium is like (capacity, speeds, how it
// is written, which formats it offers).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

// MMC profile numbers of the media the virtual drive takes.
enum MmcProfile : uint16_t {
  kProfileNone = 0x0000,
  kProfileCdRom = 0x0008,
  kProfileCdR = 0x0009,
  kProfileCdRw = 0x000A,
  kProfileDvdRom = 0x0010,
  kProfileDvdR = 0x0011,
  kProfileDvdRam = 0x0012,
  kProfileDvdRwRestricted = 0x0013,
  kProfileDvdRwSequential = 0x0014,
  kProfileDvdPlusRw = 0x001A,
  kProfileDvdPlusR = 0x001B,
  kProfileDvdPlusRDl = 0x002B,
  kProfileBdRom = 0x0040,
  kProfileBdR = 0x0041,
  kProfileBdRe = 0x0043,
};

// Command-line names: none cdrom cdr cdrw dvdrom dvd-r dvd-rw dvd-rw-seq
// dvd+r dvd+rw dvd+r-dl dvd-ram bdrom bd-r bd-re.
std::optional<uint16_t> ProfileFromName(std::string_view name);
const char* ProfileName(uint16_t profile);
// Every profile the virtual drive takes, the empty tray first.
const std::vector<uint16_t>& VirtualProfiles();

namespace vd {

constexpr uint32_t kBlockSize = 2048;

enum class Family : uint8_t { Cd, Dvd, Bd };
// How a medium is written: not at all, at a next writable address, in
// fixed packets anywhere (DVD-RW restricted overwrite), or anywhere.
enum class Kind : uint8_t { None, Rom, Sequential, RestrictedOverwrite, Random };

struct FormatOffer {
  uint8_t Type;        // format type (upper six bits of the descriptor byte)
  uint32_t Blocks;
  uint32_t Parameter;  // 3-byte type-dependent parameter
};

struct ProfileInfo {
  uint16_t Profile;
  const char* Name;
  Family MediumFamily;
  Kind MediumKind;
  uint32_t Capacity;      // blocks of a blank (or formatted) medium
  bool Erasable;          // the disc information's erasable bit
  bool Blankable;         // BLANK works
  bool TestWrite;         // simulation is possible
  uint16_t ReadSpeed;     // kB/s
  std::vector<uint16_t> WriteSpeeds;  // kB/s, fastest first
  std::vector<FormatOffer> Formats;
};

const std::vector<ProfileInfo>& Profiles();
// The entry of a profile; the empty tray's for one the drive does not know.
const ProfileInfo& InfoOf(uint16_t profile);
// Profiles in the order the drive lists them in its profile list.
const std::vector<uint16_t>& ProfileListOrder();

// The data rate of "1x" for a medium family, as the pace counts it: CD
// 150 KiB/s (mode 1 user data), DVD 1385 kB/s, BD 4495 kB/s.
uint32_t OneXBytesPerSecond(Family family);

}  // namespace vd
}  // namespace platform
