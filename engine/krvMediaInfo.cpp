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
constexpr uint16_t kFeatureProbeLength = 112;
constexpr uint8_t kAtipFormat = 4;
constexpr uint8_t kAtipLength = 30;
constexpr uint16_t kDiscInformationLength = 64;
constexpr uint8_t kCapabilitiesPage = 0x2A;
constexpr uint16_t kCapabilitiesLength = 128;
constexpr size_t kCapPageBytes = sizeof(TSCSIDevice::FCapPage);
constexpr uint32_t kUnknownTrackSize = 0xFFFFFFFF;
constexpr uint32_t kFirstVolumeDescriptor = 16;
constexpr uint32_t kVolumeDescriptorsLooked = 16;

// Page 2Ah words kept in host order in FCapPage.
constexpr size_t kMaxReadSpeedAt = 8;
constexpr size_t kBufferSizeAt = 12;
constexpr size_t kCurReadSpeedAt = 14;
constexpr size_t kMaxWriteSpeedAt = 18;
constexpr size_t kCurWriteSpeedAt = 20;

bool HasBit(uint8_t byte, unsigned bit) { return ((byte >> bit) & 1u) != 0; }

// Copies the capabilities page of a MODE SENSE answer: after the header or
// after an 8-byte block descriptor; nothing when neither holds it.
void CopyCapabilitiesPage(TSCSIDevice& device, const uint8_t* answer) {
  for (size_t offset : {size_t{8}, size_t{16}}) {
    if ((answer[offset] & 0x3F) == kCapabilitiesPage) {
      std::memcpy(device.FCapPage, answer + offset, kCapPageBytes);
      return;
    }
  }
}

uint16_t CapPageWord(const TSCSIDevice& device, size_t at) { return GetBE16(device.FCapPage + at); }

void StoreCapPageWordInHostOrder(TSCSIDevice& device, size_t at) {
  const uint16_t value = GetBE16(device.FCapPage + at);
  std::memcpy(device.FCapPage + at, &value, sizeof value);
}

void ZeroSpeeds(TSCSIDevice& device) {
  device.FDefaultMaxReadSpeed = device.FDefaultMaxWriteSpeed = 0;
  device.FMaxReadSpeed = device.FCurReadSpeed = 0;
  device.FMaxWriteSpeed = device.FCurWriteSpeed = 0;
}

void SetCaps(TSCSIDevice& device, std::initializer_list<uint8_t> numbers) {
  for (uint8_t n : numbers) device.FCaps[n] = true;
}

// Flags of page 2Ah bytes 2 (read), 3 (write) and 4.
void SetPageFlags(TSCSIDevice& device) {
  const uint8_t read = device.FCapPage[2], write = device.FCapPage[3];
  auto& caps = device.FCaps;
  caps[DC_READ_CDR] = HasBit(read, 0);
  caps[DC_READ_CDRW] = HasBit(read, 1);
  caps[kCapReadMethod2] = HasBit(read, 2);
  caps[kCapReadDvdRom] = HasBit(read, 3);
  caps[DC_READ_DVDR] = HasBit(read, 4);
  caps[DC_READ_DVDRAM] = HasBit(read, 5);
  caps[DC_WRITE_CDR] = HasBit(write, 0);
  caps[DC_WRITE_CDRW] = HasBit(write, 1);
  caps[DC_TEST_WRITE] = HasBit(write, 2);
  caps[DC_WRITE_DVDR] = HasBit(write, 4);
  caps[DC_WRITE_DVDRAM] = HasBit(write, 5);
  caps[DC_UNDERRUNPROTECTION] = HasBit(device.FCapPage[4], 7);
}

// GET CONFIGURATION for one feature. It counts when the drive answered and
// either has no medium (current profile 0) or returned that feature; the
// DVD+R DL feature needs the returned code. byte12 is the first
// feature-dependent byte as the buffer holds it afterwards.
bool ProbeFeature(TSCSIDevice& device, uint16_t feature, uint8_t& byte12) {
  const bool answered = CmdGetConfiguration(device, device.FConfig, kFeatureProbeLength, feature);
  const uint16_t profile = GetBE16(device.FConfig + 6);
  const uint16_t returned = GetBE16(device.FConfig + 8);
  byte12 = device.FConfig[12];
  if (!answered) return false;
  if (feature == 0x003B) return returned == feature;
  return profile == 0 || returned == feature;
}

