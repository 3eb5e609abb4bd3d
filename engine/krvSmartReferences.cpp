#include "engine/krvSmartReferences.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/krvCommonLib.h"
#include "engine/krvHash.h"
#include "engine/krvOperation.h"
#include "engine/krvTree.h"
#include "platform/Files.h"
#include "platform/ThreadPriority.h"

namespace engine {
namespace {

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, 0, INT32_MAX));
}

int64_t SectorsOf(const TFileEntry& entry) { return SectorsFor(entry.Size); }

std::vector<TFileEntry*> CollectCandidates(const TCompilation& c) {
  std::vector<TFileEntry*> candidates;
  for (int32_t i = 0; i < c.FFileCount; ++i) {
    TFileEntry* entry = c.FFiles[static_cast<size_t>(i)];
    if (IsSmartReferenceCandidate(*entry)) candidates.push_back(entry);
  }
  return candidates;
}

int64_t TotalSectors(const std::vector<TFileEntry*>& candidates) {
  int64_t total = 0;
  for (const TFileEntry* entry : candidates) total += SectorsOf(*entry);
  return total;
}

enum class TReadOutcome : uint8_t { Done, Unreadable, Aborted };

// How much of each end of a file is read to tell it from the others of its
// size before any of them is read whole.
constexpr size_t kSampleBytes = 4096;
// How far the reader may run ahead of the digest: 2 MiB.
constexpr size_t kReadAheadPieces = 32;
// Samples taken between two looks at the abort flag.
constexpr size_t kSamplesPerAbortCheck = 256;

// Reads a list of files, one after the other, in 64 KiB pieces on a thread
// of its own, so that reading the next pieces overlaps the digest of the
// present one. Every file gives pieces of 64 KiB up to one shorter piece
// (possibly empty) that ends it; a file that cannot be opened or read ends
// with a piece of -1 bytes. Without a thread to be had, each piece is read
// when it is asked for.
class TReadAhead {
 public:
  struct TPiece {
    size_t File = 0;  // index in the list
    int64_t Got = -1;  // bytes read; -1: unreadable
    const uint8_t* Data = nullptr;
  };

  explicit TReadAhead(std::vector<std::u16string> paths)
      : paths_(std::move(paths)), buffers_(kReadAheadPieces * kBlockSize) {
    if (paths_.empty()) return;
    try {
      thread_ = std::thread([this] { ReadAll(); });
    } catch (const std::system_error&) {
      // Read on the caller's thread instead.
    }
  }

  ~TReadAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  // The next piece in order; valid until Release. Only asked for while the
  // list has pieces left.
  TPiece Next() {
    const size_t slot = consumed_ % kReadAheadPieces;
    if (!thread_.joinable()) {
      ReadPiece(slot);
    } else {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return produced_ > consumed_; });
    }
    return TPiece{files_[slot], got_[slot], buffers_.data() + slot * kBlockSize};
  }

  // The piece last taken may be read over.
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++consumed_;
    }
    changed_.notify_all();
  }

 private:
  void ReadAll() {
    for (;;) {
      size_t slot = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || produced_ - consumed_ < kReadAheadPieces; });
        if (stop_) return;
        slot = produced_ % kReadAheadPieces;
      }
      const bool more = ReadPiece(slot);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++produced_;
      }
      changed_.notify_all();
      if (!more) return;
    }
  }

  // Fills one slot with the next piece; false once the list is read.
  bool ReadPiece(size_t slot) {
    files_[slot] = nextFile_;
    if (!file_.IsOpen() &&
        !file_.Open(std::u16string_view(paths_[nextFile_]), platform::FileMode::Read)) {
      got_[slot] = -1;
    } else {
      got_[slot] = file_.Read(buffers_.data() + slot * kBlockSize, kBlockSize);
      if (got_[slot] == static_cast<int64_t>(kBlockSize)) return true;
    }
    file_.Close();
    return ++nextFile_ < paths_.size();
  }

  const std::vector<std::u16string> paths_;
  std::vector<uint8_t> buffers_;
  size_t files_[kReadAheadPieces] = {};
  int64_t got_[kReadAheadPieces] = {};
  // The reader's own.
  platform::FileHandle file_;
  size_t nextFile_ = 0;
  // Guarded by mutex_ while the thread runs.
  size_t produced_ = 0;
  size_t consumed_ = 0;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

