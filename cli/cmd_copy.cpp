// ombrel-cli copy: copies a disc to another disc. The source is read into
// an image in the user's cache folder, recorded onto the target from
// sector 0 with verify, and the image removed. With one drive the command
// waits for the medium to change between the two.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "cli/ByteProgress.h"
#include "cli/Drives.h"
#include "cli/Recording.h"
#include "cli/Translate.h"
#include "workflow/DiscCopy.h"
#include "workflow/DiscRead.h"
#include "workflow/MediaText.h"
#include "workflow/RecordingJob.h"

namespace cli {
namespace {

using namespace std::chrono_literals;

struct CopyOptions {
  std::string Source;
  std::string Target;
  std::string Speed = "max";
  int Retries = 2;
  bool Yes = false;
  bool Eject = false;
};

class CopyReadProgress : public workflow::TReadProgress {
 public:
  explicit CopyReadProgress(double unitKBs) : line_(_("Reading the source"), unitKBs) {}
  void Progress(uint64_t done, uint64_t total, uint64_t bad) override {
    line_.Update(done * 2048, total * 2048, bad ? Format(_("%llu bad sectors"), static_cast<unsigned long long>(bad)) : std::string());
  }
  void Step(const std::string&) override {}
  void Clear() { line_.Clear(); }

 private:
  ByteProgressLine line_;
};

// Waits until a medium is in the drive again after the eject: --yes loads
// the tray itself; otherwise the user changes the disc and closes the tray.
bool WaitForMediumChange(engine::TKorvendPro& kvnd, bool yes) {
  if (yes) return workflow::MakeDriveReady(kvnd);
  std::printf("%s", _("Put a blank disc into the drive and close the tray (Ctrl-C stops the copy)\n"));
  std::fflush(stdout);
  bool stop = false;
  const AbortOnSignalScope abortOnSignal([&stop] { stop = true; });
  while (!stop) {
    if (kvnd.TestUnitReady()) return true;
    const std::string sense = kvnd.DescribeLastSense();
    kvnd.GetLastErrorText();
    if (sense.starts_with("06/28") || sense.starts_with("06/29")) return workflow::MakeDriveReady(kvnd);
    std::this_thread::sleep_for(500ms);
  }
  return false;
}

int RunCopy(const GlobalOptions& global, const CopyOptions& o) {
  engine::TKorvendPro kvnd(true);
  if (const int s = SetUpDrives(global, kvnd, o.Source); s != kExitOk) return s;
  if (const int s = SelectChosenDrive(kvnd, o.Source); s != kExitOk) return s;
  ApplyReadyPolling(kvnd);
  const bool oneDrive = o.Target.empty() || o.Target == o.Source;

  std::string error;
  const std::string image = workflow::CopyImagePath(error);
  if (image.empty()) return Failure(error);
  const workflow::TRemoveOnExit removeImage(image);
  workflow::TReadRequest request;
  request.ImageFile = image;
  request.Retries = o.Retries;
  CopyReadProgress progress(workflow::ReadRateOf1x(kvnd.GetMediaType()));
  workflow::TDiscReadJob read(kvnd, request, progress);
  if (!read.Plan()) return Failure(_("nothing copied: ") + read.Outcome().Error);
  const uint32_t sectors = read.Outcome().Sectors;

  // A target in a drive of its own is checked before anything is read.
  if (!oneDrive) {
    if (const int s = SelectChosenDrive(kvnd, o.Target); s != kExitOk) return s;
    if (const std::string problem = workflow::TargetProblem(kvnd, sectors); !problem.empty()) {
      return Failure(problem + _("; nothing read"));
    }
    if (const int s = SelectChosenDrive(kvnd, o.Source); s != kExitOk) return s;
  }
  {
    const AbortOnSignalScope abortOnSignal([&read] { read.Cancel(); });
    read.Run();
  }
  progress.Clear();
  const workflow::TReadOutcome& got = read.Outcome();
  if (!got.Error.empty()) return Failure(_("nothing copied: ") + got.Error);
  if (got.Cancelled) return Failure(_("copy stopped by user while reading; nothing written"));
  if (got.BadSectors > 0) {
    return Failure(Format(_("the source has %llu sectors that cannot be read (see 'ombrel-cli read'); nothing written"),
                          static_cast<unsigned long long>(got.BadSectors)));
  }
  std::printf(_("Read %s from the source\n"), workflow::FormatBlocksAsMegabytes(sectors).c_str());
  std::fflush(stdout);

  if (oneDrive) {
    kvnd.EjectMedia(false);
    if (!o.Yes) std::printf("%s", _("The source is read; its disc is out.\n"));
    if (!WaitForMediumChange(kvnd, o.Yes)) return Failure(_("no disc was put in; nothing written"));
    if (const std::string problem = workflow::TargetProblem(kvnd, sectors); !problem.empty()) {
      return Failure(problem + _("; nothing written"));
    }
  } else if (const int s = SelectChosenDrive(kvnd, o.Target); s != kExitOk) {
    return s;
  }
  workflow::TRecordingRequest recording;
  recording.SourceImage = image;
  DiscOptions disc;
  disc.Speed = o.Speed;
  disc.Verify = true;
  disc.Eject = o.Eject;
  int status = kExitOk;
  if (!DiscSettings(kvnd, disc, recording.Disc, status)) return status;
  return RunRecording(kvnd, recording, &disc);
}

CommandRun DefineCopy(CLI::App& command, const GlobalOptions& global) {
  auto o = std::make_shared<CopyOptions>();
  command.description(_("copy the disc in one drive to a blank disc, in another drive or the same one"));
  command.footer(_(
      "The source is read into an image in the cache folder (${XDG_CACHE_HOME:-~/.cache}/ombrel),\n"
      "recorded onto the target from sector 0, read back and compared, and the image removed.\n"
      "A target in a drive of its own that cannot hold the source is refused before anything is\n"
      "read. With one drive (-t absent or the same as -d) the tray opens after the read and the\n"
      "copy waits for a blank disc; --yes closes the tray itself (for scripts and changers)."));
  command.add_option("-d,--drive", o->Source, _("the source drive (as for the other commands)"))
      ->type_name("N|PATH")
      ->required();
  command.add_option("-t,--target", o->Target, _("the target drive (default: the source drive)"))->type_name("N|PATH");
  command.add_option("--speed", o->Speed, _("write speed: Nx of the medium's unit, or max"))
      ->type_name("Nx|max")
      ->capture_default_str();
  command.add_option("--retries", o->Retries, _("further tries of a source sector that does not read"))
      ->type_name("N")
      ->check(CLI::Range(0, 100))
      ->capture_default_str();
  command.add_flag("-y,--yes", o->Yes, _("do not wait for the user to change the disc: close the tray at once"));
  command.add_flag("--eject", o->Eject, _("open the tray when the copy succeeded"));
  return [o, &global] { return RunCopy(global, *o); };
}

}  // namespace

OMBREL_CLI_COMMAND("copy", DefineCopy);

}  // namespace cli
