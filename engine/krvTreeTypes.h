// The engine's shared records: the compilation context with its file and
// directory tables, one entry, one directory, the engine states, error
// codes and completion messages, and the event types.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/FileReplacement.h"
#include "platform/Files.h"
#include "platform/MessageWindow.h"
#include "platform/WinTypes.h"

// UDF bridge context (FUDF).
#include "engine/krvUDFTypes.h"
#include "engine/krvNameIndex.h"

namespace engine {

using platform::SYSTEMTIME;
using platform::TIME_ZONE_INFORMATION;
using platform::WIN32_FIND_DATAW;

class TKorvendPro;
struct TDirNode;

constexpr int kMaxFileEntries = 200000;
constexpr int kMaxDirNodes = 65000;
constexpr int kMaxLongNameLength = 217;  // UTF-16 code units
constexpr int kSectorSize = 2048;
constexpr uint32_t kMinCacheSize = 2097152;  // bytes

constexpr size_t kShortNameSize = 16;     // bytes, terminator included
constexpr size_t kVolumeIDSize = 96;      // narrow label, bytes with terminator
constexpr size_t kVolumeIDWSize = 32;     // wide label, code units with terminator
constexpr size_t kBootImagePathSize = 2048;
constexpr size_t kBlockSize = 65536;      // one cache block, one transfer buffer

// Engine states (FState).
enum TEngineState : uint16_t {
  esIdle = 0,
  esWriting = 1,
  esErasing = 2,
  esBackgroundFormat = 3,
  esClosingTrack = 4,
  esClosingDisc = 5,
  esPreparing = 6,
  esAborting = 7,
  esImportingSession = 8,
  esBurnErrorAborting = 9,
  esVerifying = 10,
  esGenSmartRef = 11,
};

// Engine error codes (FErrorCode).
enum TEngineError : int32_t {
  ecNone = 0,
  ecNotPrepared = 1,
  ecOpenFile = 2,
  ecCreateFile = 3,
  ecAborted = 4,
  ecReadFile = 5,   // a source file could not be read whole, or its size changed
  ecWriteFile = 6,  // the image file could not be written
  ecBusy = 7,       // a start refused while another operation runs
  ecImageTooLarge = 8,       // more sectors than the engine's 32-bit counts hold
  ecFileTooLargeForUDF = 9,  // more extents than one UDF file entry describes
  ecTestWriteRefused = 10,   // the drive will not rehearse on this medium
  ecUnfinishedSession = 11,  // the disc's last session was left unfinished: it takes no further one
  ecNoRoom = 12,             // the image does not fit the room the medium offers
  ecBootFileMissing = 13,    // the boot image named on the disc is not in the compilation
  ecReadSource = 14,         // the source drive of a disc copy is not there, or its disc did not read
  ecBootCatalogPlace = 15,   // the boot catalog's path names no folder of the compilation, or a folder
};

// What a recording to a disc left on the medium, as readers find it; the
// write thread settles it, so that a failed or aborted recording can say
// plainly what the disc holds now.
enum class TMediumOutcome : uint8_t {
  None,                // no recording to a disc has run
  Unchanged,           // readers find what they found before the recording
  Completed,           // readers find the new volume, whole
  Reformatted,         // a DVD-RW was formatted anew, then nothing was written
  NoVolume,            // the start of an overwritable disc was cleared; the new volume is not complete
  SessionUnfinished,   // the new session was left open; the earlier ones read as before
  NoSessionFinished,   // the disc's first session was left open: there is nothing to read
  Uncertain,           // writing the new volume's descriptors failed part-way
};

// Completion messages posted to the engine's message window.
constexpr uint32_t WM_ERASE_DONE = platform::WM_USER + 101;     // 1125
constexpr uint32_t WM_WRITE_DONE = platform::WM_USER + 102;     // 1126
constexpr uint32_t WM_VERIFY_DONE = platform::WM_USER + 103;    // 1127
constexpr uint32_t WM_SMARTREF_DONE = platform::WM_USER + 104;  // 1128

// Events. "Assigned" means the function object is not empty.
using TAddFileEvent =
    std::function<void(TKorvendPro* Sender, const char16_t* Path, WIN32_FIND_DATAW& fd, bool& Skip)>;
using TWriteDoneEvent = std::function<void(TKorvendPro* Sender, uint8_t DeviceId, bool WriteFailed)>;
using TEraseDoneEvent = std::function<void(TKorvendPro* Sender, uint8_t DeviceId, bool EraseFailed)>;
using TVerifyDoneEvent =
    std::function<void(TKorvendPro* Sender, uint8_t DeviceId, int32_t FileId, bool Failed)>;
using TSmartRefGenDoneEvent =
    std::function<void(TKorvendPro* Sender, bool Failed, int64_t CanSaveBytes)>;

// What a symbolic link of the compilation points to, as the layout found it.
enum class TLinkTarget : uint8_t {
  Nothing,        // dangling on the source machine
  FileOnDisc,     // a file of the compilation (by device and inode)
  FolderOnDisc,   // a folder of the compilation
  OutsideFile,    // a file the compilation does not hold
  OutsideFolder,  // a folder the compilation does not hold
  OutsideOther,   // something else (a device, a pipe)
  Recorded,       // taken from an earlier session: what it points to is not known here
};

// A symbolic link kept as a link: its text as the source has it and what
// it pointed to when the folder was listed.
struct TSymbolicLink {
  std::string Text;
  uint32_t TargetMode = 0;  // st_mode; 0: nothing
  uint64_t TargetDevice = 0;
  uint64_t TargetInode = 0;
  TLinkTarget Target = TLinkTarget::Nothing;
};

// Why an entry shares another entry's data (Link): identical content found
// by duplicate linking (kept until ClearFiles), or the same file on the
// source -- a hard link, or a symbolic link to a file of the compilation --
// which every layout works out again from the tree as it is then.
enum class TDataShare : uint8_t { Own, SameFile, LinkedFile };

// A SYSTEMTIME in one 64-bit value (entries keep their time this way: half
// the room). Every field of a valid time round-trips.
class TPackedTime {
 public:
  TPackedTime() = default;
  TPackedTime(const SYSTEMTIME& t)  // implicit: it stands in for a SYSTEMTIME
      : bits_(uint64_t{t.wYear} << 48 | Field(t.wMonth) << 42 | Field(t.wDay) << 36 | Field(t.wHour) << 30 |
              Field(t.wMinute) << 24 | Field(t.wSecond) << 18 | (uint64_t{t.wDayOfWeek} & 7) << 15 |
              (uint64_t{t.wMilliseconds} & 0x3FF)) {}
  operator SYSTEMTIME() const {
    SYSTEMTIME t;
    t.wYear = static_cast<uint16_t>(bits_ >> 48);
    t.wMonth = Unpack(42);
    t.wDay = Unpack(36);
    t.wHour = Unpack(30);
    t.wMinute = Unpack(24);
    t.wSecond = Unpack(18);
    t.wDayOfWeek = static_cast<uint16_t>(bits_ >> 15 & 7);
    t.wMilliseconds = static_cast<uint16_t>(bits_ & 0x3FF);
    return t;
  }

