// The virtual drive's recording commands: reading and writing sectors,
// flushing the buffer, closing tracks and sessions, reserving, formatting,
// blanking and the DVD-R time stamp. The medium model decides what is
// allowed; these handlers turn its refusals into sense data and move the
// sectors between the command and the medium file.
#include <algorithm>

#include "platform/VirtualDriveWire.h"

namespace platform {

using namespace vd;

namespace {

// How long a paced drive takes for its quick long operations.
constexpr double kCloseSeconds = 1.0;
// Used for closes other than that of a track, and for formats and blanks that do not go over the
// whole medium.
constexpr double kQuickOperationSeconds = 5.0;

// Finds the first marked LBA at or after the start and tests its distance, which cannot overflow
// as lba + count could. With 1000 marked, 16 sectors from 990 match since 10 < 16, and a request
// from 1001 does not.
bool Covers(const std::set<uint32_t>& lbas, uint32_t lba, uint32_t count) {
  auto it = lbas.lower_bound(lba);
  return it != lbas.end() && *it - lba < count;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading and writing.

Reply VirtualDrive::Read10(const Command& c) {
  const uint32_t lba = GetBE32(c.Cdb + 2);
  const uint32_t count = GetBE16(c.Cdb + 7);
  // The sum is taken in 64 bits, so an address near FFFFFFFFh cannot wrap round into the valid
  // range.
  if (uint64_t{lba} + count > medium_.Capacity()) return LbaOutOfRange();
  if (count == 0) return Reply::Ok();
  // Sectors inside the capacity that were not recorded are answered like addresses beyond the end.
  if (!medium_.IsRecorded(lba, count)) return LbaOutOfRange();
  if (Covers(faults_.ReadErrors, lba, count)) return UnrecoveredReadError();
  // The first comparison keeps the unsigned subtraction from wrapping when the held sector lies
  // before the request.
  if (faults_.HoldReadAt && *faults_.HoldReadAt >= lba && *faults_.HoldReadAt - lba < count) {
    return Reply::Check(kNotReady, 0x04, 0x08);
  }
  const uint64_t bytes = uint64_t{count} * kBlockSize;
  if (c.Direction != DataDirection::In || !c.Buffer || c.Length < bytes) return Reply::HostFailure(EINVAL);
  // Comes after every refusal, so that a read that is turned down does not use up the alteration.
  AlterSectorsBeforeRead(lba, count);
  if (!file_.Read(lba, count, c.Buffer)) return UnrecoveredReadError();
  return Reply::Ok();
}

// The altered-medium fault: the sectors of the request marked altered
// change in the medium file, once, before they are read.
void VirtualDrive::AlterSectorsBeforeRead(uint32_t lba, uint32_t count) {
  while (Covers(faults_.AlteredSectors, lba, count)) {
    const uint32_t sector = *faults_.AlteredSectors.lower_bound(lba);
    // Erasing before the file is touched makes the change happen once and ends the loop even when
    // the sector cannot be read.
    faults_.AlteredSectors.erase(sector);
    uint8_t data[kBlockSize];
    if (!file_.Read(sector, 1, data)) continue;
    data[kBlockSize / 2] = static_cast<uint8_t>(~data[kBlockSize / 2]);
    file_.Write(sector, 1, data);
  }
}

Reply VirtualDrive::Write10(const Command& c) {
  const uint32_t lba = GetBE32(c.Cdb + 2);
  const uint32_t count = GetBE16(c.Cdb + 7);
  if (medium_.IsRom()) return WriteProtected();
  if (count == 0) return Reply::Ok();
  const uint64_t bytes = uint64_t{count} * kBlockSize;
  const uint8_t* data = c.Parameters(static_cast<uint32_t>(bytes));
  if (!data) return Reply::HostFailure(EINVAL);
  // The flag is kept, so later writes are held wherever they go, not just those that cover the
  // LBA.
  if (faults_.HoldWriteAt && *faults_.HoldWriteAt >= lba && *faults_.HoldWriteAt - lba < count) writesHeld_ = true;
  if (writesHeld_) return Reply::Check(kNotReady, 0x04, 0x08);  // a long write that does not end
  if (lba == 0 && faults_.ResetSectorZeroWrites > 0) {
    --faults_.ResetSectorZeroWrites;
    return PowerOnReset();
  }
  // A test write runs the same checks and commits to its target, but leaves the medium file alone
  // and marks nothing as changed.
  const bool simulate = TestWriteActive();
  VirtualMedium& target = WriteTarget();
  // Asked before the injected write error, so that a write the medium does not allow gets its own
  // refusal.
  const Refusal refusal = target.CheckWrite(lba, count, !refuseUnformattedWrite_);
  if (refusal != Refusal::None) return Refused(refusal);
  if (Covers(faults_.WriteErrors, lba, count)) return WriteError();
  if (!simulate && !file_.Write(lba, count, data)) return WriteError();
  // The commit follows the file write, so a failed write is not counted as recorded.
  target.CommitWrite(lba, count);
  if (!simulate) MarkChanged();
  stats_.BlocksWritten += count;
  FillBuffer(static_cast<uint32_t>(bytes));
  return Reply::Ok();
}

Reply VirtualDrive::SynchronizeCache(const Command& c) {
  const bool immediate = c.Cdb[1] & 0x02;
  // The buffer is drained before the injected error is considered, so a failing flush drains it
  // too.
  DrainBufferFully(immediate);
  if (TakeFaultAnswer(faults_.SyncErrors)) return WriteError();
  // The sectors are flushed before the state that describes them is saved.
  if (!file_.Sync()) return WriteError();
  if (dirty_ && !SaveStateLocked()) return WriteError();
  return Reply::Ok();
}

// ---------------------------------------------------------------------------
// Tracks, sessions, formats.

Reply VirtualDrive::CloseTrackSession(const Command& c) {
  const bool immediate = c.Cdb[1] & 0x01;
  const uint8_t function = c.Cdb[2] & 0x07;
  const uint32_t number = GetBE16(c.Cdb + 4);
  // A refused close leaves the track or session open.
  if (TakeFaultAnswer(faults_.CloseErrors)) return WriteError();
  if (TestWriteActive() && medium_.IsSequential()) {
    // A simulation ends: nothing stays.
    if (function != 1 && function != 2 && function != 5 && function != 6) return InvalidFieldInCdb();
    // Closing a test write only drops the simulation; medium_ is not asked to close anything.
    simulation_.reset();
    LongOperation(0x07, immediate, kCloseSeconds);
    return Reply::Ok();
  }
  // Read before Close(), which works on the medium.
  const bool sequential = medium_.IsSequential();
  const Refusal refusal = medium_.Close(function, number, MultiSessionField());
  if (refusal != Refusal::None) return Refused(refusal);
  if (sequential) {
    MarkChanged();
    // Saved before the long operation starts, so that a failure is reported by this command.
    if (!SaveStateLocked()) return WriteError();
  }
  // Closing a track is the short case; every other function takes the longer time.
  LongOperation(0x07, immediate, function == 1 ? kCloseSeconds : kQuickOperationSeconds);  // lead-out, border
  return Reply::Ok();
}

Reply VirtualDrive::ReserveTrack(const Command& c) {
  const uint32_t size = GetBE32(c.Cdb + 5);
  const Refusal refusal = WriteTarget().ReserveTrack(size);
  if (refusal != Refusal::None) return Refused(refusal);
  if (!TestWriteActive()) {
    MarkChanged();
    if (!SaveStateLocked()) return WriteError();
  }
  return Reply::Ok();
}

Reply VirtualDrive::FormatUnit(const Command& c) {
  const bool formatData = c.Cdb[1] & 0x10;
  // Needs a parameter list and format code 1; anything else is refused before the medium is looked
  // at.
  if (!formatData || (c.Cdb[1] & 0x07) != 1) return InvalidFieldInCdb();
  if (medium_.Info().Formats.empty()) return CannotFormatIncompatibleMedium();
  const uint8_t* list = c.Parameters(12);
  if (!list) return ParameterListLengthError();
  // The 12 bytes are a 4-byte header and one 8-byte descriptor, so the header must announce 8.
  if (GetBE16(list + 2) != 8) return InvalidFieldInParameters();
  const bool immediate = list[1] & 0x02;
  const uint32_t blocks = GetBE32(list + 4);
  // The byte holds the type in its upper six bits and the subtype in the lower two: 98h is type
  // 26h, subtype 0.
  const uint8_t type = list[8] >> 2;
  const uint8_t subtype = list[8] & 0x03;
  // Both questions are put before Format() changes the medium they are about.
  const bool erases = medium_.FormatErases(type);
  const bool full = medium_.FormatIsFull(type, subtype);
  const Refusal refusal = medium_.Format(type, blocks);
  if (refusal != Refusal::None) return Refused(refusal);
  // The file is cleared only once the medium has accepted the format, so a refusal costs no data.
  if (erases && !file_.Clear()) return WriteError();
  simulation_.reset();
  MarkChanged();
  if (!SaveStateLocked()) return WriteError();
  LongOperation(0x04, immediate, full ? SecondsToWriteWholeMedium() : kQuickOperationSeconds);  // format in progress
  return Reply::Ok();
}

Reply VirtualDrive::Blank(const Command& c) {
  const uint8_t type = c.Cdb[1] & 0x07;
  const bool immediate = c.Cdb[1] & 0x10;
  const Refusal refusal = medium_.BlankMedium(type);
  if (refusal != Refusal::None) return Refused(refusal);
  // Only a full blank clears the file; the quicker types leave its old bytes in place.
  if (type == 0 && !file_.Clear()) return WriteError();
  simulation_.reset();
  MarkChanged();
  if (!SaveStateLocked()) return WriteError();
  LongOperation(0x07, immediate, type == 0 ? SecondsToWriteWholeMedium() : kQuickOperationSeconds);
  return Reply::Ok();
}

// ---------------------------------------------------------------------------
// DVD structures.

Reply VirtualDrive::SendDvdStructure(const Command& c) {
  const uint8_t format = c.Cdb[7];
  const uint32_t listLength = GetBE16(c.Cdb + 8);
  if (format != 0x0F) return InvalidFieldInCdb();  // only the time stamp is taken
  if (medium_.Profile() != kProfileDvdR && medium_.Profile() != kProfileDvdRwSequential) return InvalidFieldInCdb();
  // The list is a 2-byte length and the 20 bytes it announces. The stamp's 14 digits start at
  // offset 8 and end exactly at byte 22.
  const uint8_t* p = listLength >= 22 ? c.Parameters(22) : nullptr;
  if (!p) return ParameterListLengthError();
  if (GetBE16(p) != 20) return InvalidFieldInParameters();
  std::string stamp(reinterpret_cast<const char*>(p + 8), 14);
  if (!std::all_of(stamp.begin(), stamp.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    return InvalidFieldInParameters();
  }
  if (!TestWriteActive()) {
    medium_.SetTimestamp(stamp);
    // The change is only marked here, unlike after a close or format, which save at once.
    MarkChanged();
  }
  return Reply::Ok();
}

}  // namespace platform
