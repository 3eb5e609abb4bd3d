// TKorvendPro: the engine component. It holds the compilation and device
// contexts, exposes the recording options as properties, offers one
// operation per engine service and raises the engine's events on the thread
// that drains its message window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/krvCheck.h"
#include "engine/krvCommonLib.h"
#include "engine/krvDiscRead.h"
#include "engine/krvImport.h"
#include "engine/krvSCSIDefs.h"
#include "engine/krvTree.h"
#include "engine/krvTreeTypes.h"
#include "platform/MessageWindow.h"

namespace engine {

// Boot image files accepted: a 2048-byte image or a 1.2, 1.44 or 2.88 MB floppy.
bool IsBootImageSize(uint64_t size);

class TKorvendPro {
 public:
  // With an owner the component has a message window: workers post their
  // completion there and the events run on the thread that drains it.
  // Without one, workers raise the events themselves on their own thread.
  explicit TKorvendPro(bool hasOwner = true);
  ~TKorvendPro();
  TKorvendPro(const TKorvendPro&) = delete;
  TKorvendPro& operator=(const TKorvendPro&) = delete;

  // Properties. The three recording options are the component's: a scan
  // keeps them. Like every call that touches the drive, their setters are
  // refused (nothing changes, the error text "Another operation is
  // running; ...") while a recording, erase or import uses the drive.
  bool BurnProof() const { return FDevice.FBurnProof; }
  void SetBurnProof(bool value);
  bool TestWrite() const { return FTestWrite; }
  void SetTestWrite(bool value);
  bool FinalizeDisc() const { return FFinalizeDisc; }
  void SetFinalizeDisc(bool value);
  bool ReplaceFile() const { return FCompilation.FReplaceFile != 0; }
  void SetReplaceFile(bool value) { FCompilation.FReplaceFile = value ? 1 : 0; }
  std::string VolumeID() const { return FCompilation.FVolumeID; }
  void SetVolumeID(std::string_view label);
  std::u16string VolumeIDW() const { return FCompilation.FVolumeIDW; }
  void SetVolumeIDW(std::u16string_view label);
  uint32_t CacheSize() const { return FCompilation.FCacheSize >> 20; }
  void SetCacheSize(uint32_t megabytes);
  bool JolietFileSystem() const { return FCompilation.FJoliet != 0; }
  void SetJolietFileSystem(bool value) { FCompilation.FJoliet = value ? 1 : 0; }
  bool ISO9660v1999FS() const { return FCompilation.FISO9660v1999 != 0; }
  void SetISO9660v1999FS(bool value) { FCompilation.FISO9660v1999 = value ? 1 : 0; }
  bool UDFBridge() const { return FCompilation.FUDFBridge != 0; }
  void SetUDFBridge(bool value) { FCompilation.FUDFBridge = value ? 1 : 0; }
  // Read the recorded data back after a successful recording and compare
  // it with the image (off unless set); OnVerifyDone reports the outcome
  // before OnWriteDone.
  bool Verify() const { return FCompilation.FVerify != 0; }
  void SetVerify(bool value) { FCompilation.FVerify = value ? 1 : 0; }
  // Rock Ridge names, permissions and times in the ISO 9660 hierarchy (off
  // by default); with KeepOwners, modes and owners as the files have them
  // instead of readable by all and owned by 0.
  bool RockRidge() const { return FCompilation.FRockRidge != 0; }
  void SetRockRidge(bool value) { FCompilation.FRockRidge = value ? 1 : 0; }
  // Folder walks take what symbolic links point to (loops left out) rather
  // than keeping the links as links.
  bool FollowLinks() const { return FCompilation.FFollowLinks != 0; }
  void SetFollowLinks(bool value) { FCompilation.FFollowLinks = value ? 1 : 0; }
  bool KeepOwners() const { return FCompilation.FKeepOwners != 0; }
  void SetKeepOwners(bool value) { FCompilation.FKeepOwners = value ? 1 : 0; }
  std::string Version() const { return kEngineVersion; }
  std::string BootImage() const { return FCompilation.FBootImage; }
  void SetBootImage(std::string_view path);
  int32_t BootImageSize() const { return FCompilation.FBootImageSize; }
  // Boot loaders: with BootNoEmulation set before SetBootImage, a BIOS
  // image of any size is taken and loaded without emulation, BootLoadSectors
  // virtual 512-byte sectors of it (1-65535, 4 unless set); BootInfoTable
  // writes the boot information table into the image's copy on the disc.
  bool BootNoEmulation() const { return FCompilation.FBoot.NoEmulation != 0; }
  void SetBootNoEmulation(bool value);
  uint16_t BootLoadSectors() const { return FCompilation.FBoot.LoadSectors; }
  void SetBootLoadSectors(uint16_t sectors);
  bool BootInfoTable() const { return FCompilation.FBoot.InfoTable != 0; }
  void SetBootInfoTable(bool value) { FCompilation.FBoot.InfoTable = value ? 1 : 0; }
  // The BIOS image as a file of the compilation ("/dir/name"): the catalog
  // points at that file's own data (no emulation). Replaces BootImage;
  // false, and nothing set, when the compilation holds no such file.
  // Empty: none. ClearFiles forgets it.
  std::u16string BootImageOnDisc() const { return FCompilation.FBoot.DiscPath; }
  bool SetBootImageOnDisc(std::u16string_view path);
  // The boot catalog as a file of the disc ("/dir/name" or "dir/name"),
  // which the layout makes in that folder, in place of a file of that name
  // (the layout fails when the folder is not there). Empty: the catalog is
  // no file of the disc (the default). False, and nothing changed, once a
  // layout placed the catalog elsewhere; ClearFiles forgets it.
  std::u16string BootCatalogPath() const { return FCompilation.FBoot.CatalogPath; }
  bool SetBootCatalogPath(std::u16string_view path);
  // A FAT image for UEFI firmware, in a catalog section of its own (beside
  // a BIOS image or alone); refused unless readable and not empty. Empty:
  // none. ClearFiles forgets it.
  std::string EfiBootImage() const { return FCompilation.FBoot.EfiImage; }
  void SetEfiBootImage(std::string_view path);
  // Hybrid: partition tables in the system area, so that the image boots
  // from a disk too: an MBR (with MBR boot code when given, up to 512 bytes
  // of which the first 432 are taken), and with an EFI image a GPT.
  bool HybridImage() const { return FCompilation.FBoot.Hybrid != 0; }
  void SetHybridImage(bool value) { FCompilation.FBoot.Hybrid = value ? 1 : 0; }
  bool SetHybridMBRCode(std::string_view path);

