// ombrel-cli burn-iso: writes an existing image file, sector for sector
// from sector 0, to the medium of a drive.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli/Drives.h"
#include "cli/Recording.h"

namespace cli {
namespace {

struct BurnIsoOptions : DiscOptions {
  std::string Image;
};

// The image must start a medium: a sequential medium holding sessions
// cannot take it at sector 0, and a rewritable one holding data is
// overwritten only when asked.
int CheckRoomForImage(const MediumState& m, uint32_t sectors, bool blank) {
  const bool overwrites = IsOverwritableMedium(m.Type) || IsDvdRw(m.Type);
  if (m.Used > 0 && !overwrites) {
    return Failure("the medium already holds a session; an image file is written from sector 0 and needs a "
                   "blank medium");
  }
  if (m.Used > 0 && !blank) {
    return Failure("the medium holds data, which the image would overwrite from sector 0; give --blank to "
                   "overwrite it");
  }
  const uint32_t room = overwrites ? m.Total : m.Free;
  if (sectors > room) return Failure("Data exceeds the size of the media");
  return kExitOk;
}

int RunBurnIso(const GlobalOptions& global, const BurnIsoOptions& o) {
  struct stat st;
  if (stat(o.Image.c_str(), &st) != 0) return Failure("cannot open '" + o.Image + "': " + std::strerror(errno));
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) return Failure("'" + o.Image + "' is no image file: it is empty or not a file");
  const auto sectors = static_cast<uint32_t>(std::min<uint64_t>((static_cast<uint64_t>(st.st_size) + 2047) / 2048, UINT32_MAX));

  engine::TKorvendPro kvnd(true);
  const AbortOnSignalScope abortOnSignal(kvnd);
  if (const int status = SetUpDrives(global, kvnd, o.Drive); status != kExitOk) return status;
  if (const int status = SelectChosenDrive(kvnd, o.Drive); status != kExitOk) return status;
  ApplyReadyPolling(kvnd);
  MediumState medium;
  if (const int status = InspectMediumForRecording(kvnd, medium); status != kExitOk) return status;
  if (const int status = CheckRoomForImage(medium, sectors, o.Blank); status != kExitOk) return status;
  if (const int status = ApplyDiscOptions(kvnd, o, medium.Type); status != kExitOk) return status;

  // Ctrl-C before the recording began: nothing was written.
  if (abortOnSignal.Signalled()) return Failure("Aborted by user");
  const bool succeeded = RecordAndWait(kvnd, [&kvnd, &o] { return kvnd.BurnISOImage(o.Image); });
  return FinishDiscCommand(kvnd, o, succeeded, sectors);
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
