// Holds off the machine's sleep and idle actions while a disc is being
// written or erased, through logind's Inhibit call on the system bus (the
// mechanism systemd-inhibit uses). The front ends use it; the engine knows
// nothing of D-Bus.
#pragma once

#include <functional>
#include <string>

namespace desktop {

// What a recording asks logind for.
inline constexpr const char* kInhibitWhat = "sleep:idle";
inline constexpr const char* kInhibitWho = "Ombrel";
inline constexpr const char* kInhibitMode = "block";
// The reasons the front ends give.
inline constexpr const char* kRecordingReason = "Recording a disc";
inline constexpr const char* kErasingReason = "Erasing a disc";

class SleepInhibitor {
 public:
  // report is told, once in the inhibitor's life, why sleep could not be
  // held off (no system bus, no logind, a refusal).
  using Report = std::function<void(const std::string& reason)>;
  explicit SleepInhibitor(Report report);
  ~SleepInhibitor();
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  // Asks logind to block sleep and idle with why as the reason shown to
  // the user ("Recording a disc"). Nothing happens while one is held.
  // False when none could be taken; the work goes on all the same.
  bool Hold(const std::string& why);
  // Lets the machine sleep again. Safe to call when nothing is held.
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  bool reported_ = false;
  Report report_;
};

// Holds sleep off for one scope: from construction to destruction.
class SleepInhibition {
 public:
  SleepInhibition(SleepInhibitor& inhibitor, const std::string& why) : inhibitor_(inhibitor) {
    inhibitor_.Hold(why);
  }
  ~SleepInhibition() { inhibitor_.Release(); }
  SleepInhibition(const SleepInhibition&) = delete;
  SleepInhibition& operator=(const SleepInhibition&) = delete;

 private:
  SleepInhibitor& inhibitor_;
};

}  // namespace desktop
