// What the commands that record share: their options, Ctrl-C as Abort,
// the recording job run to its end with a progress line, and its outcome
// in words.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/krvKVNDPro.h"
#include "workflow/RecordingJob.h"

namespace CLI {
class App;
}

namespace cli {

// The options of a compilation, as image, burn and check take them.
struct CompilationOptions {
  std::string Label = "My Volume";
  bool Joliet = true;
  bool Iso1999 = false;
  bool Udf = false;
  bool Dedupe = false;
  bool RockRidge = true;
  bool KeepOwners = false;
  bool FollowLinks = false;
  std::string BootImage;
  std::string BootEmulation = "auto";
  uint16_t BootLoadSectors = 4;
  bool BootInfoTable = false;
  std::string BootCatalog;
  std::string EfiBootImage;
  bool Hybrid = false;
  std::string HybridMBR;
  uint32_t CacheSizeMB = 0;
  std::vector<std::string> Paths;
  std::string Project;  // a saved compilation (--project), empty for none
};

// Declares -V, --no-joliet, --iso1999, --udf, --boot (and the options of
// boot discs: --boot-emulation, --boot-load-size, --boot-info-table,
// --boot-catalog, --efi-boot, --hybrid, --hybrid-mbr), --dedupe,
// --no-rock-ridge, --keep-owners, --follow-links, --cache-size and the PATH
// arguments.
void DeclareCompilationOptions(CLI::App& command, CompilationOptions& o);
workflow::TCompilationSettings CompilationSettings(const CompilationOptions& o);
// Fills request's paths and compilation from the options and, with
// --project, from the saved compilation: its folders and files come first,
// then the PATHs given; a flag given adds to the file's options (-V given
// replaces its label). Disc options of the file join request.Disc's in the
// same way. False (after printing why, in status) when the file cannot be used.
bool TakeCompilation(const CompilationOptions& o, workflow::TRecordingRequest& request, int& status);

// The footer both commands show about PATH.
extern const char* const kPathRules;

// Ctrl-C and SIGTERM: until an AbortOnSignalScope lives they end the
// program as they normally do (nothing has been written yet); while one
// lives they call its abort, also while the main thread waits inside a
// start. Installed first thing in main, so that no moment of a command is
// left without either.
void InstallAbortSignals();

class AbortOnSignalScope {
 public:
  explicit AbortOnSignalScope(std::function<void()> abort);
  // Ctrl-C aborts the component's running operation.
  explicit AbortOnSignalScope(engine::TKorvendPro& kvnd);
  ~AbortOnSignalScope();
  AbortOnSignalScope(const AbortOnSignalScope&) = delete;
  AbortOnSignalScope& operator=(const AbortOnSignalScope&) = delete;
  // Ctrl-C came while the scope lived.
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

// Reads OMBREL_READY_POLL_MS: how often a drive that is not ready is asked
// again (the engine's 5 seconds unless set; a virtual drive needs no more
// than a few milliseconds).
void ApplyReadyPolling(engine::TKorvendPro& kvnd);

// The help text about that variable.
extern const char* const kReadyPollingHelp;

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
// The disc options as the job takes them; false (after a usage error in
// status) when the speed cannot be read.
bool DiscSettings(engine::TKorvendPro& kvnd, const DiscOptions& o, workflow::TDiscSettings& settings, int& status);

// Runs a recording job to its end: prepares it (refusals and questions
// answered on the terminal, Ctrl-C heard throughout), starts it, shows its
// progress and prints how it ended. disc is given for recordings to a
// drive (the sleep of the machine is held off, the tray opens after a
// success with --eject). Returns the exit status.
int RunRecording(engine::TKorvendPro& kvnd, const workflow::TRecordingRequest& request, const DiscOptions* disc);

}  // namespace cli
