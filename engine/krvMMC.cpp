/*
 * Builds the SCSI/MMC packet commands for an optical drive, runs them through ExecuteCommand and
 * decodes the big-endian answers into TSCSIDevice. The Cmd functions fill one request and send it;
 * the composite operations below them chain several, such as reading, editing and returning the
 * write parameters page. The device record is the shared state: capabilities, speeds, track data,
 * transfer rates, sense bytes and the work buffer FBuffer, which several functions here overwrite.
 * Reads and writes are timed, and the first one may itself query the capabilities.
 * WaitWhileNotReady polls the drive and judges by the sense bytes, while TFailedAnswer carries an
 * error past later commands.
 */
#include "engine/krvMMC.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/krvCommonLib.h"
#include "engine/krvDeviceTypes.h"
#include "engine/krvSCSILib.h"
#include "platform/Timing.h"

namespace engine {
namespace {

constexpr uint32_t kInquiryLength = 64;
// Has to fit in one byte, because CmdReadFormatCapacities puts the length in a single CDB byte.
constexpr uint16_t kFormatCapacitiesLength = 124;
constexpr uint8_t kTrackInformationLength = 38;
constexpr uint32_t kBufferCapacityLength = 32;
// SetWriteParameters reads this many bytes into the device's FBuffer, so that buffer must be at
// least as large.
constexpr uint16_t kModeSenseWriteParametersLength = 512;
constexpr uint8_t kWriteParametersPage = 0x05;
constexpr uint16_t kStreamingDescriptorLength = 28;
constexpr uint16_t kDvdTimestampLength = 22;
constexpr uint8_t kDvdTimestampFormat = 0x0F;
constexpr uint16_t kDiscInformationLength = 64;
constexpr uint16_t kAudioPauseLength = 150;

// A zeroed request for one command without data.
TCommandRequest NewRequest(uint8_t cdbLength, uint8_t opcode) {
  TCommandRequest r;
  r.Flags = kFlagEventNotify;
  r.CdbLength = cdbLength;
  r.Cdb[0] = opcode;
  return r;
}

// Replaces the flags rather than adding to them, so a request carries data in one direction. The
// buffer must stay valid until the command has run, and the length should match the allocation
// length the caller writes into the CDB.
void SetDataIn(TCommandRequest& r, uint8_t* buffer, uint32_t length) {
  r.Flags = kFlagEventNotify | kFlagDataIn;
  r.Buffer = buffer;
  r.DataLength = length;
}

// The request record carries one buffer pointer for both directions; data
// going out is only read by the transport.
void SetDataOut(TCommandRequest& r, const uint8_t* buffer, uint32_t length) {
  r.Flags = kFlagEventNotify | kFlagDataOut;
  r.Buffer = const_cast<uint8_t*>(buffer);
  r.DataLength = length;
}

// Multi-byte CDB fields are big-endian whatever the host's byte order; `at` is the field's first
// byte.
void PutCdb16(TCommandRequest& r, size_t at, uint16_t value) { PutBE16(r.Cdb + at, value); }
void PutCdb32(TCommandRequest& r, size_t at, uint32_t value) { PutBE32(r.Cdb + at, value); }

// Completed without error.
bool Run(TSCSIDevice& device, TCommandRequest& r) { return ExecuteCommand(device, r) == kStatusCompleted; }

// Completed, or still pending (only an ASPI layer leaves that).
bool RunAcceptingPending(TSCSIDevice& device, TCommandRequest& r) {
  const uint8_t status = ExecuteCommand(device, r);
  // A true result therefore says the command was accepted, not that its work is finished.
  return status == kStatusCompleted || status == kStatusPending;
}

// --- Timed transfers ---

// Milliseconds of the monotonic clock, with their fractions, so that a fast
// transfer still counts as time spent.
double TickMilliseconds() {
  return static_cast<double>(platform::QueryPerformanceCounter()) * 1000.0 /
         static_cast<double>(platform::kPerformanceFrequency);
}

struct TransferStart {
  int64_t Counter;
};

// Opens the timing of one transfer. A rate without a speed yet borrows the drive's reported one,
// which costs a full ReadCapabilities. The returned counter is taken after that query, so the
// sample history measures the transfer command alone.
TransferStart BeginTimedTransfer(TSCSIDevice& device, TTransferRate& rate, bool write, double bytes) {
  rate.StartTick = TickMilliseconds();
  if (rate.Speed == 0) rate.Speed = write ? CurrentWriteSpeed(device) : CurrentReadSpeed(device);
  rate.Bytes += bytes;
  return {platform::QueryPerformanceCounter()};
}

// Closes what BeginTimedTransfer opened. Bytes and milliseconds add up over the transfers, so
// Speed is an average in KB/s and not the rate of the last command: 65536 bytes in 10 ms give 64 /
// 0.01 = 6400.
void EndTimedTransfer(TSCSIDevice& device, TTransferRate& rate, const TransferStart& start, int64_t bytes) {
  const int64_t ticks = platform::QueryPerformanceCounter() - start.Counter;
  rate.EndTick = TickMilliseconds();
  rate.Milliseconds += rate.EndTick - rate.StartTick;
  const double seconds = rate.Milliseconds / 1000.0;
  if (seconds > 0) {
    const double speed = std::round(rate.Bytes / 1024.0 / seconds);
    // Speed has 16 bits; the clamp keeps a very fast transfer at 65535, since converting a larger
    // double would be undefined.
    rate.Speed = static_cast<uint16_t>(std::min(speed, double{std::numeric_limits<uint16_t>::max()}));
  } else {
    // No measurable time yet: a zero speed avoids the division and makes the next
    // BeginTimedTransfer ask the drive again.
    rate.Speed = 0;
  }
  ++rate.Commands;
  AddTransferSample(device, bytes, ticks);
}

// --- Write parameters page ---

constexpr uint8_t kWriteParametersTemplate[16] = {0x05, 0x32, 0x42, 0xC4, 0x08, 0x00, 0x00, 0x00,
                                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x96};

// Changes the bits under the mask and keeps the others: 0x42 with mask 0x0F and value 1 becomes
// 0x41. Value bits outside the mask are dropped, so they cannot spill into a neighbouring field.
void SetBits(uint8_t& byte, uint8_t mask, uint8_t value) {
  byte = static_cast<uint8_t>((byte & ~mask) | (value & mask));
}
void SetFlag(uint8_t& byte, uint8_t bit, bool on) { SetBits(byte, bit, on ? bit : 0); }

// Fields of the write parameters page.
void SetWriteType(uint8_t* p, uint8_t type) { SetBits(p[2], 0x0F, type); }
void SetTestWriteBit(uint8_t* p, bool on) { SetFlag(p[2], 0x10, on); }
void SetLinkSizeValid(uint8_t* p, bool on) { SetFlag(p[2], 0x20, on); }
void SetBufferUnderrunFree(uint8_t* p, bool on) { SetFlag(p[2], 0x40, on); }
void SetTrackMode(uint8_t* p, uint8_t mode) { SetBits(p[3], 0x0F, mode); }
void SetFixedPacket(uint8_t* p, bool on) { SetFlag(p[3], 0x20, on); }
// The field is the top two bits of byte 3: 3 becomes 0xC0, 0 clears both.
void SetMultiSessionField(uint8_t* p, uint8_t field) { SetBits(p[3], 0xC0, static_cast<uint8_t>(field << 6)); }
void SetDataBlockType(uint8_t* p, uint8_t type) { SetBits(p[4], 0x0F, type); }
void SetLinkSize(uint8_t* p, uint8_t size) { p[5] = size; }
void SetPacketSize(uint8_t* p, uint32_t size) { PutBE32(p + 10, size); }

uint8_t MultiSessionField(bool multiSession) { return multiSession ? 3 : 0; }

// Write type and track mode of the medium.
void ApplyMediumWriteMode(uint8_t* p, uint8_t type) {
  // Media not named here keep the write type and track mode that SetWriteParameters set before the
  // call.
  if (type == mtDDCDR || type == mtDDCDRW) {
    SetWriteType(p, 2);
    SetTrackMode(p, 5);
  } else if (type == mtDVDR || type == mtDVDRW || type == mtDVDRWRO || type == mtDVDRWSR) {
    SetWriteType(p, 0);
    SetTrackMode(p, 5);
  }
}

// Packets of 16 blocks on DVD-R and DVD-RW.
void ApplyDvdDashPackets(uint8_t* p, uint8_t type, bool finalSession) {
  // Runs after the general multi-session field is set, so for these media finalSession decides
  // that field and multiSession has no say. For mtDVDR with more sessions to come, byte 3 goes
  // from 0xC5 to 0xE5: the session bits stay 3 and the fixed packet bit is added.
  if (type != mtDVDR && type != mtDVDRWRO && type != mtDVDRWSR) return;
  SetMultiSessionField(p, finalSession ? 0 : 3);
  SetFixedPacket(p, type == mtDVDR);
  SetPacketSize(p, 16);
  SetLinkSize(p, 16);
  SetLinkSizeValid(p, true);
}

void ApplyDvdPlus(uint8_t* p, uint8_t type, bool multiSession) {
  if (type != mtDVDPLUSRW && type != mtDVDPLUSR) return;
  SetWriteType(p, 2);
  SetTrackMode(p, 4);
  p[6] = 0;
  SetLinkSizeValid(p, true);
  SetLinkSize(p, 16);
  const bool plusR = type == mtDVDPLUSR;
  SetFixedPacket(p, plusR);
  SetPacketSize(p, plusR ? 16 : 0);
  // A DVD+R closed in one session is written without fixed packets, so the packet and link sizes
  // set just above are taken back. With multiSession they stay at 16.
  if (plusR && !multiSession) {
    SetFixedPacket(p, false);
    SetPacketSize(p, 0);
    SetLinkSize(p, 0);
  }
}

// Handles the dual layer type that ApplyDvdPlus leaves alone. It sets the multi-session field
// itself, so the result does not depend on whether SetWriteParameters set it earlier.
void ApplyDvdPlusRDualLayer(uint8_t* p, bool multiSession) {
  SetWriteType(p, 2);
  SetTrackMode(p, 4);
  p[6] = 0;
  SetLinkSizeValid(p, true);
  SetLinkSize(p, 0);
  SetFixedPacket(p, false);
  SetPacketSize(p, 0);
  SetMultiSessionField(p, MultiSessionField(multiSession));
}

// The page of a MODE SENSE answer: right after the 8-byte header, or after
// an 8-byte block descriptor. The PS bit of the page code is not part of it.
size_t ModePageOffset(const uint8_t* answer, uint8_t page) {
  // Bytes 0 to 7 are the header. If the page code is not at 8, a block descriptor is assumed and
  // 16 is returned without a second check.
  return (answer[8] & 0x3F) == page ? 8 : 16;
}

// --- Capabilities page (2Ah) and feature probes ---

constexpr uint8_t kCapabilitiesPage = 0x2A;
constexpr uint16_t kCapabilitiesLength = 128;
// Taken from the field itself, so that clearing and copying the page follow any change of its
// size.
constexpr size_t kCapPageBytes = sizeof(TSCSIDevice::FCapPage);
// Each probe may write this many bytes into FConfig, so that array must hold at least as many.
constexpr uint16_t kFeatureProbeLength = 112;

// Page 2Ah words kept in host order in FCapPage.
constexpr size_t kMaxReadSpeedAt = 8;
constexpr size_t kBufferSizeAt = 12;
constexpr size_t kCurReadSpeedAt = 14;
constexpr size_t kMaxWriteSpeedAt = 18;
constexpr size_t kCurWriteSpeedAt = 20;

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

// Reads the page as the drive sent it. Once StoreCapPageWordInHostOrder has converted a word, this
// would return it with its bytes swapped on a little-endian host.
uint16_t CapPageWord(const TSCSIDevice& device, size_t at) { return GetBE16(device.FCapPage + at); }

// Converts one word in place. It must run once per freshly copied page, because a second call
// would swap the bytes back on a little-endian host. memcpy avoids any alignment demand on the
// byte array.
void StoreCapPageWordInHostOrder(TSCSIDevice& device, size_t at) {
  const uint16_t value = GetBE16(device.FCapPage + at);
  std::memcpy(device.FCapPage + at, &value, sizeof value);
}

void ZeroSpeeds(TSCSIDevice& device) {
  device.FDefaultMaxReadSpeed = device.FDefaultMaxWriteSpeed = 0;
  device.FMaxReadSpeed = device.FCurReadSpeed = 0;
  device.FMaxWriteSpeed = device.FCurWriteSpeed = 0;
}

// Only switches capabilities on; ReadCapabilities clears the whole set beforehand.
void SetCaps(TSCSIDevice& device, std::initializer_list<uint8_t> numbers) {
  for (uint8_t n : numbers) device.FCaps[n] = true;
}

// Flags of page 2Ah bytes 2 (read), 3 (write) and 4.
void SetPageFlags(TSCSIDevice& device) {
  // These flags are assigned, not added, so this has to run before the probes that may switch some
  // of them on. Single bytes are tested, which the host-order conversion of the page's words does
  // not touch.
  const uint8_t read = device.FCapPage[2], write = device.FCapPage[3];
  auto& caps = device.FCaps;
  caps[DC_READ_CDR] = TestBit(read, 0);
  caps[DC_READ_CDRW] = TestBit(read, 1);
  caps[kCapReadMethod2] = TestBit(read, 2);
  caps[kCapReadDvdRom] = TestBit(read, 3);
  caps[DC_READ_DVDR] = TestBit(read, 4);
  caps[DC_READ_DVDRAM] = TestBit(read, 5);
  caps[DC_WRITE_CDR] = TestBit(write, 0);
  caps[DC_WRITE_CDRW] = TestBit(write, 1);
  caps[DC_TEST_WRITE] = TestBit(write, 2);
  caps[DC_WRITE_DVDR] = TestBit(write, 4);
  caps[DC_WRITE_DVDRAM] = TestBit(write, 5);
  caps[DC_UNDERRUNPROTECTION] = TestBit(device.FCapPage[4], 7);
}

// GET CONFIGURATION for one feature. It counts when the drive answered
// with that feature's descriptor, with a medium or without: a drive that
// lacks a feature answers with the header alone, so that an answer is not
// enough (an empty drive would otherwise claim every feature, HD DVD
// included). byte12 is the first feature-dependent byte as the buffer
// holds it afterwards.
bool ProbeFeature(TSCSIDevice& device, uint16_t feature, uint8_t& byte12) {
  // A header-only answer leaves the descriptor's place as it was.
  std::fill_n(device.FConfig + 8, 5, uint8_t{0});
  // The answer's 8-byte header is followed by the descriptor: the feature code at bytes 8 and 9,
  // its own data from byte 12. The code was zeroed above and the features probed here are
  // non-zero, so a stale descriptor from the previous probe cannot match.
  const bool answered = CmdGetConfiguration(device, device.FConfig, kFeatureProbeLength, feature);
  const uint16_t returned = GetBE16(device.FConfig + 8);
  byte12 = device.FConfig[12];
  return answered && returned == feature;
}

// Adds what page 2Ah cannot express. For the DVD+ features, the descriptor's presence grants
// reading and bit 0 of its first data byte grants writing, so a byte of 0x01 gives both and 0x00
// gives reading alone.
void ProbeFeatures(TSCSIDevice& device) {
  uint8_t b = 0;
  if (ProbeFeature(device, 0x002A, b)) {  // DVD+RW
    SetCaps(device, {DC_READ_DVDPLUSR, DC_READ_DVDPLUSRW});
    if (TestBit(b, 0)) SetCaps(device, {DC_WRITE_DVDPLUSR, DC_WRITE_DVDPLUSRW});
  }
  if (ProbeFeature(device, 0x003B, b)) {  // DVD+R dual layer
    SetCaps(device, {DC_READ_DVDPLUSRDL});
    if (TestBit(b, 0)) SetCaps(device, {DC_WRITE_DVDPLUSRDL});
  }
  if (ProbeFeature(device, 0x002F, b) && TestBit(b, 1)) {  // DVD-R/-RW write, with DVD-RW
    SetCaps(device, {DC_READ_DVDRW, DC_WRITE_DVDRW});
  }
  if (ProbeFeature(device, 0x0040, b)) SetCaps(device, {DC_READ_BDROM, DC_READ_BDR, DC_READ_BDRE});
  if (ProbeFeature(device, 0x0041, b)) SetCaps(device, {DC_WRITE_BDR, DC_WRITE_BDRE});
  if (ProbeFeature(device, 0x0050, b)) SetCaps(device, {DC_READ_HDDVDROM, DC_READ_HDDVDR, DC_READ_HDDVDRAM});
  if (ProbeFeature(device, 0x0051, b)) SetCaps(device, {DC_WRITE_HDDVDR, DC_WRITE_HDDVDRAM});
}

}  // namespace

// Reads a field that CmdReadTrackInformation has already turned into host order. The data length
// is a 16-bit field at the start of the record; the other offsets are read as 32 bits. memcpy is
// used because the offsets need not be aligned.
uint32_t TrackInfoValue(const TSCSIDevice& device, size_t offset) {
  if (offset == kTrackDataLength) {
    uint16_t length;
    std::memcpy(&length, device.FTrackInfo, sizeof length);
    return length;
  }
  uint32_t value;
  std::memcpy(&value, device.FTrackInfo + offset, sizeof value);
  return value;
}

// Counterpart of TrackInfoValue with the same field widths. A data length is cut to 16 bits so
// that it does not overwrite the bytes behind it.
void SetTrackInfoValue(TSCSIDevice& device, size_t offset, uint32_t value) {
  if (offset == kTrackDataLength) {
    const uint16_t length = static_cast<uint16_t>(value);
    std::memcpy(device.FTrackInfo, &length, sizeof length);
    return;
  }
  std::memcpy(device.FTrackInfo + offset, &value, sizeof value);
}

// --- Commands ---

bool CmdTestUnitReady(TSCSIDevice& device) {
  TCommandRequest r = NewRequest(6, opTestUnitReady);
  return Run(device, r);
}

bool CmdRewindUnit(TSCSIDevice& device) {
  TCommandRequest r = NewRequest(6, opRewindUnit);
  return Run(device, r);
}

// The parameter length travels only with the request, as this 6-byte command has no field for it
// here. Formatting can go on long after the command was accepted, depending on the parameters.
bool CmdFormatUnit(TSCSIDevice& device, uint8_t formatByte, const uint8_t* parameters, uint16_t length) {
  TCommandRequest r = NewRequest(6, opFormatUnit);
  r.Cdb[1] = formatByte;
  SetDataOut(r, parameters, length);
  return RunAcceptingPending(device, r);
}

bool CmdInquiry(TSCSIDevice& device, uint8_t* buffer) {
  TCommandRequest r = NewRequest(6, opInquiry);
  r.Cdb[4] = static_cast<uint8_t>(kInquiryLength);
  SetDataIn(r, buffer, kInquiryLength);
  return Run(device, r);
}

bool CmdLoadMedium(TSCSIDevice& device, bool immediate) {
  TCommandRequest r = NewRequest(6, opStartStopUnit);
  r.Cdb[1] = immediate ? 0x01 : 0x00;
  r.Cdb[4] = 0x03;  // LoEj, Start
  return Run(device, r);
}

bool CmdEjectMedium(TSCSIDevice& device, bool immediate) {
  TCommandRequest r = NewRequest(6, opStartStopUnit);
  r.Cdb[1] = immediate ? 0x01 : 0x00;
  r.Cdb[4] = 0x02;  // LoEj
  return Run(device, r);
}

// The prevent bits stay zero in the CDB, and that is what makes this command unlock the tray.
bool CmdAllowMediumRemoval(TSCSIDevice& device) {
  TCommandRequest r = NewRequest(6, opPreventAllowRemoval);
  return Run(device, r);
}

// Returns a size in blocks, or 0 when the command fails or no medium is present. A descriptor with
// type byte 0 and the usual block size wins over the first one, which is the fallback.
uint32_t CmdReadFormatCapacities(TSCSIDevice& device) {
  alignas(4) uint8_t answer[kFormatCapacitiesLength] = {};
  TCommandRequest r = NewRequest(10, opReadFormatCapacities);
  r.Cdb[8] = static_cast<uint8_t>(kFormatCapacitiesLength);
  SetDataIn(r, answer, kFormatCapacitiesLength);
  if (!Run(device, r)) return 0;
  // Descriptors from byte 4, 8 bytes each: blocks, type byte, 3-byte parameter.
  constexpr size_t kFirst = 4, kSize = 8, kLooked = 4;
  // The answer starts zeroed, so descriptors the drive did not send have a block length of 0 and
  // cannot match. The four looked at end at byte 36, well inside the 124 bytes asked for.
  for (size_t i = 0; i < kLooked; ++i) {
    const uint8_t* d = answer + kFirst + i * kSize;
    const uint32_t parameter = (uint32_t{d[5]} << 16) | (uint32_t{d[6]} << 8) | d[7];
    if (d[4] == 0 && parameter == kMmcBlockSize) return GetBE32(d);
  }
  // The first descriptor gives the medium's capacity, unless it reports
  // that no medium is present (descriptor type 3): then there is none.
  const uint8_t* first = answer + kFirst;
  if ((first[4] & 0x03) == 0x03) return 0;
  return GetBE32(first);
}

// Gives the address of the last block, so the number of blocks is one more. On failure lastBlock
// keeps the caller's value.
bool CmdReadCapacity(TSCSIDevice& device, uint32_t& lastBlock) {
  uint8_t answer[8] = {};
  TCommandRequest r = NewRequest(10, opReadCapacity);
  SetDataIn(r, answer, sizeof answer);
  if (!Run(device, r)) return false;
  lastBlock = GetBE32(answer);
  return true;
}

bool CmdRead10(TSCSIDevice& device, uint32_t lba, uint16_t blocks, uint8_t* buffer) {
  // Widened before the multiplication so that a large block count is computed in 32 bits. The
  // caller's buffer must hold the full length.
  const uint32_t length = uint32_t{blocks} * kMmcBlockSize;
  TCommandRequest r = NewRequest(10, opRead10);
  PutCdb32(r, 2, lba);
  PutCdb16(r, 7, blocks);
  SetDataIn(r, buffer, length);
  const TransferStart start = BeginTimedTransfer(device, device.FReadRate, false, length);
  const bool ok = Run(device, r);
  EndTimedTransfer(device, device.FReadRate, start, length);
  return ok;
}

// The length comes from the caller and is not checked against the block count; the two must
// describe the same amount of data.
bool CmdWrite10(TSCSIDevice& device, uint32_t lba, uint16_t blocks, const uint8_t* buffer, uint32_t length) {
  TCommandRequest r = NewRequest(10, opWrite10);
  PutCdb32(r, 2, lba);
  PutCdb16(r, 7, blocks);
  SetDataOut(r, buffer, length);
  const TransferStart start = BeginTimedTransfer(device, device.FWriteRate, true, length);
  const bool ok = Run(device, r);
  EndTimedTransfer(device, device.FWriteRate, start, length);
  return ok;
}

bool CmdSynchronizeCache(TSCSIDevice& device, bool immediate) {
  TCommandRequest r = NewRequest(10, opSynchronizeCache);
  // The immediate bit is bit 1 for this command, unlike the bit 0 used when loading, ejecting or
  // closing.
  r.Cdb[1] = immediate ? 0x02 : 0x00;
  return RunAcceptingPending(device, r);
}

bool CmdReadTocPmaAtip(TSCSIDevice& device, uint8_t format, uint8_t trackOrSession, bool msf, uint8_t* buffer,
                       uint8_t allocation) {
  TCommandRequest r = NewRequest(10, opReadTocPmaAtip);
  r.Cdb[1] = msf ? 0x02 : 0x00;
  r.Cdb[2] = format;
  r.Cdb[6] = trackOrSession;
  // A one-byte allocation limits the answer to 255 bytes; longer tables are cut off there.
  r.Cdb[8] = allocation;
  SetDataIn(r, buffer, allocation);
  return Run(device, r);
}

bool CmdGetConfiguration(TSCSIDevice& device, uint8_t* buffer, uint16_t allocation, uint16_t startingFeature) {
  TCommandRequest r = NewRequest(10, opGetConfiguration);
  r.Cdb[1] = 0x02;  // RT: the one feature asked for
  PutCdb16(r, 2, startingFeature);
  PutCdb16(r, 7, allocation);
  SetDataIn(r, buffer, allocation);
  return Run(device, r);
}

bool CmdReadDiscInformation(TSCSIDevice& device, uint8_t* buffer, uint16_t allocation) {
  TCommandRequest r = NewRequest(10, opReadDiscInformation);
  PutCdb16(r, 7, allocation);
  SetDataIn(r, buffer, allocation);
  return Run(device, r);
}

bool CmdReadTrackInformation(TSCSIDevice& device, uint8_t track) {
  TCommandRequest r = NewRequest(10, opReadTrackInformation);
  r.Cdb[1] = 0x01;  // the address is a track number
  r.Cdb[5] = track;
  r.Cdb[8] = kTrackInformationLength;
  SetDataIn(r, device.FTrackInfo, kTrackInformationLength);
  if (!Run(device, r)) return false;
  // From here on the fields are kept in host order for TrackInfoValue. The conversion follows a
  // successful read only, since running it again over old data would swap the values back on a
  // little-endian host.
  SetTrackInfoValue(device, kTrackDataLength, GetBE16(device.FTrackInfo));
  for (size_t at : {kTrackStartAddress, kTrackNextWritable, kTrackFreeBlocks, kTrackFixedPacketSize, kTrackSize,
                    kTrackLastRecorded}) {
    SetTrackInfoValue(device, at, GetBE32(device.FTrackInfo + at));
  }
  return true;
}

bool CmdReserveTrack(TSCSIDevice& device, uint32_t blocks) {
  TCommandRequest r = NewRequest(10, opReserveTrack);
  // The size field starts at byte 5, directly before the control byte, and not at byte 2 where the
  // block addresses go.
  PutCdb32(r, 5, blocks);
  return Run(device, r);
}

bool CmdModeSelect10(TSCSIDevice& device, const uint8_t* parameters, uint16_t length) {
  TCommandRequest r = NewRequest(10, opModeSelect10);
  // The save bit next to PF stays clear, so the drive is asked to use the page without storing it
  // permanently.
  r.Cdb[1] = 0x10;  // PF
  PutCdb16(r, 7, length);
  SetDataOut(r, parameters, length);
  return RunAcceptingPending(device, r);
}

bool CmdModeSense10(TSCSIDevice& device, uint8_t* buffer, uint16_t allocation, bool defaults, uint8_t page) {
  TCommandRequest r = NewRequest(10, opModeSense10);
  // The top two bits choose the kind of values: 0x80 asks for the drive's defaults, 0 for the
  // current ones. Page 0x2A with defaults gives 0xAA.
  r.Cdb[2] = static_cast<uint8_t>(page | (defaults ? 0x80 : 0x00));
  PutCdb16(r, 7, allocation);
  SetDataIn(r, buffer, allocation);
  return RunAcceptingPending(device, r);
}

// Takes the raw close function and accepts a pending status. CmdCloseTrackOrSession offers just
// the two basic functions and wants the command completed.
bool CmdCloseTrackSession(TSCSIDevice& device, bool immediate, uint8_t function, uint8_t track) {
  TCommandRequest r = NewRequest(10, opCloseTrackSession);
  r.Cdb[1] = immediate ? 0x01 : 0x00;
  r.Cdb[2] = function;
  r.Cdb[5] = track;
  return RunAcceptingPending(device, r);
}

bool CmdCloseTrackOrSession(TSCSIDevice& device, bool closeTrack, bool immediate, uint8_t track) {
  TCommandRequest r = NewRequest(10, opCloseTrackSession);
  r.Cdb[1] = immediate ? 0x01 : 0x00;
  r.Cdb[2] = closeTrack ? 0x01 : 0x02;
  r.Cdb[5] = track;
  return Run(device, r);
}

bool CmdReadBufferCapacity(TSCSIDevice& device) {
  TCommandRequest r = NewRequest(10, opReadBufferCapacity);
  r.Cdb[8] = static_cast<uint8_t>(kBufferCapacityLength);
  // Overwrites the first 32 bytes of FBuffer, so that buffer must not hold data still needed.
  SetDataIn(r, device.FBuffer.data(), kBufferCapacityLength);
  const bool ok = Run(device, r);
  device.FBufferLength = GetBE32(device.FBuffer.data() + 4);
  device.FBufferBlank = GetBE32(device.FBuffer.data() + 8);
  return ok;
}

bool CmdBlank(TSCSIDevice& device, bool quick) {
  TCommandRequest r = NewRequest(12, opBlank);
  // The byte is 0x11 for quick and 0x10 for full. With the immediate bit set the drive may answer
  // before blanking ends, so success here is not the end of the erase.
  r.Cdb[1] = static_cast<uint8_t>(0x10 | (quick ? 0x01 : 0x00));  // Immed; minimal blanking when quick
  return RunAcceptingPending(device, r);
}

bool CmdSetStreaming(TSCSIDevice& device, const uint8_t* parameters, uint16_t length) {
  TCommandRequest r = NewRequest(12, opSetStreaming);
  PutCdb16(r, 9, length);
  SetDataOut(r, parameters, length);
  return Run(device, r);
}

bool CmdSetCdSpeed(TSCSIDevice& device, uint16_t readSpeed, uint16_t writeSpeed) {
  TCommandRequest r = NewRequest(12, opSetCdSpeed);
  r.Cdb[1] = 0x01;
  // Zero asks for the maximum, which the command spells 0xFFFF. Each direction is handled
  // separately.
  PutCdb16(r, 2, readSpeed == 0 ? 0xFFFF : readSpeed);
  PutCdb16(r, 4, writeSpeed == 0 ? 0xFFFF : writeSpeed);
  return Run(device, r);
}

bool CmdSendDvdStructure(TSCSIDevice& device, uint8_t format, const uint8_t* parameters, uint16_t length) {
  TCommandRequest r = NewRequest(12, opSendDvdStructure);
  r.Cdb[7] = format;
  PutCdb16(r, 8, length);
  SetDataOut(r, parameters, length);
  return Run(device, r);
}

bool ProbeVendorPage30(TSCSIDevice& device) {
  // A work buffer of its own: the probe runs in the middle of timed
  // transfers, whose data may be in FBuffer.
  alignas(4) uint8_t answer[128] = {};
  // Only the success of the command counts; the page's content is dropped.
  return CmdModeSense10(device, answer, sizeof answer, true, 0x30);
}

// --- Composite operations ---

bool SetWriteParameters(TSCSIDevice& device, bool testWrite, bool underrunProtection, uint8_t mediaType,
                        bool multiSession, bool finalDvdDashSession) {
  uint8_t* p = device.FWriteParams;
  std::memset(p, 0, sizeof device.FWriteParams);
  uint8_t* answer = device.FBuffer.data();
  if (!CmdModeSense10(device, answer, kModeSenseWriteParametersLength, false, kWriteParametersPage)) return false;
  const size_t offset = ModePageOffset(answer, kWriteParametersPage);
  uint8_t* drivePage = answer + offset;
  const uint8_t pageLength = drivePage[1];

  std::memcpy(p, kWriteParametersTemplate, sizeof kWriteParametersTemplate);
  p[0] = kWriteParametersPage;
  p[1] = pageLength;
  // The template's byte 2 goes from 0x42 to 0x41 here. For a medium without rules of its own, a
  // test write then ends at 0x51.
  SetWriteType(p, 1);  // track at once
  SetDataBlockType(p, 8);  // mode 1
  p[8] = 0;  // session format
  SetTrackMode(p, 4);
  ApplyMediumWriteMode(p, mediaType);
  // In a test write the template's multi-session bits stay, unless a medium-specific step below
  // sets them.
  if (!testWrite) SetMultiSessionField(p, MultiSessionField(multiSession));
  ApplyDvdDashPackets(p, mediaType, finalDvdDashSession);
  SetDataBlockType(p, 8);
  ApplyDvdPlus(p, mediaType, multiSession);
  if (mediaType == mtDVDPLUSRDL) {
    ApplyDvdPlusRDualLayer(p, multiSession);
  } else if (underrunProtection && (device.FCapPage[4] & 0x80)) {
    SetBufferUnderrunFree(p, true);
  }
  PutBE16(p + 14, kAudioPauseLength);
  if (testWrite) SetTestWriteBit(p, true);

  // The drive's header (and block descriptor) and its last two page bytes
  // go back as it returned them.
  std::memcpy(drivePage, p, std::min<size_t>(pageLength, sizeof device.FWriteParams));
  // The length byte leaves out the page's first two bytes, hence the 2. A page length of 50 right
  // after the header gives 50 + 8 + 2 = 60 bytes to send, of which the first 50 page bytes are
  // new.
  const uint16_t length = static_cast<uint16_t>(pageLength + offset + 2);
  return CmdModeSelect10(device, answer, length);
}

// Each size is the amount to transfer in the matching time, so the pair sets a rate: 11080 KB in
// 1000 ms asks for 11080 KB/s. The descriptor stores read size, read time, write size, write time,
// which is not the order of the arguments. FBuffer is overwritten.
bool SetStreamingPerformance(TSCSIDevice& device, uint32_t endLba, uint32_t readSize, uint32_t writeSize,
                             uint32_t readTime, uint32_t writeTime) {
  uint8_t* d = device.FBuffer.data();
  std::memset(d, 0, kStreamingDescriptorLength);
  PutBE32(d + 4, 0);  // start LBA
  PutBE32(d + 8, endLba);
  PutBE32(d + 12, readSize);
  PutBE32(d + 16, readTime);
  PutBE32(d + 20, writeSize);
  PutBE32(d + 24, writeTime);
  return CmdSetStreaming(device, d, kStreamingDescriptorLength);
}

bool SendDvdTimestamp(TSCSIDevice& device, const platform::SYSTEMTIME& utc) {
  uint8_t* d = device.FBuffer.data();
  std::memset(d, 0, kDvdTimestampLength);
  // The length field does not count its own two bytes: 22 - 2 = 20.
  PutBE16(d, kDvdTimestampLength - 2);
  char digits[16];
  // The remainders hold each number to its width, so the text is exactly 14 digits plus a
  // terminator and fits the 16 bytes. The copy below takes the digits without the terminator and
  // fills bytes 8 to 21, the end of the structure.
  std::snprintf(digits, sizeof digits, "%04u%02u%02u%02u%02u%02u", unsigned{utc.wYear} % 10000,
                unsigned{utc.wMonth} % 100, unsigned{utc.wDay} % 100, unsigned{utc.wHour} % 100,
                unsigned{utc.wMinute} % 100, unsigned{utc.wSecond} % 100);
  std::memcpy(d + 8, digits, 14);
  return CmdSendDvdStructure(device, kDvdTimestampFormat, d, kDvdTimestampLength);
}

// Answers 0 when the disc information cannot be read, so callers must treat 0 as no track.
uint8_t LastTrackInLastSession(TSCSIDevice& device) {
  if (!CmdReadDiscInformation(device, device.FDiscInfo, kDiscInformationLength)) return 0;
  return device.FDiscInfo[kDiscLastTrackInLastSession];
}

// --- Capabilities and the transfer history ---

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

