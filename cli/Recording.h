// What the commands that record share: the compilation options and PATH
// rules, Ctrl-C as Abort, waiting for the outcome with a progress line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/krvKVNDPro.h"

namespace CLI {
class App;
}

namespace cli {

// The options of a compilation, as image and burn take them.
struct CompilationOptions {
  std::string Label = "My Volume";
  bool Joliet = true;
  bool Iso1999 = false;
  bool Udf = false;
  bool Dedupe = false;
  bool RockRidge = true;
  bool KeepOwners = false;
  std::string BootImage;
  uint32_t CacheSizeMB = 0;
  std::vector<std::string> Paths;
};

// Declares -V, --no-joliet, --iso1999, --udf, --boot, --dedupe,
// --no-rock-ridge, --keep-owners, --cache-size and the PATH arguments.
void DeclareCompilationOptions(CLI::App& command, CompilationOptions& o);

// The footer both commands show about PATH.
extern const char* const kPathRules;

// The name a folder gets in the root: its own last name component.
std::string FolderName(const std::string& path);

// Adds every PATH as the application does: a folder becomes a folder of the
// same name in the root with its whole tree, a file lands in the root.
// False (after saying why) when one cannot be added.
bool BuildCompilation(engine::TKorvendPro& kvnd, const std::vector<std::string>& paths);
// The same, keeping what it would say (warnings and the failure, each a
// line for Failure) in said, to be told or dropped later.
bool BuildCompilation(engine::TKorvendPro& kvnd, const std::vector<std::string>& paths,
                      std::vector<std::string>& said);

// Copies the options into the component; false when the boot image is refused.
bool ApplyCompilationOptions(engine::TKorvendPro& kvnd, const CompilationOptions& o);

// Links identical files to one copy before the layout and reports the
// bytes saved; false when the run failed (aborted).
bool StoreIdenticalFilesOnce(engine::TKorvendPro& kvnd);

// While it lives, Ctrl-C and SIGTERM abort the given engine's operation,
// also while the main thread waits inside a start.
class AbortOnSignalScope {
 public:
  explicit AbortOnSignalScope(engine::TKorvendPro& kvnd);
  ~AbortOnSignalScope();
  AbortOnSignalScope(const AbortOnSignalScope&) = delete;
  AbortOnSignalScope& operator=(const AbortOnSignalScope&) = delete;
  // Ctrl-C came while the scope lived (also before an operation began,
  // when there was nothing yet to abort).
  bool Signalled() const;

 private:
  std::jthread watcher_;
};

// What a progress line shows.
enum class ProgressKind { ImageFile, Drive, Erase };

// The outcome of an operation that reports through an event.
struct OperationOutcome {
  bool Done = false;
  bool Failed = false;
};

// Makes OnWriteDone (or OnEraseDone) record the outcome. Call it before the
// operation starts: the engine takes its copy of the handler then.
void TrackWriteDone(engine::TKorvendPro& kvnd, OperationOutcome& outcome);
void TrackEraseDone(engine::TKorvendPro& kvnd, OperationOutcome& outcome);

// Waits for the outcome of an operation that started, drawing one
// self-rewriting progress line on stderr when it is a terminal. True when
// the operation succeeded.
bool WaitForOutcome(engine::TKorvendPro& kvnd, OperationOutcome& outcome, ProgressKind kind);

// Starts a recording to a drive with start (BurnDisc or BurnISOImage) and
// waits for its outcome; true when it succeeded. A start given up reports
// once, and that report is drained here.
bool RecordAndWait(engine::TKorvendPro& kvnd, const std::function<bool()>& start);

// After a recording that succeeded: prints the verify's outcome when one
// ran. False (after saying why on stderr) when the verify failed.
bool ReportVerifyOutcome(engine::TKorvendPro& kvnd);

// Reads OMBREL_READY_POLL_MS: how often a drive that is not ready is asked
// again (the engine's 5 seconds unless set; a virtual drive needs no more
// than a few milliseconds).
void ApplyReadyPolling(engine::TKorvendPro& kvnd);

// The help text about that variable.
extern const char* const kReadyPollingHelp;

}  // namespace cli

namespace cli {

// The medium a recording is about to go to.
struct MediumState {
  uint8_t Type = 0;
  uint32_t Total = 0;  // blocks
  uint32_t Free = 0;   // blocks a recording may take
  uint32_t Used = 0;   // blocks recorded before the free ones (sessions or volume)
};

// Refuses at once, with a clear message, a drive that is not a writer, an
// empty tray and a medium that cannot be written; otherwise fills state.
int InspectMediumForRecording(engine::TKorvendPro& kvnd, MediumState& state);

// Medium types written behind the volume recorded on them.
bool IsOverwritableMedium(uint8_t type);
// DVD-RW, which a recording start formats anew.
bool IsDvdRw(uint8_t type);

// "Speed Nx|max" as KB/s for the medium (0: the drive's maximum); false
// when the text is neither.
bool ParseSpeed(const std::string& text, uint8_t mediaType, uint16_t& speed);

// Options shared by burn and burn-iso.
struct DiscOptions {
  std::string Drive;
  std::string Speed = "max";
  bool TestWrite = false;
  bool Finalize = false;
  bool NoBurnProof = false;
  bool Eject = false;
  bool Blank = false;
  bool Verify = false;
};

// Declares -d and the options of writing to a disc.
void DeclareDiscOptions(CLI::App& command, DiscOptions& o);
// Test write, finalizing, underrun protection and speed. kExitOk, or a
// usage error for a speed that cannot be read.
int ApplyDiscOptions(engine::TKorvendPro& kvnd, const DiscOptions& o, uint8_t mediaType);
// The outcome line of a recording to a disc (the engine's error text on a
// failure); the tray opens after a success when asked.
int FinishDiscCommand(engine::TKorvendPro& kvnd, const DiscOptions& o, bool succeeded, uint32_t sectors);

}  // namespace cli
