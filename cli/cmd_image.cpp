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
#include <memory>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/EngineText.h"
#include "cli/ImageSources.h"
#include "engine/krvKVNDPro.h"
#include "platform/Text.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file takes blocks as fast as they come; a large cache only delays the
// first write, since writing starts once the cache is primed.
constexpr uint32_t kDefaultImageCacheMB = 8;

struct ImageOptions {
  std::string Output;
  std::string Label = "My Volume";
  bool Joliet = true;
  bool Iso1999 = false;
  bool Udf = false;
  bool Dedupe = false;
  std::string BootImage;
  uint32_t CacheSizeMB = kDefaultImageCacheMB;
  std::vector<std::string> Paths;
};

void DeclareImageOptions(CLI::App& command, ImageOptions& o) {
  command.description("save folders and files as an ISO 9660 image file");
  command.footer(
      "Joliet names are added unless --no-joliet, a UDF 1.50 bridge with --udf. Each folder becomes a\n"
      "folder of the same name in the root of the image, with its whole tree; each file lands in the root.\n"
      "Nothing is left out silently: when a folder or file cannot be taken whole, the image is not made.");
  command.add_option("-o,--output", o.Output, "the image file (replaced when it exists)")
      ->type_name("FILE")
      ->required();
  command.add_option("-V,--volume-id", o.Label, "volume label")->type_name("LABEL")->capture_default_str();
  command.add_flag_callback("--no-joliet", [&o] { o.Joliet = false; }, "no Joliet long names");
  command.add_flag("--iso1999", o.Iso1999, "add an ISO 9660:1999 descriptor");
  command.add_flag("--udf", o.Udf, "add a UDF 1.50 bridge");
  command.add_option("--boot", o.BootImage, "bootable with this boot image (2048 bytes or a floppy image)")
      ->type_name("FILE");
  command.add_flag("--dedupe", o.Dedupe, "store identical files once (every name keeps its content)");
  command.add_option("--cache-size", o.CacheSizeMB, "image cache in MB")
      ->type_name("MB")
      ->check(CLI::Range(1u, 2047u))
      ->capture_default_str();
  command.add_option("PATH", o.Paths, "folders and files to put into the image")->required();
}

// Ctrl-C and SIGTERM only set a flag (the engine's Abort takes locks and is
// no call for a signal handler); the waiting loops pass it on to the engine,
// and no later stage starts once it is set.
volatile std::sig_atomic_t gSignalled = 0;
extern "C" void NoteSignal(int) { gSignalled = 1; }

bool Signalled() { return gSignalled != 0; }

// Passes a signal on to the engine's running operation.
void AbortIfSignalled(engine::TKorvendPro& kvnd) {
  if (Signalled()) kvnd.Abort();
}

// While it lives, Ctrl-C and SIGTERM abort the image command.
class AbortOnSignalScope {
 public:
  AbortOnSignalScope() {
    std::signal(SIGINT, NoteSignal);
    std::signal(SIGTERM, NoteSignal);
  }
  ~AbortOnSignalScope() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
  }
  AbortOnSignalScope(const AbortOnSignalScope&) = delete;
  AbortOnSignalScope& operator=(const AbortOnSignalScope&) = delete;
};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name a folder gets in the root: its own last name component.
std::string FolderName(const std::string& path) {
  fs::path p = fs::absolute(path).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  return p.filename().string();
}

// How many left-out folders and files are named one by one.
constexpr size_t kLeftOutsNamed = 20;

// The folder or file PATH as the image takes it; false after saying why
// it cannot be used at all.
bool ClassifyPath(const std::string& path, bool& isFolder) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    Failure("cannot find '" + path + "': " + std::strerror(errno));
    return false;
  }
  isFolder = S_ISDIR(st.st_mode);
  if (!isFolder && !S_ISREG(st.st_mode)) {
    Failure("cannot add '" + path + "': only folders and regular files can go into an image");
    return false;
  }
  if (isFolder && FolderName(path).empty()) {
    Failure("cannot use '" + path + "' as a folder of the image: it has no name");
    return false;
  }
  return true;
}

