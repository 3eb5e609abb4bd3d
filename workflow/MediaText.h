// What the drive panel and the media information show: medium names,
// sizes and speeds in the application's formats, and the list of write
// speeds a drive accepts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/krvKVNDPro.h"

namespace workflow {

// "1,234,567": thousands separated by commas.
std::string FormatThousands(uint64_t value);
// 2048-byte blocks in MiB as "#,##0.00 MB": 359,846 blocks read "702.82 MB".
std::string FormatBlocksAsMegabytes(uint64_t blocks);
// A speed as "#,##0 KB/s".
std::string FormatSpeed(int64_t kilobytesPerSecond);
// The medium's name without its "mt" prefix ("CDR"); "UNKNOWN" beyond the table.
std::string MediaDisplayName(uint8_t mediaType);

// KB/s of one speed multiple ("1x") of a medium type: CD 176.46, DVD 1385,
// BD and HD DVD 4495.5.
double SpeedUnit(uint8_t mediaType);
// Rounds to the nearest whole number, halves to even.
int64_t RoundHalfEven(double value);
// KB/s of N times the unit: what "Nx" asks of the drive.
uint16_t SpeedOfMultiple(int64_t multiple, double unit);
// "16x (2,822 KB/s)": the multiple a speed is nearest to, then the speed.
std::string SpeedItem(int64_t speed, double unit);

// The speed list of the selected drive: "Max", then every distinct speed
// the drive takes when asked for each multiple of the medium's unit from
// its highest write speed down to 1x, fastest first. The drive is left at
// the slowest speed probed.
std::vector<std::string> ProbeSpeedList(engine::TKorvendPro& kvnd);

}  // namespace workflow
