// ombrel-cli erase: empties a rewritable medium, quickly unless --full.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "cli/Drives.h"
#include "cli/KeepAwake.h"
#include "workflow/MediaText.h"
#include "cli/Recording.h"
#include "cli/Translate.h"
#include "engine/krvDeviceTypes.h"

namespace cli {
namespace {

// RunErase turns down a drive that cannot write, an empty one and a medium that cannot be erased,
// in that order, so that the message names the first real obstacle. Only then does it take over
// Ctrl-C, keep the computer awake and start the erase, whose end it awaits through a shared
// outcome.
struct EraseOptions {
  std::string Drive;
  bool Full = false;
};

// A drive in the middle of a format is left to finish it: Ctrl-C only says so,
// in words translated before the handler is installed (a handler may only write).
std::string_view gEraseGoesOn;
extern "C" void SayEraseGoesOn(int) {
  // The write call is allowed inside a signal handler, where printf is not. Its result is taken
  // only to be ignored, as nothing can be done about a failure here.
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, gEraseGoesOn.data(), gEraseGoesOn.size());
}

class KeepErasingOnSignal {
 public:
  KeepErasingOnSignal() {
    // The text is set before the handler is installed, so a signal never meets an empty view. The
    // view does not own its text, which must stay alive as long as the handler can run.
    gEraseGoesOn = _("\nombrel-cli: the erase cannot be interrupted; it ends by itself\n");
    std::signal(SIGINT, SayEraseGoesOn);
  }
  ~KeepErasingOnSignal() { InstallAbortSignals(); }
  KeepErasingOnSignal(const KeepErasingOnSignal&) = delete;
  KeepErasingOnSignal& operator=(const KeepErasingOnSignal&) = delete;
};

int RunErase(const GlobalOptions& global, const EraseOptions& o) {
  engine::TKorvendPro kvnd(true);
  if (const int status = SetUpDrives(global, kvnd, o.Drive); status != kExitOk) return status;
  if (const int status = SelectChosenDrive(kvnd, o.Drive); status != kExitOk) return status;
  ApplyReadyPolling(kvnd);
  if (!kvnd.IsWriter()) return Failure(_("the drive cannot write any medium: it is not a recorder"));
  const uint8_t type = kvnd.GetMediaType();
  // An unknown type alone does not mean an empty drive. If the drive is ready, the medium goes on
  // to the next check, which judges it by whether it can be erased.
  if (type == engine::mtUNKNOWN && !kvnd.TestUnitReady()) {
    return Failure(_("no medium in the drive: ") + workflow::EngineErrorText(kvnd));
  }
  if (!kvnd.IsErasable()) {
    return Failure(Format(_("the medium in the drive (%s) cannot be erased"), workflow::MediaDisplayName(type).c_str()));
  }

  // Created after the refusals, so Ctrl-C keeps its usual effect up to here, and undone on every
  // return below.
  const KeepErasingOnSignal keepErasing;
  const desktop::SleepInhibition awake(CommandSleepInhibitor(), desktop::kErasingReason);
  OperationOutcome outcome;
  // Tracking is set up before the erase starts, so that its end cannot be missed.
  TrackEraseDone(kvnd, outcome);
  // The engine asks for quick where the option says full, hence the negation: --full passes false.
  if (!kvnd.EraseDisc(!o.Full)) return Failure(_("the erase could not start"));
  if (!WaitForOutcome(kvnd, outcome, ProgressKind::Erase)) return Failure(_("erase failed: ") + workflow::EngineErrorText(kvnd));
  std::printf("%s", o.Full ? _("Erase finished (full)\n") : _("Erase finished (quick)\n"));
  return kExitOk;
}

CommandRun DefineErase(CLI::App& command, const GlobalOptions& global) {
  auto o = std::make_shared<EraseOptions>();
  command.description(_("erase a rewritable medium (quick by default)"));
  command.footer(_(kReadyPollingHelp));
  AddDriveOption(command, o->Drive);
  command.add_flag("--full", o->Full, _("erase the whole disc, not only its beginning"));
  return [o, &global] { return RunErase(global, *o); };
}

}  // namespace

OMBREL_CLI_COMMAND("erase", DefineErase);

}  // namespace cli
