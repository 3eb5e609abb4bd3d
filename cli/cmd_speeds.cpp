// ombrel-cli speeds: the write speeds the drive accepts for its medium, as
// the application's speed list shows them ("Max" first, fastest next).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "cli/Drives.h"
#include "cli/Translate.h"
#include "workflow/MediaText.h"

namespace cli {
namespace {

int RunSpeeds(const GlobalOptions& options, const std::string& drive) {
  engine::TKorvendPro kvnd(false);
  if (const int status = SetUpDrives(options, kvnd, drive); status != kExitOk) return status;
  if (const int status = SelectChosenDrive(kvnd, drive); status != kExitOk) return status;
  for (const std::string& item : workflow::ProbeSpeedList(kvnd)) std::printf("%s\n", item.c_str());
  // Probing leaves the drive at its slowest speed; give it back its maximum.
  kvnd.SetSpeed(0, 0);
  return kExitOk;
}

CommandRun DefineSpeeds(CLI::App& command, const GlobalOptions& global) {
  command.description(_("list the write speeds the drive accepts for its medium"));
  auto drive = std::make_shared<std::string>();
  AddDriveOption(command, *drive);
  return [&global, drive] { return RunSpeeds(global, *drive); };
}

}  // namespace

OMBREL_CLI_COMMAND("speeds", DefineSpeeds);

}  // namespace cli
