// ombrel-cli eject and load: open the tray (after flushing the drive's
// cache) or close it, both without waiting for the mechanism.
#include "cli/Drives.h"

namespace cli {
namespace {

enum class Tray { Open, Close };

int RunTray(const GlobalOptions& options, const std::vector<std::string>& arguments, Tray tray) {
  const char* name = tray == Tray::Open ? "eject" : "load";
  std::vector<std::string> args = arguments;
  int drive = 0;
  if (const int status = TakeDriveOption(args, drive); status != kExitOk) return status;
  if (!args.empty()) return UsageError(std::string(name) + " takes only -d N");
  engine::TKorvendPro kvnd(false);
  if (const int status = SetUpDrives(options, kvnd); status != kExitOk) return status;
  if (const int status = SelectChosenDrive(kvnd, drive); status != kExitOk) return status;
  bool done;
  if (tray == Tray::Open) {
    kvnd.SynchronizeCache();  // an empty drive has nothing to flush
    done = kvnd.EjectMedia(true);
  } else {
    done = kvnd.LoadMedia(true);
  }
  if (!done) return Failure(std::string(name) + " failed: " + kvnd.GetLastErrorText());
  return kExitOk;
}

int RunEject(const GlobalOptions& options, const std::vector<std::string>& args) {
  return RunTray(options, args, Tray::Open);
}

int RunLoad(const GlobalOptions& options, const std::vector<std::string>& args) {
  return RunTray(options, args, Tray::Close);
}

}  // namespace

OMBREL_CLI_COMMAND("eject", RunEject);
OMBREL_CLI_COMMAND("load", RunLoad);

}  // namespace cli
