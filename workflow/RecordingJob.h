// One recording, as both front ends run it: inspect the medium, import the
// files already on it, build the compilation, check it, lay it out, compare
// it with the room on the medium, start the recording, and report how it
// ended. The rules of each step live here once, so that the command line
// and the application cannot drift apart; where a step needs the user
// (insert a disc, overwrite?, burn anyway?) the job asks its handler, and
// it tells the handler what it found and which step runs.
//
// Threads. Prepare blocks (tree walks, reading the disc, the layout) and
// may run on a thread of its own while the thread that drains the
// component's message window goes on (the application does that, with a
// busy indication); nothing else may call the component meanwhile. Start,
// Cancel after Start, and Finish belong to the thread that drains the
// message window. Cancel may be called from any thread at any time.
//
// Nothing irreversible happens before Start: a refused compilation leaves
// the medium and any image file as they were.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/krvKVNDPro.h"
#include "workflow/ErrorText.h"
#include "workflow/SourceCheck.h"

namespace workflow {

enum class TTarget : uint8_t { Disc, ImageFile };

// The options of a compilation, as both front ends offer them.
// How the BIOS boot image is loaded: a floppy image emulates its floppy
// and anything else is loaded without emulation (Auto), or as asked.
enum class TBootEmulation { Auto, None, Floppy };

struct TCompilationSettings {
  std::u16string Label = u"My Volume";
  bool Joliet = true;
  bool Iso1999 = false;
  bool Udf = false;
  bool RockRidge = true;
  bool KeepOwners = false;
  bool FollowLinks = false;      // take what symbolic links point to instead of the links
  std::string BootImage;         // empty: not bootable; a file of the compilation ("/dir/name") or outside it
  TBootEmulation BootEmulation = TBootEmulation::Auto;
  uint16_t BootLoadSectors = 4;  // virtual 512-byte sectors the BIOS loads (no emulation)
  bool BootInfoTable = false;    // the boot information table in the image's copy
  std::string BootCatalog;       // the boot catalog as a file of the disc ("/dir/name"); empty: hidden
  std::string EfiBootImage;      // a FAT image for UEFI; empty: none
  bool Hybrid = false;           // partition tables, so that the image boots from a disk too
  std::string HybridMBR;         // MBR boot code for a hybrid image; empty: none
  uint32_t CacheSizeMB = 32;
  bool Dedupe = false;           // identical files stored once
};

// The options of writing to a disc.
struct TDiscSettings {
  bool TestWrite = false;
  bool Finalize = false;
  bool BurnProof = true;
  bool Verify = false;
  int32_t SpeedKBs = 0;          // 0: the drive's maximum; -1: leave the drive's speed as set
  bool KeepFilesOnDisc = true;   // an append imports the last session's files
  bool OverwriteDvdRw = false;   // a DVD-RW holding data may be formatted anew without asking
};

struct TRecordingRequest {
  TTarget Target = TTarget::Disc;
  std::string ImageFile;                // the image file, for TTarget::ImageFile
  std::string SourceImage;              // an image file to record as it is, instead of Paths
  // A disc copied drive to drive, instead of Paths: this many sectors from
  // sector 0 of the engine's source drive (SelectSourceDevice), read while
  // recording; a source sector is tried SourceRetries more times.
  uint32_t SourceSectors = 0;
  int SourceRetries = 2;
  std::vector<std::string> Paths;       // folders and files, in the order given
  TCompilationSettings Compilation;
  TDiscSettings Disc;
  bool CheckNames = false;              // ask before a recording that cuts or renames names
  // The short names of the ISO 9660 view are expected where a desktop
  // reader has Joliet, Rock Ridge or UDF: they count only when asked for.
  bool CheckIso9660Names = false;
  bool LongNamesShortened = false;      // the front end's OnAddFile shortens long names
  // The paths were gathered a while ago (the application's compilation
  // list): one that is gone or unreadable since is named with the other
  // entries the compilation would miss, not refused outright.
  bool PathsMayHaveChanged = false;
  engine::TAddFileEvent AddFile;        // the front end's own rule for each name (may be empty)
};

// What the medium in the drive holds before the recording.
struct TMediumState {
  uint8_t Type = 0;
  uint32_t Total = 0;  // blocks
  uint32_t Free = 0;   // blocks a recording may take
  uint32_t Used = 0;   // blocks recorded before the free ones
};

// How the new data joins what the medium holds.
enum class TPlacement : uint8_t {
  Blank,          // nothing recorded yet, or an image file
  FormatsAnew,    // a DVD-RW holding data: overwritten
  BehindVolume,   // DVD+RW, DVD-RAM, BD-RE: behind the recorded volume
  NewSession,     // CD, DVD±R, BD-R: a further session
};

// The steps of the preparation, for a busy indication.
enum class TStep : uint8_t { InspectMedium, ReadDisc, AddFiles, StoreIdenticalOnce, Check, Layout };

// Why a recording did not start.
enum class TRefusal : uint8_t {
  None,
  Cancelled,        // Abort or Ctrl-C before the recording began
  NotRecorder,      // the drive cannot write
  NoMedium,         // no disc, tray open
  NotWritable,      // not recordable, or closed
  Declined,         // the user said no to a question
  DvdRwHoldsData,   // a rewritable medium holding data, not to be overwritten
  MediumNotBlank,   // an image file is recorded from sector 0 onto a medium that holds data
  UdfHidesOldFiles, // the UDF bridge cannot show the files already on the disc
  ImportFailed,     // the files on the disc could not be read
  BadSource,        // a PATH cannot be used at all
  LeftOut,          // the compilation would miss entries
  BadOption,        // an option the engine refuses (boot image)
  LayoutFailed,     // PrepareImage refused
  TooLarge,         // the image does not fit the room on the medium
  StartFailed,      // the engine refused to start
};

class TJobHandler {
 public:
  virtual ~TJobHandler() = default;
  // A step of the preparation begins.
  virtual void StepBegins(TStep step) = 0;
  // A line about what the job found or is about to do.
  virtual void Tell(const std::string& line) = 0;
  virtual void Warn(const std::string& line) = 0;
  // The files of the last session were read into the compilation.
  virtual void Imported(const engine::TImportOutcome& outcome) = 0;
  // Identical files were linked: bytes saved.
  virtual void StoredIdenticalOnce(int64_t savedBytes) = 0;
  // Questions; true goes on.
  // There is no disc in the drive (problem says what the drive answered):
  // true when the user put one in and the job should look again.
  virtual bool AskForMedium(const std::string& problem) = 0;
  // A DVD-RW holds usedBlocks of data, which the recording formats away.
  virtual bool AskOverwriteDvdRw(uint32_t usedBlocks) = 0;
  // The compilation would miss these entries; true records it without them.
  virtual bool AskRecordWithoutLeftOuts(const std::vector<LeftOut>& leftOuts) = 0;
  // The pre-burn check found names that some view cuts or renames.
  virtual bool AskRecordDespiteCheck(const engine::TCheckReport& report) = 0;
  // Lets the component's events through for about `wait` (the command
  // line drains its message window here; the application, whose main
  // thread drains it, just waits).
  virtual void WaitForEngine(engine::TKorvendPro& kvnd, std::chrono::milliseconds wait) = 0;
};

// How a recording ended, in words for the user.
struct TRecordingReport {
  bool Succeeded = false;
  TEngineError Error;       // why it failed (empty when it succeeded)
  std::string VerifyText;   // "Verify passed: ..." or "Verify failed: ...", empty when none ran
  bool VerifyFailed = false;
  std::string MediumText;   // what state a failed recording left the disc in, when known
};

class TRecordingJob {
 public:
  TRecordingJob(engine::TKorvendPro& kvnd, TRecordingRequest request, TJobHandler& handler);
  TRecordingJob(const TRecordingJob&) = delete;
  TRecordingJob& operator=(const TRecordingJob&) = delete;

