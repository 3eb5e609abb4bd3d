/*
 * Turns text such as "busy=3,4x" into a pace and a set of faults, and splits a drive spec into
 * file, profile and options. The spec splitter passes each colon-separated segment to the list
 * parser, which passes each comma-separated item to the single-option parser, and that one tries a
 * pace before the named faults. Nothing here touches a drive: the results are plain values for the
 * caller to apply.
 */
#include "platform/VirtualDriveFaults.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "platform/VirtualProfiles.h"

namespace platform {

namespace {

// Keeps every count small enough for the casts to int below.
constexpr int kMaxCount = 1000000;

// The whole text must be decimal digits: a sign, a space, trailing characters or a number too big
// for 64 bits fail. On failure value may already have been overwritten, so use it only after true.
bool ParseCount(std::string_view text, uint64_t max, uint64_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && value <= max;
}

}  // namespace

// This list is separate from the parser, so a new option has to be added here and in
// ParseVirtualDriveOption.
const std::vector<VirtualDriveOptionHelp>& VirtualDriveOptionHelps() {
  static const std::vector<VirtualDriveOptionHelp> helps = {
      {"Nx", "write no faster than a real drive at Nx (4x, 2.4x); 1x = 150 KiB/s on CD, 1385 kB/s on DVD, "
             "4495 kB/s on BD"},
      {"write-error=LBA", "a WRITE (10) covering LBA answers 03/0C/00"},
      {"read-error=LBA", "a READ (10) covering LBA answers 03/11/00"},
      {"altered=LBA", "the first READ (10) covering LBA finds one byte of that sector inverted in the medium file"},
      {"busy=N", "N commands answer BUSY"},
      {"not-ready=N", "N commands answer 02/04/08"},
      {"reset", "one command answers 06/29/00"},
      {"reset-sector0=N", "the next N WRITE (10) at sector 0 answer 06/29/00"},
      {"sync-error[=N]", "every SYNCHRONIZE CACHE, or the next N, answers 03/0C/00"},
      {"close-error[=N]", "every CLOSE TRACK/SESSION, or the next N, answers 03/0C/00"},
      {"hold-write=LBA", "the WRITE (10) covering LBA and every later one answer 02/04/08 without end"},
      {"hold-read=LBA", "a READ (10) covering LBA answers 02/04/08 without end"},
      {"empty-tray", "the closed tray holds no medium (02/3A/01)"},
      {"refuse-unformatted", "a write to an unformatted DVD+RW answers 05/30/05"},
  };
  return helps;
}

std::optional<double> ParsePace(std::string_view text) {
  if (text.size() < 2 || text.size() > 12 || (text.back() != 'x' && text.back() != 'X')) return std::nullopt;
  const std::string number(text.substr(0, text.size() - 1));
  // strtod would also take signs, exponents, hex, "inf" and "nan"; this leaves it digits and
  // points only.
  if (number.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  // The end check refuses "1.2.3x", where strtod stops after 1.2, and "0x" fails for not being
  // above zero.
  if (end != number.c_str() + number.size() || !(value > 0.0) || value > 1000.0) return std::nullopt;
  return value;
}

bool ParseVirtualDriveOption(std::string_view text, VirtualDriveOptions& options) {
  if (auto pace = ParsePace(text)) {
    options.Pace = pace;
    return true;
  }
  VirtualDriveFaults& f = options.Faults;
  if (text == "reset") return f.Reset = true;
  if (text == "empty-tray") return f.EmptyTray = true;
  if (text == "refuse-unformatted") return f.RefuseUnformattedWrite = true;
  // Only the bare words match here; "sync-error=2" goes on to the counts below and replaces kEvery
  // with 2.
  if (text == "sync-error" || text == "close-error") {
    (text == "sync-error" ? f.SyncErrors : f.CloseErrors) = VirtualDriveFaults::kEvery;
    return true;
  }
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string_view key = text.substr(0, equals);
  const std::string_view value = text.substr(equals + 1);
  uint64_t n = 0;
  if (key == "hold-write" || key == "hold-read") {
    if (!ParseCount(value, UINT32_MAX, n)) return false;
    (key == "hold-write" ? f.HoldWriteAt : f.HoldReadAt) = static_cast<uint32_t>(n);
    return true;
  }
  // These LBAs accumulate over repeated options, whereas a repeated hold keeps just the last one.
  if (key == "write-error" || key == "read-error" || key == "altered") {
    if (!ParseCount(value, UINT32_MAX, n)) return false;
    (key == "write-error" ? f.WriteErrors : key == "read-error" ? f.ReadErrors : f.AlteredSectors)
        .insert(static_cast<uint32_t>(n));
    return true;
  }
  if (!ParseCount(value, kMaxCount, n)) return false;
  if (key == "busy") {
    f.BusyCommands = static_cast<int>(n);
  } else if (key == "not-ready") {
    f.NotReadyAnswers = static_cast<int>(n);
  } else if (key == "reset-sector0") {
    f.ResetSectorZeroWrites = static_cast<int>(n);
  } else if (key == "sync-error") {
    f.SyncErrors = static_cast<int>(n);
  } else if (key == "close-error") {
    f.CloseErrors = static_cast<int>(n);
  } else {
    return false;
  }
  return true;
}

bool ParseVirtualDriveOptions(std::string_view text, VirtualDriveOptions& options) {
  // Works on a copy, so one bad item leaves options untouched.
  VirtualDriveOptions parsed = options;
  size_t at = 0;
  // With <=, empty text or a trailing comma yields an empty item, which is refused.
  while (at <= text.size()) {
    const size_t end = std::min(text.find(',', at), text.size());
    if (!ParseVirtualDriveOption(text.substr(at, end - at), parsed)) return false;
    at = end + 1;
  }
  options = std::move(parsed);
  return true;
}

VirtualDriveSpec SplitVirtualDriveSpec(const std::string& spec, VirtualDriveOptions options) {
  VirtualDriveSpec parsed{spec, std::nullopt, std::move(options)};
  std::string rest = spec;
  VirtualDriveOptions fromSpec;
  // Segments are taken from the right, so "a:b.img:busy=3:4x" gives up "4x", then "busy=3", and
  // stops at "b.img", leaving "a:b.img". When a single-valued option repeats across segments, the
  // leftmost wins, being parsed last.
  for (;;) {
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos) break;
    const std::string segment = rest.substr(colon + 1);
    if (auto profile = ProfileFromName(segment)) {
      parsed.Profile = profile;
      rest.resize(colon);
      // A profile ends the search: whatever stands left of it belongs to the file name, even if it
      // reads like an option.
      break;
    }
    if (!ParseVirtualDriveOptions(segment, fromSpec)) break;
    rest.resize(colon);
  }
  parsed.File = rest;
  if (fromSpec.Pace) parsed.Options.Pace = fromSpec.Pace;
  // Faults in the spec replace the given ones as a whole: "write-error=1000" drops a "busy=3"
  // passed in. The pace is overridden separately.
  if (fromSpec.Faults.Any()) parsed.Options.Faults = fromSpec.Faults;
  return parsed;
}

}  // namespace platform
