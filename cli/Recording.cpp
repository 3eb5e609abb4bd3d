#include "cli/Recording.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "cli/Cli.h"
#include "cli/Media.h"
#include "cli/Drives.h"
#include "cli/KeepAwake.h"
#include "engine/krvCommonLib.h"
#include "engine/krvDeviceTypes.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kRedrawEvery = 200ms;
constexpr double kMegabyte = 1048576.0;
constexpr auto kAbortWatchEvery = 50ms;


// Ctrl-C asks the engine to abort; the operation then ends as failed. The
// signal handler only raises a flag: a watcher thread passes it on, since
// Abort takes locks and wakes waits, which a handler must not do.
std::atomic<bool> gAbortSignalled{false};
std::atomic<bool> gAbortSeen{false};
extern "C" void NoteAbortSignal(int) {
  gAbortSignalled = true;
  gAbortSeen = true;
}

// The state text without the blanks around it.
std::string StateName(uint16_t state) {
  std::string text = engine::StateText(state);
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// One line on stderr, rewritten in place, when stderr is a terminal.
class ProgressLine {
 public:
  ProgressLine(engine::TKorvendPro& kvnd, ProgressKind kind)
      : kvnd_(kvnd), kind_(kind), shown_(isatty(STDERR_FILENO) != 0), start_(Clock::now()) {}
  ~ProgressLine() {
    if (drawn_) std::fputs("\r\033[K", stderr);
  }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Update() {
    if (!shown_ || Clock::now() - last_ < kRedrawEvery) return;
    last_ = Clock::now();
    const double seconds = std::chrono::duration<double>(last_ - start_).count();
    if (kind_ == ProgressKind::Erase) {
      std::fprintf(stderr, "\r\033[K%s  %.0f s", StateName(kvnd_.GetState()).c_str(), seconds);
    } else {
      DrawRecording(seconds);
    }
    std::fflush(stderr);
    drawn_ = true;
  }

 private:
  void DrawRecording(double seconds) {
    // While verifying, the bar counts the sectors read back.
    const bool verifying = kvnd_.GetState() == engine::esVerifying;
    const double total = kvnd_.GetSectorsToWrite() * 2048.0 / kMegabyte;
    const double done = (verifying ? kvnd_.GetVerifyPosition() : kvnd_.GetSectorsWritten()) * 2048.0 / kMegabyte;
    const double cache = kvnd_.GetCacheUsed() / kMegabyte;
    std::fprintf(stderr, "\r\033[K%s  %.1f / %.1f MB  %3.0f%%", StateName(kvnd_.GetState()).c_str(), done, total,
                 total > 0 ? 100.0 * done / total : 0.0);
    if (kind_ == ProgressKind::Drive) {
      const int32_t bufferSize = kvnd_.GetDriveBufferSize();
      const int32_t bufferUsed = kvnd_.GetDriveBufferUsed();
      std::fprintf(stderr, "  %s  cache %.0f / %u MB  drive buffer %3.0f%%",
                   FormatSpeed(kvnd_.GetActualWriteSpeed()).c_str(), cache, kvnd_.CacheSize(),
                   bufferSize > 0 ? 100.0 * bufferUsed / bufferSize : 0.0);
    } else {
      std::fprintf(stderr, "  %.1f MB/s  cache %.0f / %u MB", seconds > 0 ? done / seconds : 0.0, cache,
                   kvnd_.CacheSize());
    }
  }

  engine::TKorvendPro& kvnd_;
  ProgressKind kind_;
  bool shown_;
  bool drawn_ = false;
  Clock::time_point start_;
  Clock::time_point last_{};
};

}  // namespace

// The name a folder gets in the root: its own last name component.
std::string FolderName(const std::string& path) {
  std::filesystem::path p = std::filesystem::absolute(path).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  return p.filename().string();
}

const char* const kPathRules =
    "Each folder becomes a folder of the same name in the root of the disc, with its whole tree;\n"
    "each file lands in the root. Joliet names are added unless --no-joliet, a UDF 1.50 bridge with --udf.";

const char* const kReadyPollingHelp =
    "A drive busy with a format, blank or close is asked again every 5 seconds\n"
    "(OMBREL_READY_POLL_MS=N: every N ms) and given up after 3 hours.";

void DeclareCompilationOptions(CLI::App& command, CompilationOptions& o) {
  command.add_option("-V,--volume-id", o.Label, "volume label")->type_name("LABEL")->capture_default_str();
  command.add_flag_callback("--no-joliet", [&o] { o.Joliet = false; }, "no Joliet long names");
  command.add_flag("--iso1999", o.Iso1999, "add an ISO 9660:1999 descriptor");
  command.add_flag("--udf", o.Udf, "add a UDF 1.50 bridge");
  command.add_option("--boot", o.BootImage, "bootable with this boot image (2048 bytes or a floppy image)")
      ->type_name("FILE");
  command.add_flag("--dedupe", o.Dedupe, "store identical files once (every name keeps its content)");
  command.add_flag_callback("--no-rock-ridge", [&o] { o.RockRidge = false; },
                            "no Rock Ridge (Linux names, permissions and times)");
  command.add_flag("--keep-owners", o.KeepOwners,
                   "Rock Ridge records each file's mode, owner and group as they are\n"
                   "(default: readable by all, executable where the owner may execute, owned by 0)");
  command.add_option("--cache-size", o.CacheSizeMB, "image cache in MB")
      ->type_name("MB")
      ->check(CLI::Range(1u, 2047u))
      ->capture_default_str();
  command.add_option("PATH", o.Paths, "folders and files to put into the image")->required();
}

