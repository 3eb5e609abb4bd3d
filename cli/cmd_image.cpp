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
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/Cli.h"
#include "cli/EngineText.h"
#include "cli/ImageSources.h"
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
  bool Verify = false;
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
  command.add_flag("--verify", o.Verify, "read the image file back and compare it with the image");
  DeclareCompilationOptions(command, o);
}

// How many left-out folders and files are named one by one.
constexpr size_t kLeftOutsNamed = 20;

// A PATH as the image takes it.
struct Source {
  std::string Path;
  bool IsFolder = false;
  std::string RootName;  // of a folder: its name in the root of the image
};

// The folder or file PATH as the image takes it; false after saying why
// it cannot be used at all.
bool ClassifyPath(Source& source) {
  const std::string& path = source.Path;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    Failure("cannot find '" + path + "': " + std::strerror(errno));
    return false;
  }
  source.IsFolder = S_ISDIR(st.st_mode);
  if (!source.IsFolder && !S_ISREG(st.st_mode)) {
    Failure("cannot add '" + path + "': only folders and regular files can go into an image");
    return false;
  }
  if (!source.IsFolder) return true;
  source.RootName = FolderName(path);
  if (source.RootName.empty()) {
    Failure("cannot use '" + path + "' as a folder of the image: it has no name");
    return false;
  }
  return true;
}

// Every PATH with what it is; false after saying why one cannot be used.
bool ClassifyPaths(const std::vector<std::string>& paths, std::vector<Source>& sources) {
  for (const std::string& path : paths) {
    Source& source = sources.emplace_back();
    source.Path = path;
    if (!ClassifyPath(source)) return false;
  }
  return true;
}

// What of the sources the image would not hold, each with the reason.
std::vector<LeftOut> FindLeftOuts(const std::string& output, const std::vector<Source>& sources) {
  // Folders of one name are merged into one folder of the image.
  std::unordered_map<std::string, int> folderNames;
  for (const Source& source : sources) {
    if (source.IsFolder) ++folderNames[source.RootName];
  }
  ImageSources check(output);
  for (const Source& source : sources) {
    if (source.IsFolder) {
      check.CheckFolder(source.Path, source.RootName, folderNames[source.RootName] > 1);
    } else {
      check.CheckFile(source.Path);
    }
  }
  return check.LeftOuts();
}

// Names each folder or file that could not be taken and why; false when
// there is any, as the image would not hold them all.
bool ReportLeftOuts(const std::vector<LeftOut>& leftOuts) {
  if (leftOuts.empty()) return true;
  for (size_t i = 0; i < leftOuts.size() && i < kLeftOutsNamed; ++i) {
    std::fprintf(stderr, "ombrel-cli: cannot add %s: %s\n", leftOuts[i].Path.c_str(), leftOuts[i].Reason.c_str());
  }
  if (leftOuts.size() > kLeftOutsNamed) {
    std::fprintf(stderr, "ombrel-cli: ... and %zu more\n", leftOuts.size() - kLeftOutsNamed);
  }
  Failure("no image made: it would miss " + std::to_string(leftOuts.size()) +
          (leftOuts.size() == 1 ? " folder or file" : " folders or files") + " of those given");
  return false;
}

// Leaves out the image file itself should it already exist inside a folder
// being added.
engine::TAddFileEvent AddFileHandler(const std::string& output) {
  return [image = ImageFileTest(output)](engine::TKorvendPro*, const char16_t* path, engine::WIN32_FIND_DATAW& fd,
                                         bool& skip) {
    if (path != nullptr) skip = image.IsImage(fd.cFileName, path);
  };
}

int RunImage(const ImageOptions& o) {
  std::vector<Source> sources;
  if (!ClassifyPaths(o.Paths, sources)) return kExitFailed;
  // The check of the sources and the building of the compilation read the
  // same folders, each on a core of its own. Nothing is said or written
  // before both have ended: a compilation that would miss part of the
  // sources is thrown away unused.
  std::future<std::vector<LeftOut>> leftOuts =
      std::async(std::launch::async, FindLeftOuts, std::cref(o.Output), std::cref(sources));
  engine::TKorvendPro kvnd(true);
  kvnd.ClearFiles();
  kvnd.SetReplaceFile(true);
  kvnd.SetOnAddFile(AddFileHandler(o.Output));
  std::vector<std::string> said;
  const bool built = BuildCompilation(kvnd, o.Paths, said);
  if (!ReportLeftOuts(leftOuts.get())) return kExitFailed;
  for (const std::string& line : said) Failure(line);
  if (!built || !ApplyCompilationOptions(kvnd, o)) return kExitFailed;

  const AbortOnSignalScope abortOnSignal(kvnd);
  if (o.Dedupe && !StoreIdenticalFilesOnce(kvnd)) return kExitFailed;
  // A layout refused (an image too large, a file too large for the UDF
  // bridge) fails before the output file is touched.
  if (abortOnSignal.Signalled()) return Failure("Aborted by user");
  if (kvnd.PrepareImage() == 0) return Failure(kvnd.GetLastErrorText());
  // A signal during the layout is not lost: no recording starts.
  if (abortOnSignal.Signalled()) return Failure("Aborted by user");

  kvnd.SetVerify(o.Verify);
  OperationOutcome outcome;
  TrackWriteDone(kvnd, outcome);
  const bool started = kvnd.SaveToISOFile(o.Output);
  bool succeeded = false;
  if (started) {
    succeeded = WaitForOutcome(kvnd, outcome, ProgressKind::ImageFile);
  } else {
    kvnd.MessageWindow()->ProcessMessages();  // a start given up reports once
  }
  // The engine puts the image in place only when it is whole (and read
  // back as it was made, when asked): a failure leaves the file as it was.
  if (!succeeded) return Failure(EngineErrorText(kvnd));
  if (!ReportVerifyOutcome(kvnd)) return kExitFailed;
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
