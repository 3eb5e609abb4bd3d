#include "platform/VirtualMedium.h"

#include <algorithm>

namespace platform::vd {

namespace {

constexpr uint32_t kCdTrackGap = 150;            // pre-gap of the next track
constexpr uint32_t kCdFirstSessionGap = 11400;   // lead-out, lead-in and pre-gap
constexpr uint32_t kCdNextSessionGap = 6900;
constexpr uint32_t kDvdSessionGap = 30720;       // border-out and next border-in
constexpr uint32_t kEccBlock = 16;
constexpr uint8_t kMultiSessionNextAllowed = 3;  // write parameters field 11b

}  // namespace

VirtualMedium VirtualMedium::Blank(uint16_t profile, uint64_t fileSize) {
  const ProfileInfo& info = InfoOf(profile);
  MediumState m;
  m.Profile = profile;
  m.Capacity = info.Capacity;
  switch (info.MediumKind) {
    case Kind::None:
      break;
    case Kind::Rom:
      m.Capacity = static_cast<uint32_t>(std::min<uint64_t>((fileSize + kBlockSize - 1) / kBlockSize, UINT32_MAX));
      m.Finalized = true;
      m.Tracks.push_back({1, 0, 0, m.Capacity, true});
      break;
    case Kind::Sequential:
      m.Tracks.push_back({1, 0, 0, 0, false});
      break;
    case Kind::RestrictedOverwrite:
      m.Formatted = true;
      break;
    case Kind::Random:
      // A DVD+RW comes blank; DVD-RAM and BD-RE come formatted.
      m.Formatted = profile != kProfileDvdPlusRw;
      break;
  }
  return VirtualMedium(std::move(m));
}

// ---------------------------------------------------------------------------
// What the medium reports.

uint8_t VirtualMedium::DiscStatus() const {
  const Kind k = Info().MediumKind;
  if (k == Kind::Rom || k == Kind::RestrictedOverwrite) return 2;
  if (k == Kind::Random) {
    if (s_.Profile == kProfileDvdPlusRw) return s_.Formatted ? 2 : 0;
    return 3;  // random-access media
  }
  if (s_.Finalized) return 2;
  for (const Track& t : s_.Tracks) {
    if (t.Written || t.Reserved || t.Closed) return 1;
  }
  return 0;
}

uint8_t VirtualMedium::LastSessionState() const {
  if (!IsSequential()) return DiscStatus() == 0 ? 0 : 3;
  if (s_.Finalized) return 3;
  const uint16_t last = SessionCount();
  for (const Track& t : s_.Tracks) {
    if (t.Session == last && (t.Written || t.Reserved)) return 1;
  }
  return 0;
}

uint16_t VirtualMedium::SessionCount() const {
  return s_.Tracks.empty() ? uint16_t{1} : s_.Tracks.back().Session;
}

uint32_t VirtualMedium::TrackSize(const Track& t) const {
  if (t.Reserved) return t.Reserved;
  if (t.Closed) return t.Written;
  return s_.Capacity - t.Start;  // the open track runs to the end of the medium
}

uint32_t VirtualMedium::RecordedEnd() const {
  uint32_t end = 0;
  for (const Track& t : s_.Tracks) {
    if (t.Written) end = std::max(end, t.Start + t.Written);
  }
  return end;
}

int VirtualMedium::OpenTrackIndex() const {
  for (size_t i = 0; i < s_.Tracks.size(); ++i) {
    const Track& t = s_.Tracks[i];
    if (!t.Closed && (t.Reserved ? t.Written < t.Reserved : i + 1 == s_.Tracks.size())) return static_cast<int>(i);
  }
  return -1;
}

Track* VirtualMedium::OpenTrack() {
  const int i = OpenTrackIndex();
  return i < 0 ? nullptr : &s_.Tracks[static_cast<size_t>(i)];
}

bool VirtualMedium::IsRecorded(uint32_t lba, uint32_t count) const {
  if (IsRom()) return true;
  if (IsOverwritable()) return s_.Formatted;
  for (const Track& t : s_.Tracks) {
    if (lba >= t.Start && uint64_t{lba} + count <= uint64_t{t.Start} + t.Written) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Writing.

// The track whose next writable address is lba: an open reserved track or
// the invisible track.
int VirtualMedium::WriteTargetIndex(uint32_t lba) const {
  if (s_.Finalized) return -1;
  int target = -1;
  for (size_t i = 0; i < s_.Tracks.size(); ++i) {
    const Track& t = s_.Tracks[i];
    const bool open = !t.Closed && (t.Reserved || i + 1 == s_.Tracks.size());
    if (open && t.Start + t.Written == lba) target = static_cast<int>(i);
  }
  return target;
}

Refusal VirtualMedium::CheckWrite(uint32_t lba, uint32_t count, bool autoFormat) const {
  if (IsRom() || Info().MediumKind == Kind::None) return Refusal::WriteProtected;
  if (uint64_t{lba} + count > s_.Capacity) return Refusal::OutOfRange;
  if (IsSequential()) {
    const int target = WriteTargetIndex(lba);
    if (target < 0) return Refusal::InvalidAddress;
    const Track& t = s_.Tracks[static_cast<size_t>(target)];
    if (t.Reserved && uint64_t{lba} + count > uint64_t{t.Start} + t.Reserved) return Refusal::InvalidAddress;
    return Refusal::None;
  }
  if (s_.Profile == kProfileDvdPlusRw && !s_.Formatted && !autoFormat) return Refusal::IncompatibleFormat;
  if (s_.Profile != kProfileDvdPlusRw && !s_.Formatted) return Refusal::IncompatibleFormat;
  if (IsRestrictedOverwrite() && (lba % kEccBlock || count % kEccBlock)) return Refusal::InvalidAddress;
  return Refusal::None;
}

void VirtualMedium::CommitWrite(uint32_t lba, uint32_t count) {
  if (IsSequential()) {
    const int target = WriteTargetIndex(lba);
    if (target >= 0) s_.Tracks[static_cast<size_t>(target)].Written += count;
    return;
  }
  if (s_.Profile == kProfileDvdPlusRw) s_.Formatted = true;  // formatted in the background as it writes
}

// ---------------------------------------------------------------------------
// Tracks and sessions.

// Closes a track: a reserved track is padded to its size; an open track
// that took data ends there and an invisible track follows it.
void VirtualMedium::CloseTrack(Track& t) {
  if (t.Closed || (!t.Reserved && !t.Written)) return;
  const bool wasInvisible = !t.Reserved && &t == &s_.Tracks.back();
  if (t.Reserved) t.Written = t.Reserved;
  t.Closed = true;
  if (wasInvisible) {
    const uint32_t gap = Info().MediumFamily == Family::Cd ? kCdTrackGap : 0;
    const uint64_t start = uint64_t{t.Start} + t.Written + gap;
    const uint16_t session = t.Session;
    if (start < s_.Capacity) s_.Tracks.push_back({session, static_cast<uint32_t>(start), 0, 0, false});
  }
}

void VirtualMedium::StartNewSession(uint32_t previousEnd) {
  const uint16_t session = SessionCount();
  uint32_t gap = 0;
  switch (Info().MediumFamily) {
    case Family::Cd: gap = session == 1 ? kCdFirstSessionGap : kCdNextSessionGap; break;
    case Family::Dvd: gap = kDvdSessionGap; break;
    case Family::Bd: gap = 0; break;
  }
  const uint64_t start = uint64_t{previousEnd} + gap;
  if (start + 1 > s_.Capacity) {
    s_.Finalized = true;  // no room for another session
    return;
  }
  s_.Tracks.push_back({static_cast<uint16_t>(session + 1), static_cast<uint32_t>(start), 0, 0, false});
}

// CD and DVD-R/-RW leave the choice between closing and finalizing to the
// write parameters; DVD+R and BD-R close a session with function 2 and
// finalize only with functions 5 and 6.
bool VirtualMedium::ClosesSessionByWriteParameters() const {
  const uint16_t p = s_.Profile;
  return p != kProfileDvdPlusR && p != kProfileDvdPlusRDl && p != kProfileBdR;
}

Refusal VirtualMedium::Close(uint8_t function, uint32_t number, uint8_t multiSession) {
  if (IsRom() || Info().MediumKind == Kind::None) return Refusal::IncompatibleFormat;
  if (IsOverwritable()) return function >= 1 && function <= 3 ? Refusal::None : Refusal::InvalidField;
  const bool plusR = s_.Profile == kProfileDvdPlusR || s_.Profile == kProfileDvdPlusRDl;
  const bool finalizeFunction = (plusR && function == 5) || ((plusR || s_.Profile == kProfileBdR) && function == 6);
  if (function != 1 && function != 2 && !finalizeFunction) return Refusal::InvalidField;
  if (s_.Finalized) return Refusal::SequenceError;
  std::vector<Track>& tracks = s_.Tracks;
  if (function == 1) {
    Track* t = nullptr;
    if (number == 0 || number == 0xFF) {
      t = OpenTrack();
    } else if (number <= tracks.size()) {
      t = &tracks[number - 1];
    }
    if (!t) return Refusal::InvalidField;
    CloseTrack(*t);
    return Refusal::None;
  }
  const uint16_t session = SessionCount();
  bool sessionHasData = false;
  for (size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].Session == session && (tracks[i].Written || tracks[i].Reserved)) {
      sessionHasData = true;
      CloseTrack(tracks[i]);
    }
  }
  if (!sessionHasData && session == 1) return Refusal::SequenceError;
  const bool finalize =
      finalizeFunction || (ClosesSessionByWriteParameters() && multiSession != kMultiSessionNextAllowed);
  // Nothing to close: the session stays open, its invisible track where it
  // was (after the gap behind the session before it).
  if (!finalize && !sessionHasData) return Refusal::None;
  // The empty invisible track of the session goes; a new session brings its own.
  if (!tracks.empty() && !tracks.back().Closed && !tracks.back().Reserved && !tracks.back().Written) tracks.pop_back();
  if (finalize) {
    s_.Finalized = true;
  } else {
    StartNewSession(RecordedEnd());
  }
  return Refusal::None;
}

Refusal VirtualMedium::ReserveTrack(uint32_t blocks) {
  if (!IsSequential()) return Refusal::IncompatibleFormat;
  if (Info().MediumFamily != Family::Cd) blocks = (blocks + kEccBlock - 1) / kEccBlock * kEccBlock;  // whole ECC blocks
  if (s_.Finalized || s_.Tracks.empty()) return Refusal::SequenceError;
  Track& invisible = s_.Tracks.back();
  if (invisible.Closed || invisible.Reserved || invisible.Written) return Refusal::SequenceError;
  if (blocks == 0 || uint64_t{invisible.Start} + blocks > s_.Capacity) return Refusal::InvalidField;
  invisible.Reserved = blocks;
  const uint32_t next = invisible.Start + blocks;
  const uint16_t session = invisible.Session;
  if (next < s_.Capacity) s_.Tracks.push_back({session, next, 0, 0, false});
  return Refusal::None;
}

// ---------------------------------------------------------------------------
// Formats and blanking.

Refusal VirtualMedium::Format(uint8_t type, uint32_t blocks) {
  const ProfileInfo& info = Info();
  if (info.Formats.empty()) return Refusal::CannotFormat;
  const FormatOffer* offer = nullptr;
  for (const FormatOffer& f : info.Formats) {
    // Quick grow applies only to a restricted overwrite disc.
    if (f.Type == type && !(type == 0x13 && s_.Profile != kProfileDvdRwRestricted)) offer = &f;
  }
  if (!offer || blocks > offer->Blocks) return Refusal::InvalidParameter;
  const uint32_t capacity = offer->Blocks;
  if (s_.Profile == kProfileDvdRwSequential || s_.Profile == kProfileDvdRwRestricted) {
    // Any format leaves a DVD-RW in restricted overwrite mode.
    s_ = MediumState{};
    s_.Profile = kProfileDvdRwRestricted;
  }
  s_.Capacity = capacity;
  s_.Formatted = true;
  return Refusal::None;
}

bool VirtualMedium::FormatErases(uint8_t type) const {
  return !(type == 0x13 && s_.Profile == kProfileDvdRwRestricted);
}

bool VirtualMedium::FormatIsFull(uint8_t type, uint8_t subtype) const {
  return type == 0x00 || type == 0x10 || (type == 0x30 && subtype == 0);
}

Refusal VirtualMedium::BlankMedium(uint8_t type) {
  if (!Info().Blankable) return Refusal::IncompatibleFormat;
  if (type > 1) return Refusal::InvalidField;  // whole disc (0) and minimal (1) only
  // A blanked DVD-RW is sequential again.
  const uint16_t profile = s_.Profile == kProfileDvdRwRestricted ? uint16_t{kProfileDvdRwSequential} : s_.Profile;
  *this = Blank(profile);
  return Refusal::None;
}

}  // namespace platform::vd