bool BuildCompilation(engine::TKorvendPro& kvnd, const std::vector<std::string>& paths,
                      std::vector<std::string>& said) {
  for (const std::string& path : paths) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      said.push_back("cannot find '" + path + "'");
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      const std::string name = FolderName(path);
      if (name.empty() || name == "..") {
        said.push_back("cannot use '" + path + "' as a folder of the image: it has no name");
        return false;
      }
      if (!kvnd.MakeDir("\\", name) || !kvnd.InsertDir("\\" + name, path, "*.*", true, false)) {
        said.push_back("warning: Failed or Skipped at " + path);
      }
    } else if (!kvnd.InsertFile("\\", path)) {
      said.push_back("cannot add '" + path + "'");
      return false;
    }
  }
  return true;
}

bool BuildCompilation(engine::TKorvendPro& kvnd, const std::vector<std::string>& paths) {
  std::vector<std::string> said;
  const bool built = BuildCompilation(kvnd, paths, said);
  for (const std::string& line : said) Failure(line);
  return built;
}

bool ApplyCompilationOptions(engine::TKorvendPro& kvnd, const CompilationOptions& o) {
  kvnd.SetVolumeID(o.Label);
  kvnd.SetJolietFileSystem(o.Joliet);
  kvnd.SetISO9660v1999FS(o.Iso1999);
  kvnd.SetUDFBridge(o.Udf);
  kvnd.SetRockRidge(o.RockRidge);
  kvnd.SetKeepOwners(o.KeepOwners);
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

bool StoreIdenticalFilesOnce(engine::TKorvendPro& kvnd) {
  bool done = false, failed = false;
  int64_t saved = 0;
  kvnd.SetOnGenerateSmartReferencesDone([&](engine::TKorvendPro*, bool runFailed, int64_t bytes) {
    done = true;
    failed = runFailed;
    saved = bytes;
  });
  kvnd.GenerateSmartReferences();
  while (!done) kvnd.MessageWindow()->WaitAndProcess(100ms);
  if (failed) {
    Failure(kvnd.GetLastErrorText());
    return false;
  }
  std::printf("Identical files stored once: %lld bytes saved (%lld MB)\n", static_cast<long long>(saved),
              static_cast<long long>(saved / 1048576));
  std::fflush(stdout);
  return true;
}

AbortOnSignalScope::AbortOnSignalScope(engine::TKorvendPro& kvnd)
    : watcher_([&kvnd](std::stop_token stop) {
        // The wait ends at once when the scope closes, so that a short run
        // does not linger for the rest of a watch period.
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        while (!stop.stop_requested()) {
          if (gAbortSignalled.exchange(false)) kvnd.Abort();
          wake.wait_for(lock, stop, kAbortWatchEvery, [] { return false; });
        }
      }) {
  std::signal(SIGINT, NoteAbortSignal);
  std::signal(SIGTERM, NoteAbortSignal);
}

bool AbortOnSignalScope::Signalled() const { return gAbortSeen; }

AbortOnSignalScope::~AbortOnSignalScope() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

void TrackWriteDone(engine::TKorvendPro& kvnd, OperationOutcome& outcome) {
  kvnd.SetOnWriteDone([&outcome](engine::TKorvendPro*, uint8_t, bool failed) {
    outcome.Done = true;
    outcome.Failed = failed;
  });
}

void TrackEraseDone(engine::TKorvendPro& kvnd, OperationOutcome& outcome) {
  kvnd.SetOnEraseDone([&outcome](engine::TKorvendPro*, uint8_t, bool failed) {
    outcome.Done = true;
    outcome.Failed = failed;
  });
}

bool RecordAndWait(engine::TKorvendPro& kvnd, const std::function<bool()>& start) {
  const desktop::SleepInhibition awake(CommandSleepInhibitor(), desktop::kRecordingReason);
  OperationOutcome outcome;
  TrackWriteDone(kvnd, outcome);
  if (start()) return WaitForOutcome(kvnd, outcome, ProgressKind::Drive);
  kvnd.MessageWindow()->ProcessMessages();  // a start given up reports once
  return false;
}

bool WaitForOutcome(engine::TKorvendPro& kvnd, OperationOutcome& outcome, ProgressKind kind) {
  ProgressLine progress(kvnd, kind);
  while (!outcome.Done) {
    kvnd.MessageWindow()->WaitAndProcess(100ms);
    progress.Update();
  }
  return !outcome.Failed;
}

bool ReportVerifyOutcome(engine::TKorvendPro& kvnd) {
  const engine::TVerifyResult result = kvnd.GetVerifyResult();
  if (result == engine::TVerifyResult::NotRun) return true;
  if (result != engine::TVerifyResult::Passed) {
    Failure(kvnd.GetVerifyText());
    return false;
  }
  std::printf("%s\n", kvnd.GetVerifyText().c_str());
  std::fflush(stdout);
  return true;
}

void ApplyReadyPolling(engine::TKorvendPro& kvnd) {
  const char* text = std::getenv("OMBREL_READY_POLL_MS");
  if (!text || !*text) return;
  char* end = nullptr;
  const unsigned long ms = std::strtoul(text, &end, 10);
  if (*end != 0 || ms == 0 || ms > engine::kReadyPollMs) return;
  kvnd.SetReadyPolling(static_cast<uint32_t>(ms), engine::kReadyWaitLimitMs);
}

}  // namespace cli