  // The second query, for current values, may fail without ending the function: the answer buffer
  // is not cleared in between, so a command that returned nothing leaves the default page to be
  // used.
  CmdModeSense10(device, answer, kCapabilitiesLength, false, kCapabilitiesPage);
  CopyCapabilitiesPage(device, answer);
  device.FMaxReadSpeed = CapPageWord(device, kMaxReadSpeedAt);
  device.FCurReadSpeed = CapPageWord(device, kCurReadSpeedAt);
  device.FMaxWriteSpeed = CapPageWord(device, kMaxWriteSpeedAt);
  device.FCurWriteSpeed = CapPageWord(device, kCurWriteSpeedAt);
  // Comes after the speeds were taken, because CapPageWord expects the drive's byte order.
  for (size_t at : {kMaxWriteSpeedAt, kCurWriteSpeedAt, kMaxReadSpeedAt, kCurReadSpeedAt, kBufferSizeAt}) {
    StoreCapPageWordInHostOrder(device, at);
  }

  SetPageFlags(device);
  // Can only add the flag that SetPageFlags derived from the page, so it must come after it.
  if (ProbeVendorPage30(device)) device.FCaps[DC_UNDERRUNPROTECTION] = true;
  ProbeFeatures(device);
  return true;
}

// Queries the drive on each call and gives 0 when the capabilities cannot be read.
uint16_t CurrentReadSpeed(TSCSIDevice& device) {
  ReadCapabilities(device);
  return device.FCurReadSpeed;
}