void ProbeFeatures(TSCSIDevice& device) {
  uint8_t b = 0;
  if (ProbeFeature(device, 0x002A, b)) {  // DVD+RW
    SetCaps(device, {DC_READ_DVDPLUSR, DC_READ_DVDPLUSRW});
    if (HasBit(b, 0)) SetCaps(device, {DC_WRITE_DVDPLUSR, DC_WRITE_DVDPLUSRW});
  }
  if (ProbeFeature(device, 0x003B, b)) {  // DVD+R dual layer
    SetCaps(device, {DC_READ_DVDPLUSRDL});
    if (HasBit(b, 0)) SetCaps(device, {DC_WRITE_DVDPLUSRDL});
  }
  if (ProbeFeature(device, 0x002F, b) && HasBit(b, 1)) {  // DVD-R/-RW write, with DVD-RW
    SetCaps(device, {DC_READ_DVDRW, DC_WRITE_DVDRW});
  }
  if (ProbeFeature(device, 0x0040, b)) SetCaps(device, {DC_READ_BDROM, DC_READ_BDR, DC_READ_BDRE});
  if (ProbeFeature(device, 0x0041, b)) SetCaps(device, {DC_WRITE_BDR, DC_WRITE_BDRE});
  if (ProbeFeature(device, 0x0050, b)) SetCaps(device, {DC_READ_HDDVDROM, DC_READ_HDDVDR, DC_READ_HDDVDRAM});
  if (ProbeFeature(device, 0x0051, b)) SetCaps(device, {DC_WRITE_HDDVDR, DC_WRITE_HDDVDRAM});
}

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

uint16_t TakeActualSpeed(const TSCSIDevice& device, uint16_t& field) {
  const uint16_t previous = field;
  const uint32_t rate = AverageTransferRate(device);
  const uint32_t kilobytes = rate / 1024u + (rate % 1024u ? 1u : 0u);
  field = static_cast<uint16_t>(std::min<uint32_t>(kilobytes, std::numeric_limits<uint16_t>::max()));
  return previous;
}

}  // namespace

uint8_t DetectMediaType(TSCSIDevice& device) {
  if (CmdGetConfiguration(device, device.FConfig, kConfigurationLength, 0)) {
    const uint16_t profile = GetBE16(device.FConfig + 6);
    std::memcpy(device.FConfig + 6, &profile, sizeof profile);  // kept in host order
    return MediaTypeFromProfile(profile);
  }
  uint8_t* atip = device.FBuffer.data();
  if (CmdReadTocPmaAtip(device, kAtipFormat, 0, true, atip, kAtipLength)) {
    if (!HasBit(atip[6], 7)) return mtCDROM;
    return HasBit(atip[6], 6) ? mtCDRW : mtCDR;
  }
  if (ReadDiscInformation(device)) return DiscIsErasable(device.FDiscInfo) ? mtCDRW : mtCDR;
  return CmdTestUnitReady(device) ? mtCDROM : mtUNKNOWN;
}

bool ReadCapabilities(TSCSIDevice& device) {
  std::memset(device.FCapPage, 0, kCapPageBytes);
  device.FCaps.fill(false);
  // A work buffer of its own: capabilities are read in the middle of timed
  // transfers, whose data may be in FBuffer.
  alignas(4) uint8_t answer[kCapabilitiesLength] = {};
  if (!CmdModeSense10(device, answer, kCapabilitiesLength, true, kCapabilitiesPage)) {
    ZeroSpeeds(device);
    return false;
  }
  CopyCapabilitiesPage(device, answer);
  device.FDefaultMaxReadSpeed = CapPageWord(device, kMaxReadSpeedAt);
  device.FDefaultMaxWriteSpeed = CapPageWord(device, kMaxWriteSpeedAt);

  CmdModeSense10(device, answer, kCapabilitiesLength, false, kCapabilitiesPage);
  CopyCapabilitiesPage(device, answer);
  device.FMaxReadSpeed = CapPageWord(device, kMaxReadSpeedAt);
  device.FCurReadSpeed = CapPageWord(device, kCurReadSpeedAt);
  device.FMaxWriteSpeed = CapPageWord(device, kMaxWriteSpeedAt);
  device.FCurWriteSpeed = CapPageWord(device, kCurWriteSpeedAt);
  for (size_t at : {kMaxWriteSpeedAt, kCurWriteSpeedAt, kMaxReadSpeedAt, kCurReadSpeedAt, kBufferSizeAt}) {
    StoreCapPageWordInHostOrder(device, at);
  }

  SetPageFlags(device);
  if (ProbeVendorPage30(device)) device.FCaps[DC_UNDERRUNPROTECTION] = true;
  ProbeFeatures(device);
  return true;
}