 private:
  static uint64_t Field(uint16_t value) { return uint64_t{value} & 0x3F; }
  uint16_t Unpack(int shift) const { return static_cast<uint16_t>(bits_ >> shift & 0x3F); }
  uint64_t bits_ = 0;
};

// One entry of a directory: a file or a subdirectory. Entries, folder nodes
// and the text their views show live in the tree's store (TCompilation::
// FTreeStore) and go together when the tree is cleared.
struct TFileEntry {
  char ShortName[kShortNameSize] = {};  // 8.3 name, system code page, own letter case
  std::u16string_view LongName;         // text in the tree's store
  // Where the data is read from: the folder with its closing slash (empty
  // for a path without one; one stored view serves every file of a folder)
  // and the name in it -- the long name, unless SourceNameText holds
  // another; the full path is put together when the file is opened.
  // Without HasSourceFlag no source (directories, linked entries).
  const std::u16string_view* SourceFolderText = nullptr;
  const std::u16string_view* SourceNameText = nullptr;
  TPackedTime FileTime;       // last write, local time
  platform::UnixAttributes SourceAttributes;  // as the folder listing saw the source
  uint64_t Size = 0;
  int32_t Index = 0;
  int32_t Extent = 0;
  uint32_t Attributes = 0;
  int32_t UDFLocation = 0;
  TFileEntry* Next = nullptr;
  TDirNode* DirNode = nullptr;
  TFileEntry* Link = nullptr;
  std::unique_ptr<TSymbolicLink> Symlink;  // set: the entry is a symbolic link
  uint8_t FixedExtent = 0;
  uint8_t ShortNameLen = 0;
  uint8_t LongNameLen = 0;
  uint8_t WideSource = 0;
  TDataShare DataShare = TDataShare::Own;
  uint8_t HasSourceFlag = 0;

