// ombrel-cli burn: writes folders and files to the medium of a drive.
//
// The compilation is built as the application builds it, checked for what
// it would leave out, laid out and compared with the free space of the
// medium before anything is written. A DVD-RW that holds data is formatted
// anew by the recording, so it is taken only with --blank; media that take
// more data get it behind what they hold (DVD+RW, DVD-RAM, BD-RE) or as a
// new session (CD, DVD±R, BD-R), and the new volume shows the files of the
// last one too unless --no-import.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cli/Drives.h"
#include "cli/Recording.h"
#include "cli/Translate.h"

namespace cli {
namespace {

constexpr uint32_t kDefaultBurnCacheMB = 32;

struct BurnOptions : CompilationOptions, DiscOptions {
  BurnOptions() { CacheSizeMB = kDefaultBurnCacheMB; }
  bool NoImport = false;
};

int RunBurn(const GlobalOptions& global, const BurnOptions& o) {
  engine::TKorvendPro kvnd(true);
  if (const int status = SetUpDrives(global, kvnd, o.Drive); status != kExitOk) return status;
  if (const int status = SelectChosenDrive(kvnd, o.Drive); status != kExitOk) return status;
  ApplyReadyPolling(kvnd);
  workflow::TRecordingRequest request;
  int status = kExitOk;
  if (!DiscSettings(kvnd, o, request.Disc, status)) return status;
  request.Disc.KeepFilesOnDisc = !o.NoImport;
  if (!TakeCompilation(o, request, status)) return status;
  return RunRecording(kvnd, request, &o);
}

CommandRun DefineBurn(CLI::App& command, const GlobalOptions& global) {
  auto o = std::make_shared<BurnOptions>();
  command.description(_("write folders and files to the medium in a drive"));
  command.footer(std::string(_(kPathRules)) + "\n" + _(kReadyPollingHelp) +
                 _("\nNothing is left out silently: when a folder or file cannot be taken whole, nothing is written."
                   "\nCtrl-C aborts the recording; what the medium held before stays readable."));
  DeclareDiscOptions(command, *o);
  command.add_flag("--no-import", o->NoImport,
                   _("when appending, leave the files already on the disc out of the new volume"));
  DeclareCompilationOptions(command, *o);
  return [o, &global] { return RunBurn(global, *o); };
}

}  // namespace

OMBREL_CLI_COMMAND("burn", DefineBurn);

}  // namespace cli
