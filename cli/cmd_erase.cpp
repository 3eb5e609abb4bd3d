// ombrel-cli erase: empties a rewritable medium, quickly unless --full.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/Drives.h"
#include "cli/KeepAwake.h"
#include "workflow/MediaText.h"
#include "cli/Recording.h"
#include "engine/krvDeviceTypes.h"

namespace cli {
namespace {

struct EraseOptions {
  std::string Drive;
  bool Full = false;
};

// A drive in the middle of a format is left to finish it: Ctrl-C only says so.
extern "C" void SayEraseGoesOn(int) {
  static const char kText[] = "\nombrel-cli: the erase cannot be interrupted; it ends by itself\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kText, sizeof kText - 1);
}

class KeepErasingOnSignal {
 public:
  KeepErasingOnSignal() { std::signal(SIGINT, SayEraseGoesOn); }
  ~KeepErasingOnSignal() { InstallAbortSignals(); }
  KeepErasingOnSignal(const KeepErasingOnSignal&) = delete;
  KeepErasingOnSignal& operator=(const KeepErasingOnSignal&) = delete;
};

int RunErase(const GlobalOptions& global, const EraseOptions& o) {
  engine::TKorvendPro kvnd(true);
  if (const int status = SetUpDrives(global, kvnd, o.Drive); status != kExitOk) return status;
  if (const int status = SelectChosenDrive(kvnd, o.Drive); status != kExitOk) return status;
  ApplyReadyPolling(kvnd);
  if (!kvnd.IsWriter()) return Failure("the drive cannot write any medium: it is not a recorder");
  const uint8_t type = kvnd.GetMediaType();
  if (type == engine::mtUNKNOWN && !kvnd.TestUnitReady()) {
    return Failure("no medium in the drive: " + workflow::EngineErrorText(kvnd));
  }
  if (!kvnd.IsErasable()) {
    return Failure("the medium in the drive (" + workflow::MediaDisplayName(type) + ") cannot be erased");
  }

  const KeepErasingOnSignal keepErasing;
  const desktop::SleepInhibition awake(CommandSleepInhibitor(), desktop::kErasingReason);
  OperationOutcome outcome;
  TrackEraseDone(kvnd, outcome);
  if (!kvnd.EraseDisc(!o.Full)) return Failure("the erase could not start");
  if (!WaitForOutcome(kvnd, outcome, ProgressKind::Erase)) return Failure("erase failed: " + workflow::EngineErrorText(kvnd));
  std::printf("Erase finished (%s)\n", o.Full ? "full" : "quick");
  return kExitOk;
}

CommandRun DefineErase(CLI::App& command, const GlobalOptions& global) {
  auto o = std::make_shared<EraseOptions>();
  command.description("erase a rewritable medium (quick by default)");
  command.footer(kReadyPollingHelp);
  AddDriveOption(command, o->Drive);
  command.add_flag("--full", o->Full, "erase the whole disc, not only its beginning");
  return [o, &global] { return RunErase(global, *o); };
}

}  // namespace

OMBREL_CLI_COMMAND("erase", DefineErase);

}  // namespace cli