  bool IsDirectory() const { return (Attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0; }
  bool IsSymlink() const { return Symlink != nullptr; }
  bool HasSource() const { return HasSourceFlag != 0; }
  std::u16string_view SourceFolder() const {
    return HasSourceFlag && SourceFolderText ? *SourceFolderText : std::u16string_view();
  }
  std::u16string_view SourceName() const {
    if (!HasSourceFlag) return {};
    return SourceNameText ? *SourceNameText : LongName;
  }
  // The source's full path; empty when there is none.
  std::u16string SourcePath() const {
    const std::u16string_view folder = SourceFolder(), name = SourceName();
    std::u16string path;
    path.reserve(folder.size() + name.size());
    path.append(folder).append(name);
    return path;
  }
  void ClearSource() {
    SourceFolderText = SourceNameText = nullptr;
    HasSourceFlag = 0;
  }
};

// The boot set-up beyond one BIOS image of a fixed size: a boot loader of
// any size without emulation (outside the compilation in FBootImage, or a
// file of it), its boot information table, an EFI image in a catalog
// section of its own, and the partition tables of a hybrid image.
struct TBootSetup {
  uint8_t NoEmulation = 0;    // FBootImage of any size, no emulation
  uint16_t LoadSectors = 4;   // virtual 512-byte sectors the BIOS loads (no emulation)
  uint8_t InfoTable = 0;      // the boot information table patched into the image's copy
  std::u16string DiscPath;    // the BIOS image as a file of the compilation ("/dir/name")
  TFileEntry* DiscEntry = nullptr;  // that file, as the last layout found it
  std::string EfiImage;       // a FAT image for UEFI; empty for none
  uint64_t EfiImageSize = 0;
  int32_t EfiImageSector = 0;  // image-relative, from the layout
  std::u16string CatalogPath;  // the catalog as a file of the disc ("/dir/name"); empty: hidden
  TFileEntry* CatalogEntry = nullptr;  // that file, once a layout placed it
  uint8_t Hybrid = 0;          // an MBR (and with the EFI image a GPT) in the system area
  std::vector<uint8_t> MBRCode;  // boot code for bytes 0-431 of the MBR; empty: none
  int32_t VolumeSectors = 0;   // the volume's length before the hybrid padding
  int64_t IdentitySeed = 0;    // the layout's build time: the partition tables' identifiers come from it
};

// One directory.
struct TDirNode {
  TDirNode* Parent = nullptr;  // the root points to itself
  std::u16string_view LongName;  // text in the tree's store; empty for the root
  char ShortName[kShortNameSize] = {};
  uint32_t ISOExtentSize = 0;
  uint32_t JolietExtentSize = 0;
  int32_t ISOExtent = 0;
  int32_t JolietExtent = 0;
  uint16_t Depth = 0;
  uint16_t Number = 0;
  uint8_t ShortNameLen = 0;
  uint8_t LongNameLen = 0;
  TFileEntry* Files = nullptr;
  uint16_t UDFLinkCount = 0;
  uint64_t UDFDataSize = 0;
  TFileEntry* UDFCursor = nullptr;
  int32_t UDFLocation = 0;
  int32_t UDFDataLocation = 0;