uint16_t CurrentWriteSpeed(TSCSIDevice& device) {
  ReadCapabilities(device);
  return device.FCurWriteSpeed;
}

void ResetTransferHistory(TSCSIDevice& device) {
  for (int i = 0; i < kTransferSamples; ++i) {
    device.FSampleTicks[i] = 0;
    device.FSampleBytes[i] = 0;
  }
  device.FSampleIndex = 0;
  // Samples are stored as raw counter ticks; this factor converts them to milliseconds.
  device.FMsPerTick = 1000.0 / static_cast<double>(platform::kPerformanceFrequency);
}

// Stores into a ring that overwrites its oldest entry. The index may equal kTransferSamples after
// a call and wraps to 0 on the next one, so other code must not use it as a subscript unchecked.
void AddTransferSample(TSCSIDevice& device, int64_t bytes, int64_t ticks) {
  int32_t index = device.FSampleIndex;
  if (index < 0 || index >= kTransferSamples) index = 0;
  device.FSampleTicks[index] = ticks;
  device.FSampleBytes[index] = bytes;
  device.FSampleIndex = index + 1;
}

}  // namespace engine

namespace engine {
namespace {

constexpr uint16_t kPollDiscInformationLength = 42;
// A wait looks at the abort counter at least this often while it pauses.
constexpr uint32_t kAbortLookMs = 100;

// Byte 12 is the additional sense code, where 0x04 means the unit is not ready. Other errors do
// not count as waiting.
bool NotReady(const TSCSIDevice& device) { return device.FSense[12] == 0x04; }

// The command's result is ignored, as the sense bytes decide. A caller's disc information buffer
// must hold 42 bytes; without one, FBuffer is overwritten.
void SendPoll(TSCSIDevice& device, const TReadyWait& wait) {
  if (wait.Poll == TReadyPoll::TestUnitReady) {
    CmdTestUnitReady(device);
  } else {
    uint8_t* buffer = wait.DiscInfoBuffer ? wait.DiscInfoBuffer : device.FBuffer.data();
    CmdReadDiscInformation(device, buffer, kPollDiscInformationLength);
  }
}

}  // namespace

// True means the drive stopped answering "not ready", which can also be because of a different
// error, so callers that need success must still check the sense. False means an abort request or
// the time limit.
bool WaitWhileNotReady(TSCSIDevice& device, const TReadyWait& wait) {
  // Remembering the count makes requests from before the wait irrelevant and spares resetting the
  // counter. Without a counter the wait can end only by the drive's answer or the limit.
  const uint32_t requestsAtStart = wait.AbortRequests ? wait.AbortRequests->load() : 0;
  const int64_t start = platform::QueryPerformanceCounter();
  auto abortRequested = [&] { return wait.AbortRequests && wait.AbortRequests->load() != requestsAtStart; };
  auto giveUp = [&] {
    const auto elapsedMs = static_cast<uint64_t>((platform::QueryPerformanceCounter() - start) /
                                                 (platform::kPerformanceFrequency / 1000));
    return abortRequested() || elapsedMs >= device.FReadyWaitLimitMs;
  };
  // The pause between polls, cut short by an abort request.
  auto pause = [&] {
    // With 250 ms to pause the steps are 100, 100 and 50. A poll interval of 0 does not sleep at
    // all.
    for (uint32_t slept = 0; slept < device.FReadyPollMs && !abortRequested();) {
      const uint32_t step = std::min(kAbortLookMs, device.FReadyPollMs - slept);
      platform::Sleep(step);
      slept += step;
    }
  };
  switch (wait.Order) {
    // Polls at least once before looking at the limit, so a drive that is ready at once succeeds
    // even with an abort pending or a limit of 0.
    case TReadyWaitOrder::PollFirst:
      SendPoll(device, wait);
      while (NotReady(device)) {
        if (giveUp()) return false;
        pause();
        SendPoll(device, wait);
      }
      return true;
    // Guarantees one full pause before the first poll unless aborted. The limit is checked before
    // the pause, so the wait can overrun it by about one interval.
    case TReadyWaitOrder::PauseThenPoll:
      do {
        if (giveUp()) return false;
        pause();
        SendPoll(device, wait);
      } while (NotReady(device));
      return true;
    // Also pauses after the poll that finds the drive ready, so success comes one interval later
    // than the answer.
    case TReadyWaitOrder::PollThenPause:
      do {
        if (giveUp()) return false;
        SendPoll(device, wait);
        pause();
      } while (NotReady(device));
      return true;
  }
  return true;
}

// The first failure wins: later calls change nothing, so errors of follow-up commands cannot
// replace the original cause.
void TFailedAnswer::Keep(const TSCSIDevice& device) {
  if (Kept) return;
  Kept = true;
  std::memcpy(Sense, device.FSense, sizeof Sense);
  // Without an additional sense code (a busy drive) the pending code is
  // the best the drive said.
  const uint8_t asc = device.FSense[12];
  // Packs the two sense bytes into one code: 0x0C and 0x00 become 0x0C00.
  SenseCode = asc != 0 ? static_cast<uint16_t>(asc << 8 | device.FSense[13]) : device.FSenseCode;
}

// Puts the kept sense back over whatever later commands left, so that error texts describe the
// first failure. Without a kept answer the device stays as it is.
void TFailedAnswer::Restore(TSCSIDevice& device) const {
  if (!Kept) return;
  std::memcpy(device.FSense, Sense, sizeof Sense);
  device.FSenseCode = SenseCode;
}

bool AnsweredMediumOrHardwareError(const TSCSIDevice& device) {
  constexpr uint8_t kMediumError = 0x03;
  constexpr uint8_t kHardwareError = 0x04;
  // The sense key is the low half of byte 2; the upper bits are separate flags and must be masked
  // off before comparing.
  const uint8_t key = device.FSense[2] & 0x0F;
  return key == kMediumError || key == kHardwareError;
}

}  // namespace engine
