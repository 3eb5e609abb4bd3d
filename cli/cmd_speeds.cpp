// ombrel-cli speeds: the write speeds the drive accepts for its medium, as
// the application's speed list shows them ("Max" first, fastest next).
#include <cstdio>

#include "cli/Drives.h"
#include "cli/Media.h"

namespace cli {
namespace {

int RunSpeeds(const GlobalOptions& options, const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  int drive = 0;
  if (const int status = TakeDriveOption(args, drive); status != kExitOk) return status;
  if (!args.empty()) return UsageError("speeds takes only -d N");
  engine::TKorvendPro kvnd(false);
  if (const int status = SetUpDrives(options, kvnd); status != kExitOk) return status;
  if (const int status = SelectChosenDrive(kvnd, drive); status != kExitOk) return status;
  for (const std::string& item : ProbeSpeedList(kvnd)) std::printf("%s\n", item.c_str());
  // Probing leaves the drive at its slowest speed; give it back its maximum.
  kvnd.SetSpeed(0, 0);
  return kExitOk;
}

}  // namespace

OMBREL_CLI_COMMAND("speeds", RunSpeeds);

}  // namespace cli
