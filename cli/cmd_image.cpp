// ombrel-cli image: saves folders and files as an ISO image file.
//
// Every folder becomes a folder of the same name in the root of the image,
// with its whole tree; every file lands in the root.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cli/Cli.h"
#include "cli/Recording.h"
#include "cli/Translate.h"

namespace cli {
namespace {

// A file takes blocks as fast as they come; a large cache only delays the
// first write, since writing starts once the cache is primed.
constexpr uint32_t kDefaultImageCacheMB = 8;

struct ImageOptions : CompilationOptions {
  std::string Output;
  bool Verify = false;
  ImageOptions() { CacheSizeMB = kDefaultImageCacheMB; }
};

void DeclareImageOptions(CLI::App& command, ImageOptions& o) {
  command.description(_("save folders and files as an ISO 9660 image file"));
  command.footer(std::string(_(kPathRules)) +
                 _("\nNothing is left out silently: when a folder or file cannot be taken whole, the image is not "
                   "made.\nAn existing file is replaced only by a complete image."));
  command.add_option("-o,--output", o.Output, _("the image file (replaced when it exists)"))
      ->type_name("FILE")
      ->required();
  command.add_flag("--verify", o.Verify, _("read the image file back and compare it with the image"));
  DeclareCompilationOptions(command, o);
}

int RunImage(const ImageOptions& o) {
  engine::TKorvendPro kvnd(true);
  workflow::TRecordingRequest request;
  request.Target = workflow::TTarget::ImageFile;
  request.ImageFile = o.Output;
  request.Disc.Verify = o.Verify;
  int status = kExitOk;
  if (!TakeCompilation(o, request, status)) return status;
  return RunRecording(kvnd, request, nullptr);
}

CommandRun DefineImage(CLI::App& command, const GlobalOptions&) {
  auto o = std::make_shared<ImageOptions>();
  DeclareImageOptions(command, *o);
  return [o] { return RunImage(*o); };
}

}  // namespace

OMBREL_CLI_COMMAND("image", DefineImage);

}  // namespace cli
