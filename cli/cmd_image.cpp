// ombrel-cli image: saves folders and files as an ISO image file.
//
//   ombrel-cli image -o FILE [-V LABEL] [--no-joliet] [--iso1999] [--udf] [--boot FILE]
//                    [--dedupe] [--cache-size MB] PATH...
//
// Every folder becomes a folder of the same name in the root of the image,
// with its whole tree; every file lands in the root.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "engine/krvKVNDPro.h"
#include "platform/Text.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kImageUsage =
    "Usage: ombrel-cli image -o FILE [-V LABEL] [--no-joliet] [--iso1999] [--udf] [--boot FILE]\n"
    "                        [--dedupe] [--cache-size MB] PATH...\n"
    "Saves the folders and files given as an ISO 9660 image file (with Joliet names\n"
    "unless --no-joliet, with a UDF 1.50 bridge with --udf). Each folder becomes a\n"
    "folder of the same name in the root, with its whole tree; each file lands in the root.\n"
    "  -o FILE           the image file (replaced when it exists)\n"
    "  -V LABEL          volume label (default \"My Volume\")\n"
    "  --no-joliet       no Joliet long names\n"
    "  --iso1999         add an ISO 9660:1999 descriptor\n"
    "  --udf             add a UDF 1.50 bridge\n"
    "  --boot FILE       bootable with this boot image (2048 bytes or a floppy image)\n"
    "  --dedupe          store identical files once (every name keeps its content)\n"
    "  --cache-size MB   image cache, 2 to 2047 (default 8)\n";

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

// Parses the command's arguments; an error text when they are not usable.
std::optional<std::string> ParseImageOptions(const std::vector<std::string>& args, ImageOptions& o) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      o.Paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--no-joliet") {
      o.Joliet = false;
      continue;
    }
    if (arg == "--iso1999") {
      o.Iso1999 = true;
      continue;
    }
    if (arg == "--udf") {
      o.Udf = true;
      continue;
    }
    if (arg == "--dedupe") {
      o.Dedupe = true;
      continue;
    }
    std::string name = arg, value;
    const size_t equals = arg.find('=');
    const bool inlineValue = arg.rfind("--", 0) == 0 && equals != std::string::npos;
    if (inlineValue) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    const bool takesValue = name == "-o" || name == "--output" || name == "-V" ||
                            name == "--volume-id" || name == "--boot" || name == "--cache-size";
    if (!takesValue) return "unknown option '" + arg + "'";
    if (!inlineValue) {
      if (i + 1 >= args.size()) return name + " needs a value";
      value = args[++i];
    }
    if (name == "-o" || name == "--output") {
      o.Output = value;
    } else if (name == "-V" || name == "--volume-id") {
      o.Label = value;
    } else if (name == "--boot") {
      o.BootImage = value;
    } else {
      char* end = nullptr;
      const unsigned long mb = std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || value[0] == '-' || mb == 0 || mb > 2047) {
        return "--cache-size needs a whole number of MB from 1 to 2047";
      }
      o.CacheSizeMB = static_cast<uint32_t>(mb);
    }
  }
  if (o.Output.empty()) return "image needs an output file (-o FILE)";
  if (o.Paths.empty()) return "image needs at least one folder or file to put into the image";
  return std::nullopt;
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

// Adds every PATH as the application does; false when one cannot be added.
bool BuildCompilation(engine::TKorvendPro& kvnd, const ImageOptions& o) {
  for (const std::string& path : o.Paths) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      Failure("cannot find '" + path + "'");
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      const std::string name = FolderName(path);
      if (name.empty() || name == "..") {
        Failure("cannot use '" + path + "' as a folder of the image: it has no name");
        return false;
      }
      if (!kvnd.MakeDir("\\", name) || !kvnd.InsertDir("\\" + name, path, "*.*", true, false)) {
        std::fprintf(stderr, "ombrel-cli: warning: Failed or Skipped at %s\n", path.c_str());
      }
    } else if (!kvnd.InsertFile("\\", path)) {
      Failure("cannot add '" + path + "'");
      return false;
    }
  }
  return true;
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
    Failure(kvnd.GetLastErrorText());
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

int Image(const GlobalOptions&, const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kImageUsage, stdout);
      return kExitOk;
    }
  }
  ImageOptions o;
  if (auto error = ParseImageOptions(args, o)) return UsageError(*error);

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
    return Failure(kvnd.GetLastErrorText());
  }
  return kExitOk;
}

}  // namespace

OMBREL_CLI_COMMAND("image", Image);

}  // namespace cli
