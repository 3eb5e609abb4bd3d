// ombrel-cli burn-iso: writes an existing image file, sector for sector
// from sector 0, to the medium of a drive.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cli/Drives.h"
#include "cli/Recording.h"

namespace cli {
namespace {

struct BurnIsoOptions : DiscOptions {
  std::string Image;
};

int RunBurnIso(const GlobalOptions& global, const BurnIsoOptions& o) {
  engine::TKorvendPro kvnd(true);
  if (const int status = SetUpDrives(global, kvnd, o.Drive); status != kExitOk) return status;
  if (const int status = SelectChosenDrive(kvnd, o.Drive); status != kExitOk) return status;
  ApplyReadyPolling(kvnd);
  workflow::TRecordingRequest request;
  request.SourceImage = o.Image;
  int status = kExitOk;
  if (!DiscSettings(kvnd, o, request.Disc, status)) return status;
  return RunRecording(kvnd, request, &o);
}

CommandRun DefineBurnIso(CLI::App& command, const GlobalOptions& global) {
  auto o = std::make_shared<BurnIsoOptions>();
  command.description("write an ISO image file to the medium in a drive, from sector 0");
  command.footer(std::string(kReadyPollingHelp) +
                 "\nCtrl-C aborts the recording; the outcome says what the disc then holds.");
  DeclareDiscOptions(command, *o);
  command.add_option("FILE", o->Image, "the image file")->required();
  return [o, &global] { return RunBurnIso(global, *o); };
}

}  // namespace

OMBREL_CLI_COMMAND("burn-iso", DefineBurnIso);

}  // namespace cli
