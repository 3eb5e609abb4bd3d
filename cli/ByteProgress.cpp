#include "cli/ByteProgress.h"

#include <unistd.h>

#include <cstdio>

#include "cli/Translate.h"

namespace cli {
namespace {

using namespace std::chrono_literals;
constexpr auto kRedrawEvery = 200ms;
constexpr double kMegabyte = 1048576.0;

std::string Duration(double seconds) {
  const long total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

ByteProgressLine::ByteProgressLine(std::string label, double unitKBs)
    : label_(std::move(label)), unitKBs_(unitKBs), shown_(isatty(STDERR_FILENO) != 0), start_(Clock::now()) {}

ByteProgressLine::~ByteProgressLine() { Clear(); }

void ByteProgressLine::Clear() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

void ByteProgressLine::Update(uint64_t doneBytes, uint64_t totalBytes, const std::string& extra) {
  if (!shown_ || Clock::now() - last_ < kRedrawEvery) return;
  last_ = Clock::now();
  const double seconds = std::chrono::duration<double>(last_ - start_).count();
  const auto done = static_cast<double>(doneBytes);
  const auto total = static_cast<double>(totalBytes);
  const double rate = seconds > 0 ? done / seconds : 0.0;  // bytes/s
  std::fprintf(stderr, "\r\033[K%s  %.1f / %.1f MB  %3.0f%%  %.1f MB/s", label_.c_str(), done / kMegabyte,
               total / kMegabyte, total > 0 ? 100.0 * done / total : 0.0, rate / kMegabyte);
  if (unitKBs_ > 0) std::fprintf(stderr, " (%.1fx)", rate / 1000.0 / unitKBs_);
  if (rate > 0 && totalBytes > doneBytes) {
    std::fprintf(stderr, _("  %s left"), Duration((total - done) / rate).c_str());
  }
  if (!extra.empty()) std::fprintf(stderr, "  %s", extra.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace cli
