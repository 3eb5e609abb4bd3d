/*
 * Answers questions about the loaded medium and the drive by sending MMC commands and reading the
 * replies they leave in the device context. Media detection comes first in the writability,
 * free-space and size queries, because the type picks the branch and the write parameters page
 * sent before track information is read. FConfig, FDiscInfo and FTrackInfo are shared buffers, so
 * a nested query replaces what an earlier one left there. The speed and buffer figures come from
 * cached fields and from the transfer history of timed reads and writes.
 */
#include "engine/krvMediaInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/krvCommonLib.h"
#include "engine/krvMMC.h"
#include "engine/krvSCSILib.h"
#include "platform/Timing.h"

namespace engine {
namespace {

constexpr uint16_t kConfigurationLength = 114;
constexpr uint8_t kAtipFormat = 4;
constexpr uint8_t kAtipLength = 30;
constexpr uint16_t kDiscInformationLength = 64;
constexpr uint32_t kUnknownTrackSize = 0xFFFFFFFF;
constexpr uint32_t kFirstVolumeDescriptor = 16;
constexpr uint32_t kVolumeDescriptorsLooked = 16;

// Guards the index into FCaps: a number outside these ranges makes QueryCapability answer 0
// without touching the array.
bool IsCapabilityNumber(uint8_t n) {
  return (n >= DC_READ_CDR && n <= DC_READ_BDRE) || (n >= DC_WRITE_CDR && n <= DC_WRITE_BDRE) ||
         n == DC_TEST_WRITE || n == DC_UNDERRUNPROTECTION;
}

// a − b, or 0 when b is larger: a count of blocks never wraps.
uint32_t BlocksLeft(uint32_t a, uint32_t b) { return a > b ? a - b : 0; }

bool ReadDiscInformation(TSCSIDevice& device) {
  return CmdReadDiscInformation(device, device.FDiscInfo, kDiscInformationLength);
}

// Disc information, then track information of the last track in the last session.
bool ReadLastTrack(TSCSIDevice& device) {
  return ReadDiscInformation(device) &&
         CmdReadTrackInformation(device, device.FDiscInfo[kDiscLastTrackInLastSession]);
}

bool IsAnyOf(uint8_t type, std::initializer_list<uint8_t> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Rounds up a rate that should often be whole, absorbing the last bits of
// error the tick-to-millisecond conversion leaves.
double CeilTolerant(double value) { return std::ceil(value * (1.0 - 1e-12)); }

// Stores the new average but returns the figure the previous call stored, so a result lags one
// call behind. Bytes per second round up to whole KB/s: 1,411,200 gives 1378 remainder 128, hence
// 1379. Larger rates stop at 65535 instead of wrapping.
uint16_t TakeActualSpeed(const TSCSIDevice& device, uint16_t& field) {
  const uint16_t previous = field;
  const uint32_t rate = AverageTransferRate(device);
  const uint32_t kilobytes = rate / 1024u + (rate % 1024u ? 1u : 0u);
  field = static_cast<uint16_t>(std::min<uint32_t>(kilobytes, std::numeric_limits<uint16_t>::max()));
  return previous;
}

}  // namespace

// Tries the most specific source first: the current profile, then the ATIP, then the erasable bit
// of the disc information. A drive that answers none of these but reports ready is taken to hold a
// CD-ROM.
uint8_t DetectMediaType(TSCSIDevice& device) {
  if (CmdGetConfiguration(device, device.FConfig, kConfigurationLength, 0)) {
    const uint16_t profile = GetBE16(device.FConfig + 6);
    // From here on bytes 6 and 7 must be read as a native 16-bit value; another GetBE16 would swap
    // them on a little-endian machine.
    std::memcpy(device.FConfig + 6, &profile, sizeof profile);  // kept in host order
    return MediaTypeFromProfile(profile);
  }
  uint8_t* atip = device.FBuffer.data();
  if (CmdReadTocPmaAtip(device, kAtipFormat, 0, true, atip, kAtipLength)) {
    if (!TestBit(atip[6], 7)) return mtCDROM;
    return TestBit(atip[6], 6) ? mtCDRW : mtCDR;
  }
  if (ReadDiscInformation(device)) return DiscIsErasable(device.FDiscInfo) ? mtCDRW : mtCDR;
  return CmdTestUnitReady(device) ? mtCDROM : mtUNKNOWN;
}

// Besides looking up a capability, three of the codes act on the device.
uint8_t QueryCapability(TSCSIDevice& device, uint8_t capability) {
  switch (capability) {
    case DC_TRACE_ON:
      return OpenFixedCommandTrace(device) ? 1 : 0;
    case DC_TRACE_OFF:
      return CloseCommandTrace(device) ? 1 : 0;
    // The 0 returned here does not signal failure; the flag has been set.
    case DC_WRITE10_SHORT_LBA:
      device.FClearWrite10HighLba = true;
      return 0;
    default:
      return IsCapabilityNumber(capability) && device.FCaps[capability] ? 1 : 0;
  }
}

// Sends no command, so the answer is as fresh as the last ReadCapabilities, which leaves the page
// zero when it fails.
bool DriveCanWrite(const TSCSIDevice& device) { return device.FCapPage[3] != 0; }

// The result of ReadCapabilities can be ignored, since a failure zeroes the speed and 0 is
// returned.
uint16_t DefaultMaxReadSpeed(TSCSIDevice& device) {
  ReadCapabilities(device);
  return device.FDefaultMaxReadSpeed;
}

uint16_t DefaultMaxWriteSpeed(TSCSIDevice& device) {
  ReadCapabilities(device);
  return device.FDefaultMaxWriteSpeed;
}

uint16_t MediumMaxWriteSpeed(TSCSIDevice& device) {
  ReadCapabilities(device);
  return device.FMaxWriteSpeed;
}

// The request is recorded before the command goes out, so it stays recorded even if the drive
// refuses it.
bool SetRequestedSpeeds(TSCSIDevice& device, uint16_t readSpeed, uint16_t writeSpeed) {
  device.FRequestedReadSpeed = readSpeed;
  device.FRequestedWriteSpeed = writeSpeed;
  return CmdSetCdSpeed(device, readSpeed, writeSpeed);
}

bool MediumIsErasable(TSCSIDevice& device) {
  const uint8_t type = DetectMediaType(device);
  // Relies on the numeric order of the media constants; a type outside this range is decided by
  // the erasable bit.
  if (type >= mtDVDRAM && type <= mtDVDPLUSRW) return true;
  return ReadDiscInformation(device) && DiscIsErasable(device.FDiscInfo);
}

bool MediumIsWritable(TSCSIDevice& device) {
  const uint8_t type = DetectMediaType(device);
  if (IsAnyOf(type, {mtDVDRAM, mtDVDRWRO, mtDVDPLUSRW, mtBDRE})) return true;
  if (ReadDiscInformation(device)) {
    const uint8_t status = DiscStatus(device.FDiscInfo);
    if (status == 0 || status == 1) return true;  // empty or incomplete
    if (status == 2) return false;                // complete
  }
  SetWriteParameters(device, device.FTestWrite, device.FBurnProof, type, false);
  // Asks for the incomplete track first, and for the track after the last one if that fails.
  // Reached when the disc status is 3 or could not be read.
  const bool answered =
      CmdReadTrackInformation(device, 0xFF) ||
      CmdReadTrackInformation(device, static_cast<uint8_t>(device.FDiscInfo[kDiscLastTrackInLastSession] + 1));
  return answered && TrackInfoValue(device, kTrackFreeBlocks) != 0;
}

uint32_t MediumFreeBlocks(TSCSIDevice& device) {
  if (!MediumIsWritable(device)) return 0;
  const uint8_t type = DetectMediaType(device);
  SetWriteParameters(device, false, false, type, false);
  if (ReadLastTrack(device)) {
    const uint32_t size = TrackInfoValue(device, kTrackSize);
    if (size == kUnknownTrackSize) return 0;
    // Overwritable media, a restricted-overwrite DVD-RW among them: what
    // lies behind the volume already recorded.
    if (IsAnyOf(type, {mtDVDRAM, mtDVDRWRO, mtDVDPLUSRW, mtBDRE})) return BlocksLeft(size, RecordedVolumeSize(device));
    // A track left open with data in it (a recording that failed) has
    // spent what it holds: its size counts that part too, so only its free
    // blocks are room, and none when the drive gives no next address.
    const uint8_t flags = device.FTrackInfo[kTrackFlags], valid = device.FTrackInfo[kTrackFlags + 1];
    // Bit 0 of the validity byte vouches for the next writable address, bit 1 for the last
    // recorded one.
    const bool blank = TestBit(flags, 6), holdsData = TestBit(valid, 1);
    if (!blank && holdsData) return TestBit(valid, 0) ? TrackInfoValue(device, kTrackFreeBlocks) : 0;
    return std::max(size, TrackInfoValue(device, kTrackFreeBlocks));
  }
  // Without disc or track information, these two types fall back on the formatted capacity:
  // 2,295,104 blocks with a 300,000-block volume leave 1,995,104.
  if (type == mtDVDRAM || type == mtDVDPLUSRW) {
    const uint32_t capacity = CmdReadFormatCapacities(device);
    return BlocksLeft(capacity, RecordedVolumeSize(device));
  }
  return 0;
}

uint32_t MediumTotalBlocks(TSCSIDevice& device) {
  const uint8_t type = DetectMediaType(device);
  SetWriteParameters(device, false, false, type, false);
  if (!ReadLastTrack(device)) return CmdReadFormatCapacities(device);
  const uint32_t size = TrackInfoValue(device, kTrackSize);
  const bool fixedPacket = TestBit(device.FTrackInfo[kTrackFlags], 4);
  if (!fixedPacket) {
    // The end of the last track is the total: start 10,000 and size 350,000 give 360,000. The
    // 64-bit sum keeps an all-ones size from wrapping to a small number.
    const uint64_t end = uint64_t{size} + TrackInfoValue(device, kTrackStartAddress);
    return static_cast<uint32_t>(std::min<uint64_t>(end, std::numeric_limits<uint32_t>::max()));
  }
  return size == kUnknownTrackSize ? 0 : CmdReadFormatCapacities(device);
}

// Reads go through the timed CmdRead10, so calling this also adds samples to the transfer history.
uint32_t RecordedVolumeSize(TSCSIDevice& device) {
  const uint8_t type = DetectMediaType(device);
  SetWriteParameters(device, device.FTestWrite, device.FBurnProof, type, false);
  // One pass over the descriptor area: the first supplementary descriptor
  // wins, else the first primary one.
  alignas(4) uint8_t block[kMmcBlockSize];
  bool havePrimary = false;
  uint32_t primarySize = 0;
  for (uint32_t i = 0; i < kVolumeDescriptorsLooked; ++i) {
    // Clears the previous sector, so stale bytes cannot pass for a descriptor.
    std::memset(block, 0xFF, sizeof block);
    // An unreadable sector is skipped and does not end the search.
    if (!CmdRead10(device, kFirstVolumeDescriptor + i, 1, block)) continue;
    if (std::memcmp(block + 1, "CD001", 5) != 0) continue;
    if (block[0] == 2) return GetLE32(block + 80);
    if (block[0] == 1 && !havePrimary) {
      havePrimary = true;
      primarySize = GetLE32(block + 80);
    }
  }
  return primarySize;
}

uint32_t DriveBufferSize(const TSCSIDevice& device) { return device.FBufferLength; }

uint32_t DriveBufferUsed(const TSCSIDevice& device) { return device.FBufferLength - device.FBufferBlank; }

// Divides total bytes by total time, so long transfers weigh more than short ones: 65,536 bytes in
// 20 ms give 3,276,800 bytes per second. An empty history gives 0.
uint32_t AverageTransferRate(const TSCSIDevice& device) {
  int64_t ticks = 0, bytes = 0;
  for (int i = 0; i < kTransferSamples; ++i) {
    ticks += device.FSampleTicks[i];
    bytes += device.FSampleBytes[i];
  }
  const double milliseconds = static_cast<double>(ticks) * device.FMsPerTick;
  if (milliseconds <= 0 || bytes <= 0) return 0;
  const double rate = CeilTolerant(static_cast<double>(bytes) * 1000.0 / milliseconds);
  // The limit is applied before the cast, because converting an out-of-range double to an integer
  // is undefined.
  return static_cast<uint32_t>(std::min(rate, double{std::numeric_limits<uint32_t>::max()}));
}

uint16_t ActualWriteSpeed(TSCSIDevice& device) { return TakeActualSpeed(device, device.FActualWriteSpeed); }

uint16_t ActualReadSpeed(TSCSIDevice& device) { return TakeActualSpeed(device, device.FActualReadSpeed); }

uint8_t CountClosedSessions(TSCSIDevice& device) {
  if (!CmdReadDiscInformation(device, device.FDiscInfo, kDiscInformationLength)) {
    return DetectMediaType(device) == mtDVDRAM ? 1 : 0;
  }
  // A reference, so the decrement also changes FDiscInfo. Each call rereads the buffer first, so
  // it is not applied twice. A blank disc reporting one empty session yields 0.
  uint8_t& sessions = device.FDiscInfo[kDiscSessions];
  if (LastSessionState(device.FDiscInfo) == 0 && sessions > 0) --sessions;  // the empty session
  return sessions;
}

}  // namespace engine