  // Events.
  const TAddFileEvent& OnAddFile() const { return FOnAddFile; }
  void SetOnAddFile(TAddFileEvent handler) { FOnAddFile = std::move(handler); }
  const TEraseDoneEvent& OnEraseDone() const { return FOnEraseDone; }
  void SetOnEraseDone(TEraseDoneEvent handler) { FOnEraseDone = std::move(handler); }
  const TSmartRefGenDoneEvent& OnGenerateSmartReferencesDone() const {
    return FOnGenerateSmartReferencesDone;
  }
  void SetOnGenerateSmartReferencesDone(TSmartRefGenDoneEvent handler) {
    FOnGenerateSmartReferencesDone = std::move(handler);
  }
  const TWriteDoneEvent& OnWriteDone() const { return FOnWriteDone; }
  void SetOnWriteDone(TWriteDoneEvent handler) { FOnWriteDone = std::move(handler); }
  const TVerifyDoneEvent& OnVerifyDone() const { return FOnVerifyDone; }
  void SetOnVerifyDone(TVerifyDoneEvent handler) { FOnVerifyDone = std::move(handler); }

  // The compilation tree. Refused (nothing changes, no entry) while an
  // operation runs. Abort stops a folder walk of InsertDir, which then
  // fails; ClearFiles forgets an abort requested before it.
  void ClearFiles();
  // With a source folder, the folder takes that folder's times.
  TDirNode* MakeDir(std::string_view parentPath, std::string_view name, std::string_view sourceFolder = {});
  TEntryResult InsertFile(std::string_view destPath, std::string_view fileName);
  TDirNode* InsertDir(std::string_view destPath, std::string_view sourceDir,
                      std::string_view fileMask, bool recursive, bool keepSourcePath);
  std::u16string GetFileName(int32_t index) const;