// One linking pass over the candidates of a compilation.
class TLinkPass {
 public:
  explicit TLinkPass(TCompilation& c) : c_(c), buffer_(2 * kBlockSize) {}

  TSmartReferenceRun Run() {
    std::vector<TFileEntry*> candidates = CollectCandidates(c_);
    // Stable: among files of equal size the one added first lends its data.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const TFileEntry* a, const TFileEntry* b) { return a->Size < b->Size; });
    c_.FSmartRefPosition = 0;
    std::vector<TGroup> groups = GroupsWorthReading(candidates);
    if (aborted_) return run_;
    std::vector<std::u16string> toHash;
    for (const TGroup& group : groups) {
      for (const TFileEntry* entry : group) {
        if (!c_.FDigests.count(entry)) toHash.push_back(entry->SourcePath());
      }
    }
    TReadAhead reader(std::move(toHash));
    for (const TGroup& group : groups) {
      LinkGroup(group, reader);
      if (aborted_) break;
    }
    return run_;
  }

 private:
  // Candidates of one size that may share content, in sorted order.
  using TGroup = std::vector<TFileEntry*>;

  // Splits the sorted candidates into runs of equal size and keeps of each
  // run the files that may have a twin: where some digest is still unknown,
  // only files whose first and last bytes another file of the run shares.
  // Everything else is finished at once.
  std::vector<TGroup> GroupsWorthReading(const std::vector<TFileEntry*>& candidates) {
    std::vector<TGroup> groups;
    for (auto first = candidates.begin(); first != candidates.end() && !aborted_;) {
      auto last = std::find_if(first, candidates.end(),
                               [size = (*first)->Size](const TFileEntry* e) { return e->Size != size; });
      TGroup group(first, last);
      if (group.size() > 1 && !AllDigestsKnown(c_, group)) KeepSharedSamples(group);
      if (group.size() > 1) groups.push_back(std::move(group));
      else if (!group.empty()) FinishCandidate(*group.front());
      first = last;
    }
    return groups;
  }

  static bool AllDigestsKnown(const TCompilation& c, const TGroup& group) {
    return std::all_of(group.begin(), group.end(), [&c](const TFileEntry* e) { return c.FDigests.count(e) != 0; });
  }

  // Leaves in the group the files whose sample another file of it shares
  // (files that cannot be sampled go too), and finishes the others.
  void KeepSharedSamples(TGroup& group) {
    std::vector<std::pair<size_t, TFileEntry*>> sampled;
    std::unordered_map<size_t, int> sampleCount;
    for (TFileEntry* entry : group) {
      size_t sample = 0;
      if (SampleOf(*entry, sample)) {
        sampled.emplace_back(sample, entry);
        ++sampleCount[sample];
      } else {
        FinishCandidate(*entry);
      }
      if (++samplesTaken_ % kSamplesPerAbortCheck == 0 && CheckAbort()) return;
    }
    group.clear();
    for (const auto& [sample, entry] : sampled) {
      if (sampleCount[sample] > 1) group.push_back(entry);
      else FinishCandidate(*entry);
    }
  }

