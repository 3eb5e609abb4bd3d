// ombrel-cli burn: writes folders and files to the medium of a drive.
//
// The compilation is built as the application builds it, laid out and
// compared with the free space of the medium before anything is written.
// A DVD-RW that holds data is formatted anew by the recording, so it is
// taken only with --blank; media that take more data get it behind what
// they hold (DVD+RW, DVD-RAM, BD-RE) or as a new session (CD, DVD±R, BD-R),
// and the new volume shows the files of the last one too unless
// --no-import.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/Drives.h"
#include "cli/Media.h"
#include "cli/Recording.h"

namespace cli {
namespace {

constexpr uint32_t kDefaultBurnCacheMB = 32;

struct BurnOptions : CompilationOptions, DiscOptions {
  BurnOptions() { CacheSizeMB = kDefaultBurnCacheMB; }
  bool NoImport = false;
};

// Whether the recording appends to what the medium holds (a DVD-RW is
// formatted anew instead).
bool Appends(const MediumState& m) { return m.Used > 0 && !IsDvdRw(m.Type); }

// Where the new volume goes, said before it is written.
void SayWhereItGoes(const MediumState& m, bool blank, bool imported) {
  if (m.Used == 0) return;
  const char* const oldFiles = imported ? "its files stay visible in the new volume"
                                        : "the new volume leaves its files out (--no-import)";
  if (IsDvdRw(m.Type)) {
    if (blank) std::printf("The DVD-RW is formatted anew: the %u blocks it holds are overwritten\n", m.Used);
  } else if (IsOverwritableMedium(m.Type)) {
    std::printf("Appending behind the volume already on the medium (%u blocks); %s\n", m.Used, oldFiles);
  } else {
    std::printf("Writing a new session after the %u blocks already recorded; %s\n", m.Used, oldFiles);
  }
  std::fflush(stdout);
}

// Puts the files of the last session into the compilation, before the new
// ones join them. The UDF bridge describes only data of the new volume, so
// it is refused when old files are kept.
int KeepFilesOnDisc(engine::TKorvendPro& kvnd, const BurnOptions& o) {
  if (o.Udf) {
    return Failure("--udf cannot show the files already on the disc; burn without --udf, or give --no-import "
                   "to leave the old files out of the new volume");
  }
  if (!kvnd.ImportSession()) {
    std::string message = "cannot read the files already on the disc";
    if (!kvnd.GetImportOutcome().Problem.empty()) {
      message += ": ";
      message += kvnd.GetImportOutcome().Problem;
    }
    message += "; give --no-import to write a volume without them";
    return Failure(message);
  }
  const engine::TImportOutcome& imported = kvnd.GetImportOutcome();
  std::printf("Keeping the files already on the disc: %d files in %d folders (%s names)\n", imported.Files,
              imported.Folders, imported.Joliet ? "Joliet" : "ISO 9660");
  if (imported.LeftOut > 0) {
    std::fprintf(stderr, "ombrel-cli: warning: %d entries of the disc's volume could not be read and are left out\n",
                 imported.LeftOut);
  }
  std::fflush(stdout);
  return kExitOk;
}

int RunBurn(const GlobalOptions& global, const BurnOptions& o) {
  engine::TKorvendPro kvnd(true);
  const AbortOnSignalScope abortOnSignal(kvnd);
  if (const int status = SetUpDrives(global, kvnd, o.Drive); status != kExitOk) return status;
  if (const int status = SelectChosenDrive(kvnd, o.Drive); status != kExitOk) return status;
  ApplyReadyPolling(kvnd);
  MediumState medium;
  if (const int status = InspectMediumForRecording(kvnd, medium); status != kExitOk) return status;
  if (IsDvdRw(medium.Type) && medium.Used > 0 && !o.Blank) {
    return Failure("the DVD-RW holds data, which the recording would format away; give --blank to overwrite it");
  }

  kvnd.ClearFiles();
  kvnd.SetReplaceFile(true);
  const bool import = Appends(medium) && !o.NoImport;
  if (import) {
    if (const int status = KeepFilesOnDisc(kvnd, o); status != kExitOk) return status;
  }
  if (!BuildCompilation(kvnd, o.Paths) || !ApplyCompilationOptions(kvnd, o)) return kExitFailed;
  if (const int status = ApplyDiscOptions(kvnd, o, medium.Type); status != kExitOk) return status;
  if (o.Dedupe && !StoreIdenticalFilesOnce(kvnd)) return kExitFailed;
  kvnd.PrepareImage();
  const uint32_t sectors = kvnd.GetSectorsToWrite();
  const uint32_t room = IsDvdRw(medium.Type) && o.Blank ? medium.Total : medium.Free;
  if (sectors > room) return Failure("Data exceeds the size of the media");
  SayWhereItGoes(medium, o.Blank, import);

  // Ctrl-C before the recording began: nothing was written.
  if (abortOnSignal.Signalled()) return Failure("Aborted by user");
  const bool succeeded = RecordAndWait(kvnd, [&kvnd] { return kvnd.BurnDisc(); });
  return FinishDiscCommand(kvnd, o, succeeded, sectors);
}

CommandRun DefineBurn(CLI::App& command, const GlobalOptions& global) {
  auto o = std::make_shared<BurnOptions>();
  command.description("write folders and files to the medium in a drive");
  command.footer(std::string(kPathRules) + "\n" + kReadyPollingHelp +
                 "\nCtrl-C aborts the recording; the outcome says what the disc then holds.");
  DeclareDiscOptions(command, *o);
  command.add_flag("--no-import", o->NoImport,
                   "when appending, leave the files already on the disc out of the new volume");
  DeclareCompilationOptions(command, *o);
  return [o, &global] { return RunBurn(global, *o); };
}

}  // namespace

OMBREL_CLI_COMMAND("burn", DefineBurn);

}  // namespace cli