// Checks every PATH before anything is made; false, after naming each
// folder or file that could not be taken and why, when the image would
// not hold them all.
bool CheckSources(const ImageOptions& o) {
  ImageSources sources(o.Output);
  for (const std::string& path : o.Paths) {
    bool isFolder = false;
    if (!ClassifyPath(path, isFolder)) return false;
    if (isFolder) {
      sources.CheckFolder(path, FolderName(path));
    } else {
      sources.CheckFile(path);
    }
  }
  const std::vector<LeftOut>& leftOuts = sources.LeftOuts();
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

// Adds every PATH as the application does; false when one cannot be added
// whole.
bool BuildCompilation(engine::TKorvendPro& kvnd, const ImageOptions& o) {
  for (const std::string& path : o.Paths) {
    bool added;
    if (fs::is_directory(path)) {
      const std::string name = FolderName(path);
      added = kvnd.MakeDir("\\", name) && kvnd.InsertDir("\\" + name, path, "*.*", true, false);
    } else {
      const engine::TEntryResult entry = kvnd.InsertFile("\\", path);
      added = entry.Entry != nullptr;
    }
    if (!added) {
      Failure("no image made: cannot add '" + path + "' whole");
      return false;
    }
  }
  return true;
}

// Leaves out the image file itself should it already exist inside a folder
// being added.
engine::TAddFileEvent AddFileHandler(const std::string& output) {
  struct stat image {};
  const bool imageExists = stat(output.c_str(), &image) == 0;
  const std::u16string imageName = platform::AnsiToWide(fs::path(output).filename().string());
  return [=](engine::TKorvendPro*, const char16_t* path, engine::WIN32_FIND_DATAW& fd, bool& skip) {
    // Only a file of the image's name is looked at more closely.
    if (imageExists && path != nullptr && std::u16string_view(fd.cFileName) == imageName) {
      struct stat source;
      skip = stat(platform::WideToAnsi(path).c_str(), &source) == 0 && SameFile(source, image);
    }
  };
}

bool ApplyOptions(engine::TKorvendPro& kvnd, const ImageOptions& o) {
  kvnd.SetVolumeID(o.Label);
  kvnd.SetJolietFileSystem(o.Joliet);
  kvnd.SetISO9660v1999FS(o.Iso1999);
  kvnd.SetUDFBridge(o.Udf);
  kvnd.SetCacheSize(o.CacheSizeMB);
  if (!o.BootImage.empty()) {
    kvnd.SetBootImage(o.BootImage);
    if (kvnd.BootImage() != o.BootImage) {
      Failure("cannot use '" + o.BootImage +
              "' as boot image: it must be readable and of 2048 bytes or a 1.2, 1.44 or 2.88 MB "
              "floppy image");
      return false;
    }
  }
  return true;
}

class ProgressLine {
 public:
  explicit ProgressLine(const engine::TKorvendPro& kvnd)
      : kvnd_(kvnd), shown_(isatty(STDERR_FILENO) != 0), start_(Clock::now()) {}

  void Update() {
    if (!shown_ || Clock::now() - last_ < 200ms) return;
    last_ = Clock::now();
    const double total = kvnd_.GetSectorsToWrite() * 2048.0 / 1048576.0;
    const double done = kvnd_.GetSectorsWritten() * 2048.0 / 1048576.0;
    const double seconds = std::chrono::duration<double>(last_ - start_).count();
    const double cache = kvnd_.GetCacheUsed() / 1048576.0;
    std::fprintf(stderr, "\r%3.0f%%  %.1f / %.1f MB  %.1f MB/s  cache %.0f / %u MB ",
                 total > 0 ? 100.0 * done / total : 0.0, done, total, seconds > 0 ? done / seconds : 0.0,
                 cache, kvnd_.CacheSize());
    std::fflush(stderr);
    drawn_ = true;
  }

  void Clear() {
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  const engine::TKorvendPro& kvnd_;
  bool shown_;
  bool drawn_ = false;
  Clock::time_point start_;
  Clock::time_point last_{};
};

// Links identical files to one copy before the layout and reports the
// bytes saved; false when the run failed (aborted).
bool StoreIdenticalFilesOnce(engine::TKorvendPro& kvnd) {
  bool done = false, failed = false;
  int64_t saved = 0;
  kvnd.SetOnGenerateSmartReferencesDone([&](engine::TKorvendPro*, bool runFailed, int64_t bytes) {
    done = true;
    failed = runFailed;
    saved = bytes;
  });
  kvnd.GenerateSmartReferences();
  while (!done) {
    kvnd.MessageWindow()->WaitAndProcess(100ms);
    AbortIfSignalled(kvnd);
  }
  if (failed) {
    Failure(EngineErrorText(kvnd));
    return false;
  }
  std::printf("Identical files stored once: %lld bytes saved (%lld MB)\n",
              static_cast<long long>(saved), static_cast<long long>(saved / 1048576));
  std::fflush(stdout);
  return true;
}

// Removes what a failed recording left of the image, if it is a plain file.
void RemoveFailedImage(const std::string& output) {
  struct stat st;
  if (lstat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(output.c_str());
}

int RunImage(const ImageOptions& o) {
  if (!CheckSources(o)) return kExitFailed;
  engine::TKorvendPro kvnd(true);
  kvnd.ClearFiles();
  kvnd.SetReplaceFile(true);
  kvnd.SetOnAddFile(AddFileHandler(o.Output));
  if (!BuildCompilation(kvnd, o) || !ApplyOptions(kvnd, o)) return kExitFailed;

  const AbortOnSignalScope abortOnSignal;
  if (o.Dedupe && !StoreIdenticalFilesOnce(kvnd)) return kExitFailed;
  // A layout refused (an image too large, a file too large for the UDF
  // bridge) fails before the output file is touched.
  if (Signalled()) return Failure("Aborted by user");
  if (kvnd.PrepareImage() == 0) return Failure(kvnd.GetLastErrorText());
  // A signal during the layout is not lost: no recording starts.
  if (Signalled()) return Failure("Aborted by user");

  bool done = false, failed = false;
  kvnd.SetOnWriteDone([&](engine::TKorvendPro*, uint8_t, bool writeFailed) {
    done = true;
    failed = writeFailed;
  });

  ProgressLine progress(kvnd);
  bool started = kvnd.SaveToISOFile(o.Output);
  if (started) {
    while (!done) {
      kvnd.MessageWindow()->WaitAndProcess(100ms);
      AbortIfSignalled(kvnd);
      progress.Update();
    }
  } else {
    kvnd.MessageWindow()->ProcessMessages();  // a start given up reports once
  }
  progress.Clear();

  if (!started || failed) {
    // A start that failed has touched no file or removed what it created;
    // a recording that failed leaves an incomplete image.
    if (started) RemoveFailedImage(o.Output);
    return Failure(EngineErrorText(kvnd));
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