  // Tree bookkeeping, not part of any disc structure: the last entry of the
  // list (for appending) and the entries by long name (the entries' own
  // names), so that adding n entries to one directory costs n lookups, not
  // n² comparisons. The keys are the exact names: names that differ in
  // case are distinct.
  TFileEntry* LastFile = nullptr;
  TNameIndex<TFileEntry> EntriesByName;
};

// One 64 KiB block of the image cache. Data changes hands by pointer: the
// producer assembles it, the queue holds it, the writer swaps it into its
// transfer buffer.
struct TCacheBlock {
  std::unique_ptr<uint8_t[]> Data;
  int32_t Count = 0;      // bytes of image data; 65536 but for a short last block of an image file
  int32_t FileIndex = 0;  // index in FFiles of the file whose data closed the block
};

// What the verify after a recording found (krvVerify).
enum class TVerifyResult : uint8_t {
  NotRun,     // no verify since the outcome was last reset
  Passed,     // every sector read back equals the image
  ReadError,  // a sector could not be read back
  Mismatch,   // a sector read back differs from the image
  NoImage,    // the image could not be produced or read again to compare
  Aborted,    // aborted by the user
};
struct TVerifyOutcome {
  TVerifyResult Result = TVerifyResult::NotRun;
  int64_t BadSector = -1;  // first bad sector (address on the medium or in the file)
  int32_t FileId = -1;     // index in FFiles of the file the sector lies in; -1 none
  uint8_t SenseKey = 0;    // of the failed read
  uint8_t Asc = 0;
  uint8_t Ascq = 0;
  int32_t Sectors = 0;     // sectors read back and compared
};

// A time in the 7-byte form of directory records: years since 1900,
// month, day, hour, minute, second, offset from GMT in 15-minute units.
using TRecordTime = std::array<uint8_t, 7>;

// What PX and TF record of one file or directory.
struct TRockRidgeAttributes {
  uint32_t Mode = 0;  // file type and permission bits, as st_mode
  uint32_t Links = 1;
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  uint32_t Serial = 0;
  TRecordTime Modified = {};
  TRecordTime Accessed = {};
  TRecordTime Changed = {};
};

// One folder or file the compilation could not take: its path in the
// compilation ("/Docs/pipe", slashes) and why.
struct TLeftOutEntry {
  std::u16string Path;
  std::string Reason;
};

// The compilation context: one per component.
struct TCompilation {
  TCompilation() = default;
  TCompilation(const TCompilation&) = delete;
  TCompilation& operator=(const TCompilation&) = delete;

  // The tree's store: entries, folder nodes, names and source folders are
  // carved from large blocks (a few allocations for any number of entries,
  // no per-entry headers) and released at once when the tree is cleared.
  // FSourceFolders holds each source folder's text once, by that text (the
  // entries point at the stored view).
  std::pmr::monotonic_buffer_resource FTreeStore{size_t{1} << 16};
  std::unordered_map<std::u16string_view, const std::u16string_view*> FSourceFolders;
  // The MD5 of the content of the entries duplicate linking read (only a
  // few entries have one: it is not a field of every entry).
  std::unordered_map<const TFileEntry*, std::array<uint8_t, 16>> FDigests;

  std::atomic<uint8_t> FAbort{0};
  // Counts the calls of Abort, so that a wait can tell a request made while
  // it waits from the abort flag an earlier request or a failure left set.
  std::atomic<uint32_t> FAbortRequests{0};
  // The tables keep their fixed capacities but live on the heap (2.6 MB
  // together), so that a component fits on any thread's stack.
  std::vector<TFileEntry*> FFiles = std::vector<TFileEntry*>(kMaxFileEntries);
  std::vector<TDirNode*> FDirs = std::vector<TDirNode*>(kMaxDirNodes);
  std::vector<TDirNode*> FDirOrder = std::vector<TDirNode*>(kMaxDirNodes);
  int32_t FFileCount = 0;
  int32_t FDirCount = 0;
  int32_t FPadSectors = 0;
  TDirNode* FRootDir = nullptr;
  char16_t FVolumeIDW[kVolumeIDWSize] = {};
  char FVolumeID[kVolumeIDSize] = {};

