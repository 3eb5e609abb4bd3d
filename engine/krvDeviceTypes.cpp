/*
 * Maps a drive's profile number to a medium type and a medium type to its name, each from a
 * constant table. The first table is searched and the second indexed, so only the second depends
 * on its order.
 */
#include "engine/krvDeviceTypes.h"

namespace engine {
namespace {

struct ProfileType {
  uint16_t Profile;
  uint8_t Type;
};

constexpr ProfileType kProfileTypes[] = {
    {0x0008, mtCDROM},    {0x0009, mtCDR},       {0x000A, mtCDRW},       {0x0010, mtDVDROM},
    {0x0011, mtDVDR},     {0x0012, mtDVDRAM},    {0x0013, mtDVDRWRO},    {0x0014, mtDVDRWSR},
    {0x001A, mtDVDPLUSRW}, {0x001B, mtDVDPLUSR}, {0x002B, mtDVDPLUSRDL}, {0x0040, mtBDROM},
    {0x0041, mtBDR},      {0x0042, mtBDRRR},     {0x0043, mtBDRE},       {0x0050, mtHDDVDROM},
    {0x0051, mtHDDVDR},   {0x0052, mtHDDVDRAM},  {0x0020, mtDDCDROM},    {0x0021, mtDDCDR},
    {0x0022, mtDDCDRW},
};

// Each name must sit at the index equal to its TMediaType value; a type added in the middle shifts
// all that follow.
constexpr const char* kMediaTypeNames[kMediaTypeCount] = {
    "mtUNKNOWN",    "mtCDROM",  "mtCDR",   "mtCDRW",     "mtDVDROM",   "mtDVDR",
    "mtDVDRAM",     "mtDVDRW",  "mtDVDRWRO", "mtDVDRWSR", "mtDVDPLUSRW", "mtDVDPLUSR",
    "mtDVDPLUSRDL", "mtBDROM",  "mtBDR",   "mtBDRRR",    "mtBDRE",     "mtHDDVDROM",
    "mtHDDVDR",     "mtHDDVDRAM", "mtDDCDROM", "mtDDCDR", "mtDDCDRW",
};

}  // namespace

uint8_t MediaTypeFromProfile(uint16_t profile) {
  for (const ProfileType& p : kProfileTypes) {
    if (p.Profile == profile) return p.Type;
  }
  return mtUNKNOWN;
}

// Check for null before making a std::string of the result.
const char* MediaTypeName(uint8_t mediaType) {
  return mediaType < kMediaTypeCount ? kMediaTypeNames[mediaType] : nullptr;
}

}  // namespace engine
