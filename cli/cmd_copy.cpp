// ombrel-cli copy: copies a disc to another disc. With two drives the
// source is read while the target records, through the recording's image
// stream (no image file), and read again by the verify. With one drive it
// is read into an image in the user's cache folder, the command waits for
// the medium to change, records the image with verify and removes it.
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

// RunCopy selects the source drive, then either hands over to CopyDriveToDrive or reads the disc
// into a temporary image, ejects it and waits for another one. Both ways end in RecordCopy, which
// turns the options into disc settings and runs the recording. One engine object serves the whole
// copy and its selected drive is shared state, so what concerns the source has to be asked before
// the target is selected. The sector count found by planning the read is what the target is
// measured against before anything is written.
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
  // The read job counts sectors and the line counts bytes, hence the factor: 1000 sectors done are
  // shown as 2048000 bytes. The note on bad sectors stays empty while there are none.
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
  // There is no time limit without --yes: the loop ends when the drive is ready, when it reports a
  // change, or when a signal sets the flag, which is seen after the current pause.
  if (yes) return workflow::MakeDriveReady(kvnd);
  std::printf("%s", _("Put a blank disc into the drive and close the tray (Ctrl-C stops the copy)\n"));
  std::fflush(stdout);
  bool stop = false;
  const AbortOnSignalScope abortOnSignal([&stop] { stop = true; });
  while (!stop) {
    if (kvnd.TestUnitReady()) return true;
    // The sense is taken right after the failed test, before the next engine call can replace it.
    const std::string sense = kvnd.DescribeLastSense();
    kvnd.GetLastErrorText();
    // Sense key 06 is a SCSI unit attention: 28 says the medium may have changed, 29 that the
    // drive was reset. It makes the test fail although a disc may be there, so it ends the polling
    // and MakeDriveReady does the rest.
    if (sense.starts_with("06/28") || sense.starts_with("06/29")) return workflow::MakeDriveReady(kvnd);
    std::this_thread::sleep_for(500ms);
  }
  return false;
}

// The recording of the copy onto the disc in the current drive, with verify.
int RecordCopy(engine::TKorvendPro& kvnd, workflow::TRecordingRequest& recording, const CopyOptions& o) {
  // Works on the drive selected at the time of the call, which must already be the target, and
  // expects the caller to have set the source in the request, either an image or a sector count.
  // Verify is fixed to on; settings not named here keep their defaults.
  DiscOptions disc;
  disc.Speed = o.Speed;
  disc.Verify = true;
  disc.Eject = o.Eject;
  int status = kExitOk;
  if (!DiscSettings(kvnd, disc, recording.Disc, status)) return status;
  return RunRecording(kvnd, recording, &disc);
}

// Two drives: the target is checked before anything is read, then records
// what the source drive reads as it goes.
int CopyDriveToDrive(engine::TKorvendPro& kvnd, const CopyOptions& o) {
  workflow::TReadRequest request;
  request.Retries = o.Retries;
  CopyReadProgress progress(workflow::ReadRateOf1x(kvnd.GetMediaType()));
  // Only planned and never run: the job is here for the sector count, and it has to ask while the
  // source is still the selected drive.
  workflow::TDiscReadJob plan(kvnd, request, progress);
  if (!plan.Plan()) return Failure(_("nothing copied: ") + plan.Outcome().Error);
  const uint32_t sectors = plan.Outcome().Sectors;
  // The source is looked up as an index because selecting the target on the next line takes its
  // place as the current drive.
  uint8_t source = 0;
  if (const int s = FindChosenDrive(kvnd, o.Source, source); s != kExitOk) return s;
  if (const int s = SelectChosenDrive(kvnd, o.Target); s != kExitOk) return s;
  // An empty text means the target will do. The check looks at the selected drive, so it must
  // follow the selection of the target.
  if (const std::string problem = workflow::TargetProblem(kvnd, sectors); !problem.empty()) {
    return Failure(problem + _("; nothing read"));
  }
  if (!kvnd.SelectSourceDevice(source)) return Failure(Format(_("the source drive %s does not answer"), o.Source.c_str()));
  std::printf(_("Copying %s from the source\n"), workflow::FormatBlocksAsMegabytes(sectors).c_str());
  std::fflush(stdout);
  workflow::TRecordingRequest recording;
  // A sector count in place of an image file makes this a recording fed by the source drive.
  recording.SourceSectors = sectors;
  recording.SourceRetries = o.Retries;
  const int status = RecordCopy(kvnd, recording, o);
  // A negative number means that no source sector failed. The message only adds the cause; the
  // exit status stays that of the recording.
  if (const int64_t bad = kvnd.GetSourceFailedSector(); bad >= 0) {
    std::fprintf(stderr, "ombrel-cli: %s\n",
                 Format(_("sector %lld of the source did not read after %d further tries (see 'ombrel-cli read')"),
                        static_cast<long long>(bad), o.Retries)
                     .c_str());
  }
  return status;
}