  // Image layout results.
  int32_t FStartAddress = 0;
  int32_t FVolumeOffset = 0;
  uint32_t FPathTableSize = 0;
  uint32_t FJolietPathTableSize = 0;
  int32_t FDirSectors = 0;
  int32_t FDirStart = 0;
  int32_t FJolietDirStart = 0;
  int32_t FJolietDirSectors = 0;
  int32_t FPathTableL = 0;
  int32_t FPathTableM = 0;
  int32_t FJolietPathTableL = 0;
  int32_t FJolietPathTableM = 0;
  int32_t FFileAreaStart = 0;
  int32_t FFileSectors = 0;

  std::atomic<int32_t> FSectorsToWrite{0};
  std::atomic<int32_t> FSectorsWritten{0};
  uint8_t FReplaceFile = 0;
  uint8_t FPrepared = 0;
  uint8_t FJoliet = 0;
  uint8_t FUDFBridge = 0;
  uint8_t FISO9660v1999 = 0;
  uint8_t FRockRidge = 0;   // Rock Ridge entries in the ISO 9660 hierarchy
  uint8_t FKeepOwners = 0;  // Rock Ridge: modes and owners as the files have them
  uint8_t FFollowLinks = 0;  // folder walks take what links point to instead of the links
  platform::TMessageWindow* FWindow = nullptr;  // null without an owner
  std::atomic<uint16_t> FState{esIdle};
  int32_t FTimeZoneOffset = 0;  // 15-minute units
  TIME_ZONE_INFORMATION FTimeZone;

  // Image header being built.
  std::vector<uint8_t> FHeader;
  int32_t FHeaderSize = 0;

  uint32_t FCacheSize = 0;  // bytes
  // Image cache: blocks the cache holds now (read by GetCacheUsed).
  std::atomic<int32_t> FCacheBlocksFilled{0};
  std::atomic<int32_t> FSmartRefPosition{0};
  std::atomic<int32_t> FSmartRefTotal{0};
  std::atomic<int32_t> FVerifyTotal{0};
  std::atomic<int32_t> FVerifyPosition{0};
  std::u16string FFailedFileName;
  char FBootImage[kBootImagePathSize] = {};
  int32_t FBootImageSize = 0;
  int32_t FBootCatalogSector = 0;
  int32_t FBootImageSector = 0;
  TBootSetup FBoot;  // boot loaders of any size, UEFI, hybrid images (engine/krvBoot.h)
  std::atomic<int32_t> FErrorCode{ecNone};
  std::atomic<TMediumOutcome> FMediumOutcome{TMediumOutcome::None};

  // Guards the image cache between the image stream and the write thread.
  std::mutex FLock;

  // Image cache and recording job (image stream and write thread). The queue,
  // the spare buffers and FCacheBlocksFilled change only under FLock;
  // FCacheChanged wakes whoever waits for the queue or the stream's state.
  int32_t FCacheBlockCount = 0;             // capacity in blocks
  std::deque<TCacheBlock> FCacheQueue;      // front: the next block to write
  std::vector<std::unique_ptr<uint8_t[]>> FSpareBlocks;  // block buffers for reuse
  std::unique_ptr<uint8_t[]> FStaging;      // block being assembled (producer only)
  int32_t FStagingUsed = 0;                 // bytes in FStaging
  std::unique_ptr<uint8_t[]> FTransferBuffer = std::make_unique<uint8_t[]>(kBlockSize);
  std::condition_variable FCacheChanged;
  std::atomic<uint64_t> FSectorsRemaining{0};  // sectors the writer still has to take
  std::atomic<uint8_t> FCachePrimed{0};        // full once, or everything produced
  std::atomic<uint8_t> FCacheComplete{0};      // everything produced
  std::atomic<uint8_t> FCacheDone{0};          // stream ended or given up: stop taking
  std::atomic<uint8_t> FCacheThreadEnded{1};   // producer ended and released its blocks
  std::atomic<uint8_t> FProducerBusy{0};
  std::atomic<uint8_t> FWriterBusy{0};
  std::atomic<uint8_t> FProducerPriority{0};   // 0 idle, 1 lowest, 2 lower, 3 normal, 5 highest
  int32_t FCacheFileCount = 0;
  size_t FHeaderReadPos = 0;                   // header bytes the stream has sent
  platform::FileHandle FImageFile;             // image file written or burnt
  std::u16string FImageFileName;               // its path, for error texts
  // A saved image is written beside the file of its name and replaces it
  // only when it is whole.
  platform::FileReplacement FImageReplacement;
  uint8_t FToImageFile = 0;
  uint8_t FFromImageFile = 0;
  // Source mode from another drive instead of a file (a disc copied drive
  // to drive): the cache thread reads FImageSourceSectors sectors from
  // sector 0 through FImageSource; FImageFileName names the drive. Empty
  // for an image file.
  std::function<bool(uint32_t lba, uint32_t count, uint8_t* buffer)> FImageSource;
  uint32_t FImageSourceSectors = 0;