  // Appending: reads the volume of the last session on the medium in the
  // selected drive and puts its files and folders into the compilation,
  // their data left where it lies (state IMPORTING SESSION while it reads).
  // Call it on an emptied compilation before adding the new files, which
  // then merge with the old ones (ReplaceFile decides about equal names).
  // True when a volume was read or nothing is recorded; false while
  // another operation runs or when the recorded volume could not be read
  // (GetImportOutcome says why).
  bool ImportSession();
  const TImportOutcome& GetImportOutcome() const { return FImportOutcome; }
  // What ImportSession would bring in from the medium in the selected
  // drive, listed without changing the compilation (read-only: the
  // medium is only read). False while another operation runs or when the
  // recorded volume could not be read (outcome.Problem says why); true
  // with no entries when nothing is recorded.
  bool ListLastSession(std::vector<TImportedEntry>& entries, TImportOutcome& outcome);

  // Image layout: lays the compilation out; returns its length in sectors
  // before the rounding to 32 (GetSectorsToWrite gives the rounded length).
  // 0 when refused (another operation runs) or aborted while it ran.
  int32_t PrepareImage();

  // The pre-burn check: lays the compilation out as PrepareImage does and
  // reports what each view records differently from what was given
  // (engine/krvCheck.h); roomBlocks is the room on the medium to compare
  // the image with, -1 for none. Links, pipes and devices of the folders
  // are named only when the tree was built with RecordLeftOut set.
  TCheckReport CheckCompilation(int64_t roomBlocks = -1);
  // After PrepareImage: the symbolic links some view of the image does not
  // show (a link to a folder has no place in Joliet, for one).
  std::vector<TCheckedLink> GetLinksMissingFromViews() const;
  bool RecordLeftOut() const { return FCompilation.FRecordLeftOut != 0; }
  void SetRecordLeftOut(bool value) { FCompilation.FRecordLeftOut = value ? 1 : 0; }

  // Control, state and progress.
  void Abort();
  uint16_t GetState() const { return FCompilation.FState; }
  uint32_t GetSectorsToWrite() const { return static_cast<uint32_t>(FCompilation.FSectorsToWrite.load()); }
  int32_t GetSectorsWritten() const { return FCompilation.FSectorsWritten; }
  int32_t GetCacheUsed() const { return FCompilation.FCacheBlocksFilled * static_cast<int32_t>(kBlockSize); }
  int32_t GetSmartRefPosition() const { return FCompilation.FSmartRefPosition; }
  int32_t GetSmartRefTotal() const { return FCompilation.FSmartRefTotal; }
  // While VERIFYING: the sectors read back and compared so far, out of
  // GetSectorsToWrite.
  int32_t GetVerifyPosition() const { return FCompilation.FVerifyPosition; }
  // The outcome of the last verify: what was found, the first bad sector
  // (-1 when none) and the file it lies in, and one line about it
  // ("Verify passed: ..." or "Verify failed: sector N (\dir\file) ...").
  TVerifyResult GetVerifyResult() const { return FCompilation.FVerifyOutcome.Result; }
  int64_t GetVerifyBadSector() const { return FCompilation.FVerifyOutcome.BadSector; }
  std::string GetVerifyText() const;
  int32_t GetVerifyTotal() const { return FCompilation.FVerifyTotal; }
  // The message of the pending error; reading it clears it.
  std::string GetLastErrorText();
  // What the last recording to a disc left on the medium, and the same in
  // words for the user after it failed or was aborted ("The disc is
  // unchanged: ..."); empty text when no recording to a disc ran.
  TMediumOutcome GetMediumOutcome() const { return FCompilation.FMediumOutcome; }
  std::string GetMediumStateText() const;
  // The code of the pending error of the compilation (ecNone when none).
  int32_t GetErrorCode() const { return FCompilation.FErrorCode; }
  // The errno of the image file's last failed call (0 when none failed):
  // why an image file could not be created, written or put in place.
  int32_t GetImageFileError() const {
    const int32_t replacing = FCompilation.FImageReplacement.LastError();
    return replacing != 0 ? replacing : FCompilation.FImageFile.LastError();
  }
  // The drive's pending sense code with its meaning, "03/0C/00: write
  // error" (key/ASC/ASCQ), to be read before GetLastErrorText clears it;
  // empty when the pending error is not a drive's sense code.
  std::string DescribeLastSense() const;
  // Plain words for the same pending sense code and what to try ("The
  // drive could not write the disc at one place. Try: ..."), also to be
  // read before GetLastErrorText; empty when none is known.
  std::string AdviseOnLastSense() const;

