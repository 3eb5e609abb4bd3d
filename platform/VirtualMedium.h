// The medium of the virtual drive as a recorder sees it: its sessions and
// tracks, disc status, next writable address and format state, with the
// rules by which writes, reservations, closes, formats and blanking change
// them. No command blocks and no files here: the drive turns commands into
// these calls and the refusals into sense codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/VirtualProfiles.h"

namespace platform::vd {

struct Track {
  uint16_t Session = 1;
  uint32_t Start = 0;
  uint32_t Reserved = 0;  // reserved size in blocks, 0 when not reserved
  uint32_t Written = 0;   // blocks written from Start
  bool Closed = false;

  bool operator==(const Track&) const = default;
};

// What a medium keeps between runs (the state file holds exactly this).
struct MediumState {
  uint16_t Profile = kProfileNone;
  uint32_t Capacity = 0;     // blocks the medium holds (formatted capacity)
  bool Formatted = false;    // rewritable media that need a format
  bool Finalized = false;    // no further session can be added
  std::string Timestamp;     // DVD-R time stamp, as sent
  std::vector<Track> Tracks;

  bool operator==(const MediumState&) const = default;
};

// Why the medium refuses an operation; the drive maps each to its sense.
enum class Refusal : uint8_t {
  None,
  InvalidAddress,       // 05/21/02: not the next writable address, not in a packet
  OutOfRange,           // 05/21/00
  IncompatibleFormat,   // 05/30/05: not writable in its present format
  CannotFormat,         // 05/30/06
  SequenceError,        // 05/2C/00
  InvalidField,         // 05/24/00
  InvalidParameter,     // 05/26/00
  WriteProtected,       // 07/27/00
};

class VirtualMedium {
 public:
  VirtualMedium() = default;
  explicit VirtualMedium(MediumState state) : s_(std::move(state)) {}

  // A blank medium of a profile as it comes out of its wrapper; a pressed
  // (ROM) medium holds fileSize bytes, one closed track.
  static VirtualMedium Blank(uint16_t profile, uint64_t fileSize = 0);

  const MediumState& State() const { return s_; }
  uint16_t Profile() const { return s_.Profile; }
  uint32_t Capacity() const { return s_.Capacity; }
  bool Formatted() const { return s_.Formatted; }
  bool Finalized() const { return s_.Finalized; }
  const std::vector<Track>& Tracks() const { return s_.Tracks; }
  const ProfileInfo& Info() const { return InfoOf(s_.Profile); }

  bool IsSequential() const { return Info().MediumKind == Kind::Sequential; }
  bool IsRom() const { return Info().MediumKind == Kind::Rom; }
  bool IsRestrictedOverwrite() const { return Info().MediumKind == Kind::RestrictedOverwrite; }
  // Written anywhere inside the formatted size (DVD+RW, DVD-RAM, BD-RE,
  // DVD-RW restricted overwrite).
  bool IsOverwritable() const {
    return Info().MediumKind == Kind::Random || Info().MediumKind == Kind::RestrictedOverwrite;
  }

  // READ DISC INFORMATION's disc status (0 blank, 1 appendable, 2 complete,
  // 3 random access) and state of the last session (0 empty, 1 incomplete,
  // 3 complete).
  uint8_t DiscStatus() const;
  uint8_t LastSessionState() const;
  uint16_t SessionCount() const;
  uint32_t TrackSize(const Track& t) const;
  // One past the last written block of any track.
  uint32_t RecordedEnd() const;
  // The index of the track a write goes to next (an open reserved track
  // with room, else the invisible track); -1 when none is open.
  int OpenTrackIndex() const;
  // Whether an LBA range holds recorded data that reads back.
  bool IsRecorded(uint32_t lba, uint32_t count) const;

  // Whether a write of count blocks at lba may go to the medium.
  // Overwritable media take it anywhere inside their formatted size (a
  // restricted-overwrite DVD-RW in whole 16-block packets); sequential
  // media only at the next writable address of an open track. An
  // unformatted DVD+RW takes it only when autoFormat is set (the drive then
  // formats as it writes).
  Refusal CheckWrite(uint32_t lba, uint32_t count, bool autoFormat) const;
  // Counts a write that CheckWrite admitted and that reached the medium.
  void CommitWrite(uint32_t lba, uint32_t count);

  // CLOSE TRACK/SESSION. function: 1 track, 2 session, 3 (DVD+RW) stop
  // the background format, 5 (DVD+R, DVD+R DL) and 6 (those and BD-R)
  // finalize. A track number of 0 or FFh names the open track. On CD,
  // DVD-R and DVD-RW the write parameters' multi-session field decides what
  // closing a session does: 11b leaves the disc appendable, 00b and 01b
  // finalize it; DVD+R and BD-R ignore it (function 2 always leaves the
  // disc appendable while there is room).
  Refusal Close(uint8_t function, uint32_t number, uint8_t multiSession);
  Refusal ReserveTrack(uint32_t blocks);
  // FORMAT UNIT with a format type and block count from the list.
  Refusal Format(uint8_t type, uint32_t blocks);
  // Whether a format loses what the medium held (all but a DVD-RW quick
  // grow, 13h), and whether it is a full (certifying) one that takes the
  // time of writing the whole medium.
  bool FormatErases(uint8_t type) const;
  bool FormatIsFull(uint8_t type, uint8_t subtype) const;
  // BLANK: a whole-disc or minimal blank leaves a blank medium (a DVD-RW
  // sequential again).
  Refusal BlankMedium(uint8_t type);
  void SetTimestamp(std::string stamp) { s_.Timestamp = std::move(stamp); }

 private:
  Track* OpenTrack();
  int WriteTargetIndex(uint32_t lba) const;
  void CloseTrack(Track& t);
  void StartNewSession(uint32_t previousEnd);
  bool ClosesSessionByWriteParameters() const;

  MediumState s_;
};

}  // namespace platform::vd
