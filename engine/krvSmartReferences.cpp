#include "engine/krvSmartReferences.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/krvCommonLib.h"
#include "engine/krvHash.h"
#include "engine/krvOperation.h"
#include "platform/Files.h"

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
    for (auto first = candidates.begin(); first != candidates.end() && !aborted_;) {
      auto last = std::find_if(first, candidates.end(),
                               [size = (*first)->Size](const TFileEntry* e) { return e->Size != size; });
      if (last - first > 1) LinkGroup(first, last);
      else FinishCandidate(**first);
      first = last;
    }
    return run_;
  }

 private:
  using TIterator = std::vector<TFileEntry*>::iterator;

  // Candidates of one size, in sorted order: each is hashed (unless its
  // digest is known) and linked to the first earlier one of equal content.
  void LinkGroup(TIterator first, TIterator last) {
    // Per digest, the entries of distinct content seen so far (more than one
    // only when different files share a digest).
    std::unordered_map<std::string, std::vector<TFileEntry*>> targets;
    for (auto it = first; it != last && !aborted_; ++it) {
      TFileEntry& entry = **it;
      if (entry.Digest.empty() && HashFile(entry) == TReadOutcome::Aborted) break;
      if (!entry.Digest.empty()) {
        std::vector<TFileEntry*>& same = targets[entry.Digest];
        TFileEntry* target = nullptr;
        for (TFileEntry* t : same) {
          const TReadOutcome compared = CompareFiles(*t, entry);
          if (compared == TReadOutcome::Aborted) return;
          if (compared == TReadOutcome::Done) {
            target = t;
            break;
          }
        }
        if (target) Link(entry, *target);
        else same.push_back(&entry);
      }
      FinishCandidate(entry);
      CheckAbort();
    }
  }

  void Link(TFileEntry& entry, TFileEntry& target) {
    entry.Link = &target;
    entry.SourcePath.clear();
    entry.SourcePath.shrink_to_fit();
    run_.BytesSaved += static_cast<uint64_t>(SectorsOf(entry)) * kSectorSize;
    ++run_.Links;
  }

  // Reads the entry's source in 64 KiB pieces into a digest; progress grows
  // with every piece. An abort is noticed after each full piece.
  TReadOutcome HashFile(TFileEntry& entry) {
    platform::FileHandle file;
    if (!file.Open(std::u16string_view(entry.SourcePath), platform::FileMode::Read)) {
      return TReadOutcome::Unreadable;
    }
    ++run_.FilesHashed;
    TMD5Stream md5;
    int64_t sectorsRead = 0;
    for (;;) {
      const int64_t got = file.Read(buffer_.data(), kBlockSize);
      if (got < 0) return TReadOutcome::Unreadable;
      md5.Write(buffer_.data(), got);
      run_.BytesHashed += static_cast<uint64_t>(got);
      sectorsRead += SectorsFor(static_cast<uint64_t>(got));
      c_.FSmartRefPosition = ClampToInt32(done_ + sectorsRead);
      if (got < static_cast<int64_t>(kBlockSize)) break;
      if (CheckAbort()) return TReadOutcome::Aborted;
    }
    md5.FinishDigestText(entry.Digest);
    return TReadOutcome::Done;
  }

  // Done when both sources hold the same bytes, Unreadable when they differ
  // or either cannot be read.
  TReadOutcome CompareFiles(const TFileEntry& a, const TFileEntry& b) {
    platform::FileHandle fileA;
    platform::FileHandle fileB;
    if (!fileA.Open(std::u16string_view(a.SourcePath), platform::FileMode::Read) ||
        !fileB.Open(std::u16string_view(b.SourcePath), platform::FileMode::Read) ||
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
  bool aborted_ = false;
};

// One step below normal, where the system permits it.
void LowerThreadPriority() {
  const auto tid = static_cast<id_t>(::gettid());
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, tid);
  if (errno == 0) ::setpriority(PRIO_PROCESS, tid, nice + 1);
}

}  // namespace

bool IsSmartReferenceCandidate(const TFileEntry& entry) {
  return !entry.SourcePath.empty() && entry.Size > 0 && entry.DirNode == nullptr &&
         entry.Link == nullptr;
}

TSmartReferenceRun LinkIdenticalFiles(TCompilation& c) { return TLinkPass(c).Run(); }

void StartSmartReferences(TCompilation& c, TKorvendPro* sender) {
  c.FState = esGenSmartRef;
  // Cleared here rather than on the thread, so that an Abort made right
  // after the start is not lost.
  // The abort flag is the operation's own, cleared when it began.
  c.FErrorCode = ecNone;
  c.FSmartRefPosition = 0;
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