  // Duplicate linking: starts a thread and returns true; the end is reported
  // through OnGenerateSmartReferencesDone with the bytes saved. False while
  // another operation runs.
  bool GenerateSmartReferences();
  // Drives: scan, list and select (device access). While an operation uses
  // the drive, a scan, a selection and the calls on the current drive and
  // its medium below are refused: false, 0 or nothing, the error text
  // "Another operation is running; ...", and nothing changes. The list of
  // drives, GetState, the progress getters, the drive buffer figures and
  // the measured speeds stay readable.
  bool ScanDevices(bool aspiOnly, const std::string& aspiLibrary, const std::string& traceFile);
  int32_t GetDeviceCount() const { return FDevice.FDriveCount; }
  // Description of drive index; empty when index is not below the count.
  std::string GetDeviceName(uint8_t index) const;
  bool SelectDevice(uint8_t index);
  // A virtual drive, listed by every later ScanDevices after the machine's drives.
  // Refused while an operation uses the drive.
  void AddVirtualDrive(std::shared_ptr<platform::ScsiDrive> drive);
  // Where drive index lives ("/dev/sr0", a virtual drive's medium file);
  // empty when index is not below the count.
  std::string GetDevicePath(uint8_t index) const {
    return index < FDevice.FDriveCount && FDevice.FDrives[index].Drive ? FDevice.FDrives[index].Drive->Path() : "";
  }
  // Whether later scans look for the machine's drives (they do unless told).
  void UseSystemDrives(bool use);
  // Whether a command trace is being written.
  bool TraceActive() const { return FDevice.FTraceStream != nullptr; }
  // The errno of the last system call on a drive or trace file (0 when it succeeded).
  int32_t GetLastSystemError() const { return static_cast<int32_t>(FDevice.FLastSystemError); }