  TWriteDoneEvent FWriteDoneHandler;
  TAddFileEvent FAddFileHandler;
  TSmartRefGenDoneEvent FSmartRefDoneHandler;

  // What the tree left out while it was built (names it cannot take,
  // folders it cannot read and, with FRecordLeftOut set, the links,
  // pipes and devices the folder search passes over); ClearFiles empties it.
  std::vector<TLeftOutEntry> FLeftOut;
  uint8_t FRecordLeftOut = 0;

  // Image layout: the ISO 9660 identifiers and the Joliet names it had to
  // change, by the entry's Index (its FFiles position; every other entry's
  // identifier is derived from its names, see ISONameOf, and its Joliet
  // name is its long name), the entries it named (FFiles[0, FNamedFiles)),
  // and the Index of the entry of every directory node; the header build
  // writes these names.
  std::unordered_map<int32_t, std::string> FISORenamed;
  int32_t FNamedFiles = 0;
  std::unordered_map<int32_t, std::u16string> FJolietNames;
  uint8_t FJolietLaidOut = 0;  // whether the last layout named a Joliet hierarchy
  std::unordered_map<const TDirNode*, int32_t> FDirEntryIndex;

  // Rock Ridge: what the layout gathered for the attributes, which are
  // worked out from each entry when its record is built -- the root's
  // attributes, each directory's count of subdirectories, and for the
  // entries (by Index) of hard-linked files their count of names and shared
  // serial number -- and the continuation area, which follows the ISO 9660
  // directory extents.
  // FRockRidgeLaidOut, FRockRidgeKeptOwners: whether the last layout made
  // room for Rock Ridge, and with the owners kept (the header follows the
  // layout, whatever FRockRidge and FKeepOwners say since).
  struct TRockRidgeNames {
    uint32_t Links = 1;
    uint32_t Serial = 0;
  };
  TRockRidgeAttributes FRockRidgeRoot;
  std::unordered_map<const TDirNode*, uint32_t> FRockRidgeSubdirectories;
  std::unordered_map<int32_t, TRockRidgeNames> FRockRidgeHardLinks;
  uint8_t FRockRidgeLaidOut = 0;
  uint8_t FRockRidgeKeptOwners = 0;
  // Whether the last layout ran under SOURCE_DATE_EPOCH, so that the
  // header records every access time as the modification time (read once
  // a layout, not once an entry).
  uint8_t FPinnedBuildTime = 0;
  int32_t FRockRidgeStart = 0;
  int32_t FRockRidgeSectors = 0;

  // UDF bridge: layout and generator state.
  TUDFContext FUDF;

  // Verify after a recording (krvVerify): the switch, the handler copy
  // taken when a recording starts, and the outcome of the last verify.
  uint8_t FVerify = 0;
  TVerifyDoneEvent FVerifyDoneHandler;
  TVerifyOutcome FVerifyOutcome;
  // The running operation (krvOperation): whether one runs and whether an
  // abort was requested for it; a refused start's reason, kept apart from
  // FErrorCode so that it cannot fail the operation that runs; set while
  // the component is being destroyed.
  std::atomic<uint32_t> FOperation{0};
  std::atomic<int32_t> FStartError{ecNone};
  std::atomic<uint8_t> FClosing{0};

  // The worker threads of the running (or last) operation. Declared last so
  // that they are joined before anything they use is destroyed.
  std::jthread FProducerThread;  // image stream
  std::jthread FWriterThread;    // write thread
  std::jthread FWorkerThread;    // linking or erasing
};

}  // namespace engine