int RunCopy(const GlobalOptions& global, const CopyOptions& o) {
  engine::TKorvendPro kvnd(true);
  if (const int s = SetUpDrives(global, kvnd, o.Source); s != kExitOk) return s;
  if (const int s = SelectChosenDrive(kvnd, o.Source); s != kExitOk) return s;
  ApplyReadyPolling(kvnd);
  // An absent target, or one typed exactly like the source, selects the way through one drive.
  if (!o.Target.empty() && o.Target != o.Source) return CopyDriveToDrive(kvnd, o);

  // One drive: through an image in the cache folder.
  std::string error;
  const std::string image = workflow::CopyImagePath(error);
  if (image.empty()) return Failure(error);
  // Declared before the read so that each return below, after a failed read as well as after the
  // recording, takes the image away. It must stay in this scope, since RecordCopy still reads the
  // file.
  const workflow::TRemoveOnExit removeImage(image);
  workflow::TReadRequest request;
  request.ImageFile = image;
  request.Retries = o.Retries;
  CopyReadProgress progress(workflow::ReadRateOf1x(kvnd.GetMediaType()));
  workflow::TDiscReadJob read(kvnd, request, progress);
  if (!read.Plan()) return Failure(_("nothing copied: ") + read.Outcome().Error);
  const uint32_t sectors = read.Outcome().Sectors;

  {
    // The inner scope ends the link between Ctrl-C and the read job as soon as the read is over;
    // the wait for the next disc sets up its own.
    const AbortOnSignalScope abortOnSignal([&read] { read.Cancel(); });
    read.Run();
  }
  progress.Clear();
  const workflow::TReadOutcome& got = read.Outcome();
  // Each of these outcomes returns before the eject, so the source stays in the drive. A single
  // bad sector is enough to refuse the copy.
  if (!got.Error.empty()) return Failure(_("nothing copied: ") + got.Error);
  if (got.Cancelled) return Failure(_("copy stopped by user while reading; nothing written"));
  if (got.BadSectors > 0) {
    return Failure(Format(_("the source has %llu sectors that cannot be read (see 'ombrel-cli read'); nothing written"),
                          static_cast<unsigned long long>(got.BadSectors)));
  }
  std::printf(_("Read %s from the source\n"), workflow::FormatBlocksAsMegabytes(sectors).c_str());
  std::fflush(stdout);

  kvnd.EjectMedia(false);
  if (!o.Yes) std::printf("%s", _("The source is read; its disc is out.\n"));
  if (!WaitForMediumChange(kvnd, o.Yes)) return Failure(_("no disc was put in; nothing written"));
  // With one drive the target can be examined only now, after the whole source was read, so a disc
  // that is too small is found late but still before writing.
  if (const std::string problem = workflow::TargetProblem(kvnd, sectors); !problem.empty()) {
    return Failure(problem + _("; nothing written"));
  }
  workflow::TRecordingRequest recording;
  recording.SourceImage = image;
  return RecordCopy(kvnd, recording, o);
}

CommandRun DefineCopy(CLI::App& command, const GlobalOptions& global) {
  // The parser fills the options after this function has returned, so they live in a shared object
  // that the returned closure keeps alive. The global options are held by reference and must
  // outlive the closure.
  auto o = std::make_shared<CopyOptions>();
  command.description(_("copy the disc in one drive to a blank disc, in another drive or the same one"));
  command.footer(_(
      "With two drives the target records what the source drive reads as it goes (no image\n"
      "file), from sector 0, then both are read again and compared; a target that cannot hold\n"
      "the source is refused before anything is read, and a source sector that does not read\n"
      "after --retries ends the recording. With one drive (-t absent or the same as -d) the\n"
      "source is read into an image in the cache folder (${XDG_CACHE_HOME:-~/.cache}/ombrel), the\n"
      "tray opens and the copy waits for a blank disc (--yes closes the tray itself, for scripts\n"
      "and changers); the image is recorded, read back and compared, and removed."));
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
