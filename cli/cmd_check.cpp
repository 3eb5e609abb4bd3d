// ombrel-cli check: what every reader of the disc will see, before anything
// is written. The compilation is laid out as 'image' and 'burn' lay it out,
// and each view's names that were cut or renamed, the files left out, the
// large files and deep folders and, with -d, the image's size against the
// medium in that drive are listed. The exit status says whether anything
// is lost, so that a script can gate a burn on it.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "workflow/RecordingJob.h"

#include "cli/Cli.h"
#include "cli/Drives.h"
#include "cli/Recording.h"
#include "cli/Translate.h"
#include "engine/krvKVNDPro.h"

namespace cli {
namespace {

struct CheckOptions : CompilationOptions {
  std::string Drive;
  const CLI::Option* DriveOption = nullptr;  // whether -d was given
};

// Builds and lays out the compilation as a recording would, without
// asking anything: what it would lose is the report.
class SilentJobHandler : public workflow::TJobHandler {
 public:
  void StepBegins(workflow::TStep) override {}
  void Tell(const std::string&) override {}
  void Warn(const std::string&) override {}
  void Imported(const engine::TImportOutcome&) override {}
  void StoredIdenticalOnce(int64_t) override {}
  bool AskForMedium(const std::string&) override { return false; }
  bool AskOverwriteDvdRw(uint32_t) override { return true; }
  bool AskRecordWithoutLeftOuts(const std::vector<workflow::LeftOut>&) override { return true; }
  bool AskRecordDespiteCheck(const engine::TCheckReport&) override { return true; }
  void WaitForEngine(engine::TKorvendPro& kvnd, std::chrono::milliseconds wait) override {
    kvnd.MessageWindow()->WaitAndProcess(wait);
  }
};

int RunCheck(const GlobalOptions& global, const CheckOptions& o) {
  engine::TKorvendPro kvnd(true);
  const bool withDrive = o.DriveOption && o.DriveOption->count() > 0;
  if (withDrive) {
    if (const int status = SetUpDrives(global, kvnd, o.Drive); status != kExitOk) return status;
    if (const int status = SelectChosenDrive(kvnd, o.Drive); status != kExitOk) return status;
    ApplyReadyPolling(kvnd);
  }
  workflow::TRecordingRequest request;
  request.Target = withDrive ? workflow::TTarget::Disc : workflow::TTarget::ImageFile;
  int status = kExitOk;
  if (!TakeCompilation(o, request, status)) return status;
  SilentJobHandler handler;
  workflow::TRecordingJob job(kvnd, request, handler);
  const AbortOnSignalScope abortOnSignal([&job] { job.Cancel(); });
  engine::TCheckReport report;
  if (!job.Check(report)) return Failure(job.RefusalText());
  for (const std::string& line : engine::CheckReportLines(report)) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return report.LosesAnything() ? kExitFailed : kExitOk;
}

CommandRun DefineCheck(CLI::App& command, const GlobalOptions& global) {
  auto o = std::make_shared<CheckOptions>();
  command.description(_("show what each view of the disc (ISO 9660, Joliet, Rock Ridge, UDF) will cut, rename or "
                        "leave out, without writing anything"));
  command.footer(std::string(_(kPathRules)) +
                 _("\nOne line per finding: 'VIEW: cut|renamed: PATH -> NAME', 'large file: ...', 'deep folder: ...', "
                 "'names differing only in case: ...', 'left out: PATH: REASON', 'image size: ...'. Letter case "
                 "in the ISO 9660 view and the dot after a name without extension are not counted as changes."
                 "\nExit status 0 when nothing is cut, renamed or left out in any view and the image fits, 1 "
                 "otherwise."));
  AddDriveOption(command, o->Drive);
  CLI::Option* drive = command.get_option("--drive");
  drive->description(_("compare the image with the medium in this drive: its number in 'ombrel-cli drives', its device "
                       "(/dev/sr0) or a virtual drive's medium file (without -d no drive is looked at)"));
  o->DriveOption = drive;
  DeclareCompilationOptions(command, *o);
  return [o, &global] { return RunCheck(global, *o); };
}

}  // namespace

OMBREL_CLI_COMMAND("check", DefineCheck);

}  // namespace cli