  // Inspect → import → build → check → layout → fit. True when the
  // recording can start; false with Refusal() and RefusalText() saying why.
  bool Prepare();
  // The pre-burn check alone: builds the compilation as Prepare does
  // (without the disc's old files, without asking about what is left out:
  // the report lists what the tree left out) and lays it out; with a drive (Target Disc)
  // the image is compared with the room on its medium. False with a
  // refusal when there is nothing to report on (no medium, a PATH that
  // cannot be used, an abort).
  bool Check(engine::TCheckReport& report);
  // Starts the laid-out recording; true when it runs, and the component's
  // OnWriteDone then tells its end (pass it to Finish). False with the
  // refusal StartFailed and the engine's error in StartError(); a start
  // given up after the stream began also raises OnWriteDone once, which
  // the front end drops.
  bool Start();
  // The report of a recording that started, from OnWriteDone's flag.
  TRecordingReport Finish(bool writeFailed);
  // The Abort of the user or Ctrl-C: stops the preparation at its next
  // step (also in the middle of a tree walk) or aborts the recording.
  void Cancel();
  bool Cancelled() const { return cancelled_; }
  // OnGenerateSmartReferencesDone, passed on by the front end while the
  // job stores identical files once.
  void SmartReferencesDone(bool failed, int64_t savedBytes);

