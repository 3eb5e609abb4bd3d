// The recording job's questions and news, in the application: the job's
// preparation runs on a thread of its own, and every question or line it
// has for the user is carried over to the GUI thread (a question waits
// for the answer there).
#pragma once

#include <QObject>

#include <atomic>

#include "workflow/RecordingJob.h"

namespace app {

class TfrmMain;

class TAppJobHandler : public workflow::TJobHandler {
 public:
  explicit TAppJobHandler(TfrmMain& window) : window_(window) {}

  // Set when the window closes: every question is answered no at once.
  void Dismiss() { dismissed_ = true; }

  void StepBegins(workflow::TStep step) override;
  void Tell(const std::string& line) override;
  void Warn(const std::string& line) override;
  void Imported(const engine::TImportOutcome& outcome) override;
  void StoredIdenticalOnce(int64_t savedBytes) override;
  bool AskForMedium(const std::string& problem) override;
  bool AskOverwriteDvdRw(uint32_t usedBlocks) override;
  bool AskRecordWithoutLeftOuts(const std::vector<workflow::LeftOut>& leftOuts) override;
  bool AskRecordDespiteCheck(const engine::TCheckReport& report) override;
  void WaitForEngine(engine::TKorvendPro& kvnd, std::chrono::milliseconds wait) override;

 private:
  // Runs ask on the GUI thread and waits for its answer; no when dismissed.
  bool AskOnGuiThread(const std::function<bool()>& ask);
  // Runs show on the GUI thread without waiting.
  void ShowOnGuiThread(std::function<void()> show);

  TfrmMain& window_;
  std::atomic<bool> dismissed_{false};
};

// The status text of a step of the preparation (" ADDING FILES ").
QString StepText(workflow::TStep step);

}  // namespace app
