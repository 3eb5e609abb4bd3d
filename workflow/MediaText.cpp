/*
 * Turns block counts, speeds and medium types into display text, and builds a drive's speed list
 * by trying each multiple on the drive itself. The formatting functions depend on their arguments
 * alone, while the probe changes the drive's write speed as it goes. Multiples and speeds are
 * converted through the unit of the medium type.
 */
#include "workflow/MediaText.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_set>

#include "engine/krvDeviceTypes.h"

namespace workflow {

std::string FormatThousands(uint64_t value) {
  // Appended digit by digit: GCC 12 at -O3 warns falsely of overlapping
  // copies inside std::string::insert.
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets one before the 2
    // (six left) and one before the 5 (three left). The test on i keeps 123456 from starting with
    // one.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string FormatBlocksAsMegabytes(uint64_t blocks) {
  // blocks / 512 with two decimals, the last rounded half up; exact in integers.
  const uint64_t hundredths = (blocks * 100 + 256) / 512;
  // A single digit needs its leading zero: 3 blocks give (300 + 256) / 512 = 1, shown as "0.01
  // MB".
  const uint64_t cents = hundredths % 100;
  return FormatThousands(hundredths / 100) + "." + (cents < 10 ? "0" : "") + std::to_string(cents) + " MB";
}

std::string FormatSpeed(int64_t kilobytesPerSecond) {
  const std::string digits = FormatThousands(static_cast<uint64_t>(std::llabs(kilobytesPerSecond)));
  return (kilobytesPerSecond < 0 ? "-" : "") + digits + " KB/s";
}

std::string MediaDisplayName(uint8_t mediaType) {
  // The top bit is masked off before the lookup, so a type with it set gets the same name as
  // without.
  const char* name = engine::MediaTypeName(mediaType & 0x7F);
  return name ? std::string(name + 2) : "UNKNOWN";
}

double SpeedUnit(uint8_t mediaType) {
  if (mediaType >= engine::mtDVDROM && mediaType <= engine::mtDVDPLUSRDL) return 1385.0;
  if (mediaType >= engine::mtBDROM && mediaType <= engine::mtHDDVDRAM) return 4495.5;
  return 176.46;
}

int64_t RoundHalfEven(double value) {
  // nearbyint rounds in the current mode; the default one breaks ties to even.
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(value);
  std::fesetround(saved);
  return static_cast<int64_t>(rounded);
}

uint16_t SpeedOfMultiple(int64_t multiple, double unit) {
  const int64_t speed = RoundHalfEven(static_cast<double>(multiple) * unit);
  // Clamping keeps the cast from wrapping: 16 times 4495.5 is 71928, which becomes 65535.
  return static_cast<uint16_t>(std::clamp<int64_t>(speed, 0, std::numeric_limits<uint16_t>::max()));
}

std::string SpeedItem(int64_t speed, double unit) {
  return std::to_string(RoundHalfEven(static_cast<double>(speed) / unit)) + "x (" + FormatSpeed(speed) + ")";
}

std::vector<std::string> ProbeSpeedList(engine::TKorvendPro& kvnd) {
  std::vector<std::string> items{"Max"};
  std::unordered_set<std::string> listed(items.begin(), items.end());
  const double unit = SpeedUnit(kvnd.GetMediaType());
  const int64_t highest = RoundHalfEven(kvnd.GetMaxWriteSpeed() / unit);
  for (int64_t i = highest; i >= 1; --i) {
    kvnd.SetSpeed(0, SpeedOfMultiple(i, unit));
    // The speed is read back after it was set, so the list shows what the drive settled on.
    // Several multiples may end at one speed, and the set of texts lets it in once.
    const std::string item = SpeedItem(kvnd.GetWriteSpeed(), unit);
    if (listed.insert(item).second) items.push_back(item);
  }
  return items;
}

}  // namespace workflow