namespace cli {

bool IsOverwritableMedium(uint8_t type) {
  return type == engine::mtDVDRAM || type == engine::mtDVDPLUSRW || type == engine::mtBDRE;
}

bool IsDvdRw(uint8_t type) {
  return type == engine::mtDVDRW || type == engine::mtDVDRWRO || type == engine::mtDVDRWSR;
}

int InspectMediumForRecording(engine::TKorvendPro& kvnd, MediumState& state) {
  if (!kvnd.IsWriter()) return Failure("the drive cannot write any medium: it is not a recorder");
  state.Type = kvnd.GetMediaType();
  if (state.Type == engine::mtUNKNOWN && !kvnd.TestUnitReady()) {
    return Failure("no medium in the drive: " + EngineErrorText(kvnd));
  }
  if (!kvnd.IsWritable()) {
    return Failure("the medium in the drive (" + MediaDisplayName(state.Type) +
                   ") cannot be written: it is not recordable or it is closed");
  }
  state.Total = static_cast<uint32_t>(std::max(kvnd.GetTotalBlocks(), 0));
  state.Free = kvnd.GetFreeBlocks();
  state.Used = state.Total > state.Free ? state.Total - state.Free : 0;
  return kExitOk;
}

bool ParseSpeed(const std::string& text, uint8_t mediaType, uint16_t& speed) {
  if (text == "max") {
    speed = 0;
    return true;
  }
  if (text.size() < 2 || (text.back() != 'x' && text.back() != 'X')) return false;
  const std::string digits = text.substr(0, text.size() - 1);
  if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  const int64_t multiple = std::stoll(digits);
  if (multiple < 1) return false;
  speed = SpeedOfMultiple(multiple, SpeedUnit(mediaType));
  return true;
}

void DeclareDiscOptions(CLI::App& command, DiscOptions& o) {
  AddDriveOption(command, o.Drive);
  command.add_option("--speed", o.Speed, "write speed: Nx of the medium's unit, or max")
      ->type_name("Nx|max")
      ->capture_default_str();
  command.add_flag("--test-write", o.TestWrite, "rehearse: the drive writes nothing onto the medium");
  command.add_flag("--finalize", o.Finalize, "close the disc: no further session can be added");
  command.add_flag("--no-burnproof", o.NoBurnProof, "no buffer-underrun protection");
  command.add_flag("--eject", o.Eject, "open the tray when the recording succeeded");
  command.add_flag("--blank", o.Blank, "overwrite a DVD-RW (or for burn-iso any rewritable medium) holding data");
  command.add_flag("--verify", o.Verify, "read the recorded data back and compare it with the image");
}

// Test write, finalizing, underrun protection and speed. kExitOk, or a
// usage error for a speed that cannot be read.
int ApplyDiscOptions(engine::TKorvendPro& kvnd, const DiscOptions& o, uint8_t mediaType) {
  uint16_t speed = 0;
  if (!ParseSpeed(o.Speed, mediaType, speed)) return UsageError("--speed takes Nx (e.g. 8x) or max, not '" + o.Speed + "'");
  kvnd.SetTestWrite(o.TestWrite);
  kvnd.SetFinalizeDisc(o.Finalize);
  kvnd.SetBurnProof(!o.NoBurnProof);
  kvnd.SetVerify(o.Verify);
  kvnd.SetSpeed(0, speed);
  return kExitOk;
}

// The outcome line; the tray opens after a success when asked.
int FinishDiscCommand(engine::TKorvendPro& kvnd, const DiscOptions& o, bool succeeded, uint32_t sectors) {
  if (!succeeded) {
    const std::string state = kvnd.GetMediumStateText();
    return Failure("recording failed: " + EngineErrorText(kvnd) + (state.empty() ? "" : "\n  " + state));
  }
  std::printf("Recording finished: %s written%s\n", FormatBlocksAsMegabytes(sectors).c_str(),
              o.TestWrite ? " (test write: the medium is unchanged)" : "");
  if (o.Verify && o.TestWrite) std::printf("Nothing to verify after a test write\n");
  if (!ReportVerifyOutcome(kvnd)) return kExitFailed;
  if (o.Eject) kvnd.EjectMedia(false);
  return kExitOk;
}

}  // namespace cli
