// Inside the virtual drive: one command as it arrives, one answer as it
// leaves, big-endian fields and the refusals a drive answers with. Shared
// by the drive's own source files only.
#pragma once

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/VirtualDrive.h"

namespace platform::vd {

constexpr uint8_t kWriteParametersPageLength = 0x32;
constexpr uint32_t kMsfOffset = 150;  // LBA 0 is MSF 00:02:00

// Sense keys.
constexpr uint8_t kNotReady = 0x02;
constexpr uint8_t kMediumError = 0x03;
constexpr uint8_t kIllegalRequest = 0x05;
constexpr uint8_t kUnitAttention = 0x06;
constexpr uint8_t kDataProtect = 0x07;

constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint8_t kStatusBusy = 0x08;

inline void PutBE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void PutBE24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  PutBE16(p + 1, v);
}
inline void PutBE32(uint8_t* p, uint32_t v) {
  PutBE16(p, v >> 16);
  PutBE16(p + 2, v);
}
inline uint32_t GetBE16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
inline uint32_t GetBE32(const uint8_t* p) { return (GetBE16(p) << 16) | GetBE16(p + 2); }

// 00 MM SS FF of an LBA.
inline uint32_t ToMsf(uint32_t lba) {
  const uint32_t frames = lba + kMsfOffset;
  return ((frames / 4500) << 16) | (((frames / 75) % 60) << 8) | (frames % 75);
}

}  // namespace platform::vd

namespace platform {

struct VirtualDrive::Command {
  const uint8_t* Cdb;
  DataDirection Direction;
  uint8_t* Buffer;
  uint32_t Length;

  uint8_t Op() const { return Cdb[0]; }
  // Parameter data sent with the command, or null when fewer than n bytes came.
  const uint8_t* Parameters(uint32_t n) const {
    return (Direction == DataDirection::Out && Buffer && Length >= n) ? Buffer : nullptr;
  }
};

struct VirtualDrive::Reply {
  uint8_t Status = vd::kStatusGood;
  uint8_t Key = 0, Asc = 0, Ascq = 0;
  uint16_t Progress = 0;
  bool HasProgress = false;
  uint32_t HostError = 0;  // the transfer itself failed (errno)
  std::vector<uint8_t> Data;

  bool Good() const { return Status == vd::kStatusGood && HostError == 0; }
  static Reply Ok() { return {}; }
  static Reply Check(uint8_t key, uint8_t asc, uint8_t ascq) {
    Reply r;
    r.Status = vd::kStatusCheckCondition;
    r.Key = key;
    r.Asc = asc;
    r.Ascq = ascq;
    return r;
  }
  static Reply Busy() {
    Reply r;
    r.Status = vd::kStatusBusy;
    return r;
  }
  static Reply HostFailure(uint32_t error) {
    Reply r;
    r.HostError = error;
    return r;
  }
  // Data-in answer cut to the allocation length.
  static Reply WithData(std::vector<uint8_t> data, uint32_t allocation) {
    Reply r;
    if (data.size() > allocation) data.resize(allocation);
    r.Data = std::move(data);
    return r;
  }
};

namespace vd {
using Reply = VirtualDrive::Reply;
using Command = VirtualDrive::Command;
inline Reply InvalidOpcode() { return Reply::Check(kIllegalRequest, 0x20, 0x00); }
inline Reply InvalidFieldInCdb() { return Reply::Check(kIllegalRequest, 0x24, 0x00); }
inline Reply InvalidFieldInParameters() { return Reply::Check(kIllegalRequest, 0x26, 0x00); }
inline Reply ParameterListLengthError() { return Reply::Check(kIllegalRequest, 0x1A, 0x00); }
inline Reply LbaOutOfRange() { return Reply::Check(kIllegalRequest, 0x21, 0x00); }
inline Reply InvalidAddressForWrite() { return Reply::Check(kIllegalRequest, 0x21, 0x02); }
inline Reply CannotWriteIncompatibleFormat() { return Reply::Check(kIllegalRequest, 0x30, 0x05); }
inline Reply CannotFormatIncompatibleMedium() { return Reply::Check(kIllegalRequest, 0x30, 0x06); }
inline Reply CommandSequenceError() { return Reply::Check(kIllegalRequest, 0x2C, 0x00); }
inline Reply WriteProtected() { return Reply::Check(kDataProtect, 0x27, 0x00); }
inline Reply WriteError() { return Reply::Check(kMediumError, 0x0C, 0x00); }
inline Reply UnrecoveredReadError() { return Reply::Check(kMediumError, 0x11, 0x00); }
inline Reply PowerOnReset() { return Reply::Check(kUnitAttention, 0x29, 0x00); }

// The answer to a refusal of the medium model.
inline Reply Refused(Refusal r) {
  switch (r) {
    case Refusal::None: return Reply::Ok();
    case Refusal::InvalidAddress: return InvalidAddressForWrite();
    case Refusal::OutOfRange: return LbaOutOfRange();
    case Refusal::IncompatibleFormat: return CannotWriteIncompatibleFormat();
    case Refusal::CannotFormat: return CannotFormatIncompatibleMedium();
    case Refusal::SequenceError: return CommandSequenceError();
    case Refusal::InvalidField: return InvalidFieldInCdb();
    case Refusal::InvalidParameter: return InvalidFieldInParameters();
    case Refusal::WriteProtected: return WriteProtected();
  }
  return InvalidFieldInCdb();
}
}  // namespace vd

}  // namespace platform
