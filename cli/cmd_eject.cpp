// ombrel-cli eject and load: open the tray (after flushing the drive's
// cache) or close it, both without waiting for the mechanism.
#include <CLI/CLI.hpp>
#include <memory>

#include "cli/Drives.h"
#include "cli/Translate.h"

namespace cli {
namespace {

// Both commands run through the same code: DefineEject and DefineLoad each pass a Tray value to
// DefineTray, which builds the description and the closure from it, and RunTray selects the drive
// and moves the tray. The engine's yes or no becomes the exit status, with its error text in the
// message on failure.
enum class Tray { Open, Close };

int RunTray(const GlobalOptions& options, const std::string& drive, Tray tray) {
  engine::TKorvendPro kvnd(false);
  if (const int status = SetUpDrives(options, kvnd, drive); status != kExitOk) return status;
  if (const int status = SelectChosenDrive(kvnd, drive); status != kExitOk) return status;
  bool done;
  if (tray == Tray::Open) {
    // The flush has to come before the tray opens. Its result is ignored so that a drive without a
    // disc can still be opened.
    kvnd.SynchronizeCache();  // an empty drive has nothing to flush
    done = kvnd.EjectMedia(true);
  } else {
    done = kvnd.LoadMedia(true);
  }
  if (!done) {
    return Failure(Format(tray == Tray::Open ? _("eject failed: %s") : _("load failed: %s"),
                          workflow::EngineErrorText(kvnd).c_str()));
  }
  return kExitOk;
}

CommandRun DefineTray(CLI::App& command, const GlobalOptions& global, Tray tray) {
  command.description(tray == Tray::Open ? _("open the drive's tray (after flushing its cache)")
                                         : _("close the drive's tray"));
  // Shared with the closure because the parser writes the drive's name here only after this
  // function has returned.
  auto drive = std::make_shared<std::string>();
  AddDriveOption(command, *drive);
  return [&global, drive, tray] { return RunTray(global, *drive, tray); };
}

CommandRun DefineEject(CLI::App& command, const GlobalOptions& global) {
  return DefineTray(command, global, Tray::Open);
}

CommandRun DefineLoad(CLI::App& command, const GlobalOptions& global) {
  return DefineTray(command, global, Tray::Close);
}

}  // namespace

OMBREL_CLI_COMMAND("eject", DefineEject);
OMBREL_CLI_COMMAND("load", DefineLoad);

}  // namespace cli