  // A hash of the file's first and last 4 KiB: files that differ there
  // differ. False when the file cannot be read.
  bool SampleOf(const TFileEntry& entry, size_t& sample) {
    platform::FileHandle file;
    if (!file.Open(entry.SourcePath(), platform::FileMode::Read)) return false;
    const size_t length = static_cast<size_t>(std::min<uint64_t>(entry.Size, kSampleBytes));
    uint8_t* const head = buffer_.data();
    uint8_t* const tail = buffer_.data() + length;
    if (file.Read(head, length) != static_cast<int64_t>(length) || !file.Seek(entry.Size - length) ||
        file.Read(tail, length) != static_cast<int64_t>(length)) {
      return false;
    }
    run_.BytesSampled += 2 * length;
    ++run_.FilesSampled;
    sample = std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(head), 2 * length));
    return true;
  }

  // Each file of the group is hashed (unless its digest is known) and
  // linked to the first earlier one of equal content.
  void LinkGroup(const TGroup& group, TReadAhead& reader) {
    // Per digest, the entries of distinct content seen so far (more than one
    // only when different files share a digest).
    std::map<TMD5Digest, std::vector<TFileEntry*>> targets;
    for (TFileEntry* entry : group) {
      if (!c_.FDigests.count(entry) && HashFile(*entry, reader) == TReadOutcome::Aborted) return;
      if (const auto digest = c_.FDigests.find(entry); digest != c_.FDigests.end()) {
        std::vector<TFileEntry*>& same = targets[digest->second];
        TFileEntry* target = nullptr;
        for (TFileEntry* t : same) {
          const TReadOutcome compared = CompareFiles(*t, *entry);
          if (compared == TReadOutcome::Aborted) return;
          if (compared == TReadOutcome::Done) {
            target = t;
            break;
          }
        }
        if (target) Link(*entry, *target);
        else same.push_back(entry);
      }
      FinishCandidate(*entry);
      if (CheckAbort()) return;
    }
  }

  void Link(TFileEntry& entry, TFileEntry& target) {
    entry.Link = &target;
    entry.ClearSource();
    run_.BytesSaved += static_cast<uint64_t>(SectorsOf(entry)) * kSectorSize;
    ++run_.Links;
  }

  // Takes the entry's pieces from the reader into a digest; progress grows
  // with every piece. An abort is noticed after each full piece.
  TReadOutcome HashFile(TFileEntry& entry, TReadAhead& reader) {
    TMD5Stream md5;
    int64_t sectorsRead = 0;
    for (bool first = true;; first = false) {
      const TReadAhead::TPiece piece = reader.Next();
      if (piece.Got < 0) {
        reader.Release();
        return TReadOutcome::Unreadable;
      }
      if (first) ++run_.FilesHashed;
      md5.Write(piece.Data, piece.Got);
      reader.Release();
      run_.BytesHashed += static_cast<uint64_t>(piece.Got);
      sectorsRead += SectorsFor(static_cast<uint64_t>(piece.Got));
      c_.FSmartRefPosition = ClampToInt32(done_ + sectorsRead);
      if (piece.Got < static_cast<int64_t>(kBlockSize)) break;
      if (CheckAbort()) return TReadOutcome::Aborted;
    }
    TMD5Digest digest;
    md5.FinishDigest(digest);
    c_.FDigests[&entry] = digest;
    return TReadOutcome::Done;
  }

  // Done when both sources hold the same bytes, Unreadable when they differ
  // or either cannot be read.
  TReadOutcome CompareFiles(const TFileEntry& a, const TFileEntry& b) {
    platform::FileHandle fileA;
    platform::FileHandle fileB;
    if (!fileA.Open(a.SourcePath(), platform::FileMode::Read) ||
        !fileB.Open(b.SourcePath(), platform::FileMode::Read) ||
        fileA.Size() != fileB.Size()) {
      return TReadOutcome::Unreadable;
    }
    uint8_t* const pieceA = buffer_.data();
    uint8_t* const pieceB = buffer_.data() + kBlockSize;
    for (;;) {
      const int64_t gotA = fileA.Read(pieceA, kBlockSize);
      const int64_t gotB = fileB.Read(pieceB, kBlockSize);
      if (gotA < 0 || gotA != gotB) return TReadOutcome::Unreadable;
      run_.BytesCompared += 2 * static_cast<uint64_t>(gotA);
      if (std::memcmp(pieceA, pieceB, static_cast<size_t>(gotA)) != 0) return TReadOutcome::Unreadable;
      if (gotA < static_cast<int64_t>(kBlockSize)) return TReadOutcome::Done;
      if (CheckAbort()) return TReadOutcome::Aborted;
    }
  }

  // Counts the candidate's sectors as done, however much of it was read.
  void FinishCandidate(const TFileEntry& entry) {
    done_ += SectorsOf(entry);
    c_.FSmartRefPosition = ClampToInt32(done_);
  }

  bool CheckAbort() {
    if (c_.FAbort == 0) return false;
    c_.FState = esAborting;
    c_.FErrorCode = ecAborted;
    aborted_ = true;
    return true;
  }

  TCompilation& c_;
  std::vector<uint8_t> buffer_;  // two 64 KiB read buffers
  TSmartReferenceRun run_;
  int64_t done_ = 0;  // sectors of the candidates finished
  size_t samplesTaken_ = 0;
  bool aborted_ = false;
};