  TRefusal Refusal() const { return refusal_; }
  const std::string& RefusalText() const { return refusalText_; }
  const TEngineError& StartError() const { return startError_; }
  const std::vector<LeftOut>& LeftOuts() const { return leftOuts_; }
  const TMediumState& Medium() const { return medium_; }
  TPlacement Placement() const { return placement_; }
  bool KeptFilesOnDisc() const { return imported_; }
  // The image's length in sectors, once laid out.
  uint32_t Sectors() const { return sectors_; }
  const TRecordingRequest& Request() const { return request_; }

 private:
  bool Refuse(TRefusal why, std::string text);
  bool StopIfCancelled();
  bool InspectMedium();
  TRefusal LookAtMedium(std::string& problem);
  bool DecidePlacement();
  bool CheckRoomForImage();
  bool RecordsAsImage() const;
  bool ImageFileSectors(const std::string& image);
  bool KeepFilesOnDisc();
  bool BuildCompilation();
  bool AddPaths(std::vector<LeftOut>& leftOuts);
  bool ApplySettings();
  bool ApplyBootSettings();
  bool ApplyBootImage();
  bool StoreIdenticalFilesOnce();
  bool CheckNames();
  bool LayOut();
  bool Fits();
  void TellWhereItGoes();
  void TellAboutLinks();
  engine::TAddFileEvent AddFileRule(std::vector<LeftOut>& unreadable);

  engine::TKorvendPro& kvnd_;
  TRecordingRequest request_;
  TJobHandler& handler_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> started_{false};
  std::atomic<int> smartRefs_{0};  // 0 running, 1 done, 2 failed
  std::atomic<int64_t> smartRefSaved_{0};
  TRefusal refusal_ = TRefusal::None;
  std::string refusalText_;
  TEngineError startError_;
  std::vector<LeftOut> leftOuts_;
  TMediumState medium_;
  TPlacement placement_ = TPlacement::Blank;
  bool imported_ = false;
  bool checkOnly_ = false;
  bool laidOut_ = false;
  uint32_t sectors_ = 0;
};

// Makes the drive ready for a job: a tray left open (as the eject after a
// recording leaves it) is closed again, and the unit attention a drive
// reports once after a load or a change of medium (06/28, 06/29) is taken
// and the test repeated. False when no medium is ready; the drive's sense
// code then stays pending for the caller to read.
bool MakeDriveReady(engine::TKorvendPro& kvnd);

// What a check found that the user sees: without the ISO 9660 view's
// names unless iso9660Names, or unless that view is the image's only one
// (then it is what every reader shows).
engine::TCheckReport FindingsReadersSee(const engine::TCheckReport& report, bool iso9660Names);
// Whether findings hold anything the user loses: a name changed, an entry
// left out, a link some view does not show.
bool ChangesAnything(const engine::TCheckReport& findings);

// Medium types written behind the volume recorded on them.
bool IsOverwritableMedium(uint8_t type);
// DVD-RW, which a recording of a compilation formats anew.
bool IsDvdRw(uint8_t type);

// The name a folder gets in the root of the disc: its own last name component.
std::string FolderName(const std::string& path);

}  // namespace workflow
