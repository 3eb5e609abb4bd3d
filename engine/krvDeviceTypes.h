// Medium types and capability numbers of the device layer: what
// DetectMediaType answers and what QueryCapability accepts.
#pragma once

#include <cstdint>

namespace engine {

// Medium types, as DetectMediaType returns them.
enum TMediaType : uint8_t {
  mtUNKNOWN = 0,
  mtCDROM = 1,
  mtCDR = 2,
  mtCDRW = 3,
  mtDVDROM = 4,
  mtDVDR = 5,
  mtDVDRAM = 6,
  mtDVDRW = 7,  // never detected; handled like the two DVD-RW modes where they are named
  mtDVDRWRO = 8,
  mtDVDRWSR = 9,
  mtDVDPLUSRW = 10,
  mtDVDPLUSR = 11,
  mtDVDPLUSRDL = 12,
  mtBDROM = 13,
  mtBDR = 14,
  mtBDRRR = 15,
  mtBDRE = 16,
  mtHDDVDROM = 17,
  mtHDDVDR = 18,
  mtHDDVDRAM = 19,
  mtDDCDROM = 20,
  mtDDCDR = 21,
  mtDDCDRW = 22,
};

constexpr int kMediaTypeCount = 23;

// The medium type of a current profile (GET CONFIGURATION); 0 for the
// profiles not listed.
uint8_t MediaTypeFromProfile(uint16_t profile);

// The name of a medium type ("mtCDR" ...); null beyond the last type.
const char* MediaTypeName(uint8_t mediaType);

// Capability numbers (the flags of FCaps share the numbering).
enum TDeviceCapability : uint8_t {
  DC_READ_CDR = 1,
  DC_READ_CDRW = 2,
  DC_READ_DVDRAM = 3,
  DC_READ_DVDR = 4,
  DC_READ_DVDRW = 5,
  DC_READ_DVDPLUSR = 6,
  DC_READ_DVDPLUSRW = 7,
  DC_READ_DVDPLUSRDL = 8,
  DC_READ_HDDVDROM = 9,
  DC_READ_HDDVDR = 10,
  DC_READ_HDDVDRAM = 11,
  DC_READ_BDROM = 12,
  DC_READ_BDR = 13,
  DC_READ_BDRE = 14,
  DC_WRITE_CDR = 21,
  DC_WRITE_CDRW = 22,
  DC_WRITE_DVDRAM = 23,
  DC_WRITE_DVDR = 24,
  DC_WRITE_DVDRW = 25,
  DC_WRITE_DVDPLUSR = 26,
  DC_WRITE_DVDPLUSRW = 27,
  DC_WRITE_DVDPLUSRDL = 28,
  DC_WRITE_HDDVDR = 29,
  DC_WRITE_HDDVDRAM = 30,
  DC_WRITE_BDR = 31,
  DC_WRITE_BDRE = 32,
  DC_TEST_WRITE = 41,
  DC_UNDERRUNPROTECTION = 42,
  // Actions rather than capabilities.
  DC_TRACE_ON = 72,
  DC_TRACE_OFF = 73,
  DC_WRITE10_SHORT_LBA = 77,
};

// Flags of FCaps without a capability number: page 2Ah byte 2 bits 2 and 3
// (CD mode 2 form 1 read, DVD-ROM read).
constexpr uint8_t kCapReadMethod2 = 43;
constexpr uint8_t kCapReadDvdRom = 44;

}  // namespace engine
