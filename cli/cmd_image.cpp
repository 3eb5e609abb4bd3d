// ombrel-cli image: saves folders and files as an ISO image file.
//
// Every folder becomes a folder of the same name in the root of the image,
// with its whole tree; every file lands in the root.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/Recording.h"
#include "engine/krvKVNDPro.h"
#include "platform/Text.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file takes blocks as fast as they come; a large cache only delays the
// first write, since writing starts once the cache is primed.
constexpr uint32_t kDefaultImageCacheMB = 8;

struct ImageOptions : CompilationOptions {
  std::string Output;
  ImageOptions() { CacheSizeMB = kDefaultImageCacheMB; }
};

void DeclareImageOptions(CLI::App& command, ImageOptions& o) {
  command.description("save folders and files as an ISO 9660 image file");
  command.footer(std::string(kPathRules) +
                 "\nNothing is left out silently: when a folder or file cannot be taken whole, the image is not "
                 "made.");
  command.add_option("-o,--output", o.Output, "the image file (replaced when it exists)")
      ->type_name("FILE")
      ->required();
  DeclareCompilationOptions(command, o);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Leaves out the image file itself should it already exist inside a folder
// being added, and says which names are too long to be taken.
engine::TAddFileEvent AddFileHandler(const std::string& output) {
  struct stat image {};
  const bool imageExists = stat(output.c_str(), &image) == 0;
  const std::u16string imageName = platform::AnsiToWide(fs::path(output).filename().string());
  return [=](engine::TKorvendPro*, const char16_t* path, engine::WIN32_FIND_DATAW& fd, bool& skip) {
    const std::u16string_view name(fd.cFileName);
    // Only a file of the image's name is looked at more closely.
    if (imageExists && path != nullptr && name == imageName) {
      struct stat source;
      if (stat(platform::WideToAnsi(path).c_str(), &source) == 0 && SameFile(source, image)) {
        skip = true;
        return;
      }
    }
    if (name.size() > static_cast<size_t>(engine::kMaxLongNameLength)) {
      std::fprintf(stderr, "ombrel-cli: warning: left out, name longer than %d characters: %s\n",
                   engine::kMaxLongNameLength,
                   path ? platform::WideToAnsi(path).c_str() : platform::WideToAnsi(name).c_str());
    }
  };
}

// Removes what a failed recording left of the image, if it is a plain file.
void RemoveFailedImage(const std::string& output) {
  struct stat st;
  if (lstat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(output.c_str());
}

int RunImage(const ImageOptions& o) {
  engine::TKorvendPro kvnd(true);
  kvnd.ClearFiles();
  kvnd.SetReplaceFile(true);
  kvnd.SetOnAddFile(AddFileHandler(o.Output));
  if (!BuildCompilation(kvnd, o.Paths) || !ApplyCompilationOptions(kvnd, o)) return kExitFailed;

  const AbortOnSignalScope abortOnSignal(kvnd);
  if (o.Dedupe && !StoreIdenticalFilesOnce(kvnd)) return kExitFailed;
  kvnd.PrepareImage();

  OperationOutcome outcome;
  TrackWriteDone(kvnd, outcome);
  const bool started = kvnd.SaveToISOFile(o.Output);
  bool succeeded = false;
  if (started) {
    succeeded = WaitForOutcome(kvnd, outcome, ProgressKind::ImageFile);
  } else {
    kvnd.MessageWindow()->ProcessMessages();  // a start given up reports once
  }
  if (!succeeded) {
    // A file that could not be created was never ours to remove.
    if (kvnd.GetErrorCode() != engine::ecCreateFile) RemoveFailedImage(o.Output);
    return Failure(kvnd.GetLastErrorText());
  }
  return kExitOk;
}

CommandRun DefineImage(CLI::App& command, const GlobalOptions&) {
  auto o = std::make_shared<ImageOptions>();
  DeclareImageOptions(command, *o);
  return [o] { return RunImage(*o); };
}

}  // namespace

OMBREL_CLI_COMMAND("image", DefineImage);

}  // namespace cli
