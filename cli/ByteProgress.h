// A progress line for work counted in bytes (a digest of an image, a disc
// read into an image): done and total, percent, speed in MB/s and, for a
// medium, as a multiple of its 1x, and the time left. Drawn on stderr,
// rewritten in place, when stderr is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace cli {

class ByteProgressLine {
 public:
  // unitKBs: kB/s of the medium's 1x (0 when no medium is read).
  ByteProgressLine(std::string label, double unitKBs = 0);
  ~ByteProgressLine();
  ByteProgressLine(const ByteProgressLine&) = delete;
  ByteProgressLine& operator=(const ByteProgressLine&) = delete;

  // extra is shown after the figures ("2 bad sectors").
  void Update(uint64_t doneBytes, uint64_t totalBytes, const std::string& extra = "");
  // Removes the line (before a message is printed).
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  std::string label_;
  double unitKBs_;
  bool shown_;
  bool drawn_ = false;
  Clock::time_point start_;
  Clock::time_point last_{};
};

}  // namespace cli
