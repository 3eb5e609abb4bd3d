// ombrel-cli drives: the drives in the engine's order, then the image-file
// target, each with the index that -d takes.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/Drives.h"
#include "cli/Translate.h"

namespace cli {
namespace {

int RunDrives(const GlobalOptions& options) {
  engine::TKorvendPro kvnd(false);
  if (const int status = SetUpDrives(options, kvnd); status != kExitOk) return status;
  const int count = kvnd.GetDeviceCount();
  for (int i = 0; i < count; ++i) {
    std::string name = kvnd.GetDeviceName(static_cast<uint8_t>(i));
    if (!name.empty() && name.back() == ' ') name.pop_back();
    std::printf("%d: %s\n", i, name.c_str());
  }
  std::printf("%d: %s\n", count, kImageFileTarget);
  return kExitOk;
}

CommandRun DefineDrives(CLI::App& command, const GlobalOptions& global) {
  command.description(_("list the drives, then the image-file target, with the numbers -d takes"));
  return [&global] { return RunDrives(global); };
}

}  // namespace

OMBREL_CLI_COMMAND("drives", DefineDrives);

}  // namespace cli
