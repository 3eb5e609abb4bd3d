// The virtual medium's state file, as a user or a crash may have left it:
// what loads must be a medium the drive can answer for and go on
// recording on (or format, or blank), and what the drive saves after that
// must load again as the same medium.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/VirtualMedium.h"
#include "platform/VirtualMediumStore.h"

namespace {

using platform::vd::MediumState;
using platform::vd::Refusal;
using platform::vd::VirtualMedium;

// Saved and loaded again, a state is the same state.
void CheckRoundTrip(const MediumState& state) {
  MediumState again;
  std::string error;
  if (!platform::vd::ParseState(platform::vd::FormatState(state), again, error) || !(again == state)) std::abort();
}

// What the drive asks of a loaded medium when answering READ DISC and
// TRACK INFORMATION and READ (10), then a recording's steps: a write at
// the next writable address, the track and the session closed.
void UseAsDrive(VirtualMedium& medium) {
  (void)medium.DiscStatus();
  (void)medium.LastSessionState();
  (void)medium.SessionCount();
  const uint32_t end = medium.RecordedEnd();
  for (const platform::vd::Track& t : medium.Tracks()) (void)medium.TrackSize(t);
  (void)medium.IsRecorded(0, end > 0 ? end : 1);
  const int open = medium.OpenTrackIndex();
  uint32_t next = 0;
  if (open >= 0) {
    const platform::vd::Track& t = medium.Tracks()[static_cast<size_t>(open)];
    next = t.Start + t.Written;
  }
  if (medium.CheckWrite(next, 16, true) == Refusal::None) medium.CommitWrite(next, 16);
  (void)medium.Close(1, 0xFF, 3);
  (void)medium.Close(2, 0, 3);
  (void)medium.ReserveTrack(32);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  MediumState state;
  std::string error;
  if (!platform::vd::ParseState(text, state, error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  CheckRoundTrip(state);
  VirtualMedium medium(state);
  UseAsDrive(medium);
  CheckRoundTrip(medium.State());

  // Formatted or blanked instead, as FORMAT UNIT and BLANK leave it.
  for (const platform::vd::FormatOffer& offer : medium.Info().Formats) {
    VirtualMedium formatted(state);
    if (formatted.Format(offer.Type, offer.Blocks) == Refusal::None) CheckRoundTrip(formatted.State());
  }
  for (uint8_t type : {uint8_t{0}, uint8_t{1}}) {
    VirtualMedium blanked(state);
    if (blanked.BlankMedium(type) == Refusal::None) CheckRoundTrip(blanked.State());
  }
  return 0;
}