  // The current drive and its medium: capabilities, readiness, tray, medium
  // state and size (2048-byte blocks), speeds (KB/s), buffer, measured rates.
  int32_t DeviceCapability(int32_t capability);
  bool IsWriter();
  bool TestUnitReady();
  // Sends the readiness test and answers true whatever the drive says.
  bool PollUnitReady();
  bool LoadMedia(bool immediate);
  bool EjectMedia(bool immediate);
  bool IsErasable();
  bool IsWritable();
  uint8_t GetMediaType();
  int32_t GetTotalBlocks();
  uint32_t GetFreeBlocks();
  int32_t GetMaxWriteSpeed();
  int32_t GetDeviceMaxWriteSpeed();
  int32_t GetDeviceMaxReadSpeed();
  int32_t GetWriteSpeed();
  int32_t GetReadSpeed();
  // 0 asks for the drive's maximum.
  bool SetSpeed(uint16_t readSpeed, uint16_t writeSpeed);
  int32_t GetDriveBufferSize() const;
  int32_t GetDriveBufferUsed() const;
  // Flushes the drive's cache, returning before the flush ends.
  bool SynchronizeCache();
  // Each answers the rate its previous call measured (0 the first time).
  uint16_t GetActualWriteSpeed();
  uint16_t GetActualReadSpeed();
  // Recording into an image file: the compilation must be laid out first.
  // True when the write thread runs; OnWriteDone reports the outcome. False
  // while another operation runs (the running one is not disturbed).
  bool SaveToISOFile(std::string_view fileName);
  // Recording the laid-out compilation, or an existing image file, to the
  // medium of the current drive; the same protocol.
  bool BurnDisc();
  bool BurnISOImage(std::string_view fileName);
  // Reading the medium back (an image of a disc, a checksum of what was
  // burnt): the recorded sessions, where the volume after a session's
  // start ends, and its sectors, read on the caller's thread. Refused
  // while an operation uses the drive. A failed read leaves the drive's
  // sense code pending (DescribeLastSense).
  std::vector<TSessionExtent> GetRecordedSessions();
  TVolumeExtent GetVolumeExtent(uint32_t sessionStart);
  bool ReadSectors(uint32_t lba, uint16_t count, uint8_t* buffer);
  // Keeps the drive open between commands (a long read), or lets the next
  // command close it again.
  void KeepDriveOpen(bool keep);
  // Disc to disc: SelectSourceDevice takes drive index of the last scan
  // (not the current one) as the source; BurnFromSourceDevice records its
  // medium's first `sectors` sectors onto the current drive's medium, read
  // on the image stream's thread while the write thread writes, as
  // BurnISOImage records a file (the verify reads the source again). A
  // source sector that does not read after `retries` further tries (medium
  // and hardware errors only) ends the recording with error 5; the sector
  // is GetSourceFailedSector's (-1 when none failed).
  bool SelectSourceDevice(uint8_t index);
  bool BurnFromSourceDevice(uint32_t sectors, int retries);
  int64_t GetSourceFailedSector() const { return FSourceFailedSector; }
  // Erases the medium, quickly (true) or fully; OnEraseDone reports the outcome.
  bool EraseDisc(bool quick);
  // Waits for a drive that answers "not ready" poll it every `milliseconds`
  // (5 seconds unless set) and give up after `limitMilliseconds` (3 hours
  // unless set), reporting the operation as failed.
  void SetReadyPolling(uint32_t milliseconds, uint64_t limitMilliseconds);

  // The message window (null without an owner) and its procedure.
  platform::TMessageWindow* MessageWindow() const { return FWindow.get(); }
  void HiddenWindowProc(platform::TMessage& message);

 private:
  // The records stay behind the component's operations; tests reach them
  // through a peer of their own.
  friend struct TKorvendProTestPeer;
  TCompilation FCompilation;
  TSCSIDevice FDevice;
  // The drive a disc-to-disc recording reads (SelectSourceDevice).
  std::unique_ptr<TSCSIDevice> FSourceDevice;
  std::atomic<int64_t> FSourceFailedSector{-1};
  // The recording options a scan would reset in the device context; it
  // takes them from here.
  bool FTestWrite = false;
  bool FFinalizeDisc = false;

  TAddFileEvent FOnAddFile;
  TEraseDoneEvent FOnEraseDone;
  TSmartRefGenDoneEvent FOnGenerateSmartReferencesDone;
  TWriteDoneEvent FOnWriteDone;
  TVerifyDoneEvent FOnVerifyDone;
  TImportOutcome FImportOutcome;
  std::unique_ptr<platform::TMessageWindow> FWindow;

  // Every operation that starts work begins here: false, with the error
  // text "Another operation is running; ...", while one runs. The worker
  // that ends last (or the start that gives up) ends the operation. One
  // that uses the drive holds it and its settings until then.
  bool BeginOperation(bool usesDrive = false);
  void TakeVerifyHandler();
  // The compilation tree cannot change under a running operation: true
  // (and the same error text) when the call must be refused.
  bool RefusedWhileBusy();
  // The drive and its settings belong to the operation that uses them:
  // true (and the same error text) when the call must be refused.
  bool RefusedWhileDriveInUse();
  // Hands the component's recording options to the device context.
  void ApplyRecordingOptions();
  // One source sector, tried again on medium and hardware errors.
  bool ReadSourceSector(uint32_t lba, int retries, uint8_t* buffer);
};

}  // namespace engine