// One step below normal, where the system permits it.
void LowerThreadPriority() {
  int nice = 0;
  if (platform::GetThreadNice(nice)) platform::SetThreadNice(nice + 1);
}

}  // namespace

bool IsSmartReferenceCandidate(const TFileEntry& entry) {
  return entry.HasSource() && entry.Size > 0 && entry.DirNode == nullptr &&
         entry.Link == nullptr && !entry.IsSymlink();
}

TSmartReferenceRun LinkIdenticalFiles(TCompilation& c) { return TLinkPass(c).Run(); }

void StartSmartReferences(TCompilation& c, TKorvendPro* sender) {
  c.FState = esGenSmartRef;
  // Cleared here rather than on the thread, so that an Abort made right
  // after the start is not lost.
  // The abort flag is the operation's own, cleared when it began.
  c.FErrorCode = ecNone;
  c.FSmartRefPosition = 0;
  // Hard links and links to files of the compilation are one file already.
  ShareLinkedData(c);
  c.FSmartRefTotal = ClampToInt32(TotalSectors(CollectCandidates(c)));
  TSmartReferenceThread::Start(&c, sender);
}

namespace {

// What a report needs, copied while the run still owns the compilation.
struct TSmartRefReport {
  TSmartRefGenDoneEvent Handler;
  platform::TMessageWindow* Window = nullptr;
  int32_t Error = ecNone;
  bool Closing = false;

  explicit TSmartRefReport(const TCompilation& c)
      : Handler(c.FSmartRefDoneHandler), Window(c.FWindow), Error(c.FErrorCode), Closing(engine::Closing(c)) {}

  void Send(TKorvendPro* sender, uint64_t bytesSaved) const {
    if (!Handler || Closing) return;
    const auto saved = static_cast<int64_t>(std::min<uint64_t>(bytesSaved, INTPTR_MAX));
    if (Window) Window->PostMessage(WM_SMARTREF_DONE, Error, static_cast<intptr_t>(saved));
    else Handler(sender, Error != ecNone, saved);
  }
};

}  // namespace

void ReportSmartReferencesDone(TCompilation& c, TKorvendPro* sender, uint64_t bytesSaved) {
  TSmartRefReport(c).Send(sender, bytesSaved);
}

void TSmartReferenceThread::Start(TCompilation* c, TKorvendPro* sender) {
  try {
    StartWorker(c->FWorkerThread, [self = TSmartReferenceThread(c, sender)]() mutable {
      LowerThreadPriority();
      self.Execute();
    });
  } catch (const std::system_error&) {
    // No thread to be had: do the work here rather than never report.
    TSmartReferenceThread(c, sender).Execute();
  }
}

// Ends the operation; the report is sent from copies after the state went
// idle: nothing of the compilation is touched after that.
void TSmartReferenceThread::Execute() {
  TCompilation& c = *FCompilation;
  const TSmartReferenceRun run = LinkIdenticalFiles(c);
  c.FSmartRefPosition = c.FSmartRefTotal.load();
  TSmartRefReport report(c);
  // An abort up to this very moment fails the run.
  if (EndOperation(c) && report.Error == ecNone) report.Error = ecAborted;
  report.Send(FSender, run.BytesSaved);
}

}  // namespace engine