uint8_t QueryCapability(TSCSIDevice& device, uint8_t capability) {
  switch (capability) {
    case DC_TRACE_ON:
      return OpenFixedCommandTrace(device) ? 1 : 0;
    case DC_TRACE_OFF:
      return CloseCommandTrace(device) ? 1 : 0;
    case DC_WRITE10_SHORT_LBA:
      device.FClearWrite10HighLba = true;
      return 0;
    default:
      return IsCapabilityNumber(capability) && device.FCaps[capability] ? 1 : 0;
  }
}

bool DriveCanWrite(const TSCSIDevice& device) { return device.FCapPage[3] != 0; }

uint16_t DefaultMaxReadSpeed(TSCSIDevice& device) {
  ReadCapabilities(device);
  return device.FDefaultMaxReadSpeed;
}

uint16_t DefaultMaxWriteSpeed(TSCSIDevice& device) {
  ReadCapabilities(device);
  return device.FDefaultMaxWriteSpeed;
}

uint16_t CurrentReadSpeed(TSCSIDevice& device) {
  ReadCapabilities(device);
  return device.FCurReadSpeed;
}

uint16_t CurrentWriteSpeed(TSCSIDevice& device) {
  ReadCapabilities(device);
  return device.FCurWriteSpeed;
}

uint16_t MediumMaxWriteSpeed(TSCSIDevice& device) {
  ReadCapabilities(device);
  return device.FMaxWriteSpeed;
}

bool SetRequestedSpeeds(TSCSIDevice& device, uint16_t readSpeed, uint16_t writeSpeed) {
  device.FRequestedReadSpeed = readSpeed;
  device.FRequestedWriteSpeed = writeSpeed;
  return CmdSetCdSpeed(device, readSpeed, writeSpeed);
}

bool MediumIsErasable(TSCSIDevice& device) {
  const uint8_t type = DetectMediaType(device);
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
    return std::max(size, TrackInfoValue(device, kTrackFreeBlocks));
  }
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
  const bool fixedPacket = HasBit(device.FTrackInfo[kTrackFlags], 4);
  if (!fixedPacket) {
    const uint64_t end = uint64_t{size} + TrackInfoValue(device, kTrackStartAddress);
    return static_cast<uint32_t>(std::min<uint64_t>(end, std::numeric_limits<uint32_t>::max()));
  }
  return size == kUnknownTrackSize ? 0 : CmdReadFormatCapacities(device);
}

uint32_t RecordedVolumeSize(TSCSIDevice& device) {
  const uint8_t type = DetectMediaType(device);
  SetWriteParameters(device, device.FTestWrite, device.FBurnProof, type, false);
  // One pass over the descriptor area: the first supplementary descriptor
  // wins, else the first primary one.
  alignas(4) uint8_t block[kMmcBlockSize];
  bool havePrimary = false;
  uint32_t primarySize = 0;
  for (uint32_t i = 0; i < kVolumeDescriptorsLooked; ++i) {
    std::memset(block, 0xFF, sizeof block);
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

void ResetTransferHistory(TSCSIDevice& device) {
  for (int i = 0; i < kTransferSamples; ++i) {
    device.FSampleTicks[i] = 0;
    device.FSampleBytes[i] = 0;
  }
  device.FSampleIndex = 0;
  device.FMsPerTick = 1000.0 / static_cast<double>(platform::kPerformanceFrequency);
}

void AddTransferSample(TSCSIDevice& device, int64_t bytes, int64_t ticks) {
  int32_t index = device.FSampleIndex;
  if (index < 0 || index >= kTransferSamples) index = 0;
  device.FSampleTicks[index] = ticks;
  device.FSampleBytes[index] = bytes;
  device.FSampleIndex = index + 1;
}

uint32_t AverageTransferRate(const TSCSIDevice& device) {
  int64_t ticks = 0, bytes = 0;
  for (int i = 0; i < kTransferSamples; ++i) {
    ticks += device.FSampleTicks[i];
    bytes += device.FSampleBytes[i];
  }
  const double milliseconds = static_cast<double>(ticks) * device.FMsPerTick;
  if (milliseconds <= 0 || bytes <= 0) return 0;
  const double rate = CeilTolerant(static_cast<double>(bytes) * 1000.0 / milliseconds);
  return static_cast<uint32_t>(std::min(rate, double{std::numeric_limits<uint32_t>::max()}));
}

uint16_t ActualWriteSpeed(TSCSIDevice& device) { return TakeActualSpeed(device, device.FActualWriteSpeed); }

uint16_t ActualReadSpeed(TSCSIDevice& device) { return TakeActualSpeed(device, device.FActualReadSpeed); }

}  // namespace engine
