// Duplicate linking ("smart references"): files of equal size are hashed,
// and every later file with the same content is linked to the first one, so
// that the image stores its data once. A linked entry keeps its name and
// size, has no source path, and takes the extent of the entry in its Link.
#pragma once

#include <cstdint>

#include "engine/krvTreeTypes.h"

namespace engine {

// What one linking pass did. The event carries only the saving; the rest is
// for tests and benchmarks.
struct TSmartReferenceRun {
  uint64_t BytesSaved = 0;     // sectors of every newly linked entry × 2048
  int32_t Links = 0;           // entries linked by this pass
  int32_t FilesHashed = 0;     // files read to compute their digest
  uint64_t BytesHashed = 0;    // bytes read for digests
  uint64_t BytesCompared = 0;  // bytes read again to confirm equal content
  int32_t FilesSampled = 0;    // files whose first and last bytes were read
  uint64_t BytesSampled = 0;   // bytes read for those samples
};

// A file entry that may share or lend its data: it has a source, some data,
// is no directory and is not linked already.
bool IsSmartReferenceCandidate(const TFileEntry& entry);

// Starts duplicate linking on its own thread (state " GEN. SM. REF ", total
// of the candidates' sectors) and returns at once. The end is reported
// through the handler copy in FSmartRefDoneHandler; sender is the component
// handed to it when there is no message window.
void StartSmartReferences(TCompilation& c, TKorvendPro* sender);

// The linking pass itself, on the calling thread: candidates sorted by size;
// where sizes collide, the first and last 4 KiB of each file leave out the
// files no other shares, the rest are hashed whole (digests already known
// are reused; a second thread reads ahead of the digest), and each later
// copy is linked to the first after its bytes are confirmed equal.
// Honours FAbort within 64 KiB of reading; then FState is " ABORTING " and
// FErrorCode 4. A source that cannot be opened or read stays unlinked.
TSmartReferenceRun LinkIdenticalFiles(TCompilation& c);

// Reports the end of a run when a handler copy is assigned: message 1128
// (error code, bytes saved) to the message window, or, without a window, a
// direct call of the handler on this thread.
void ReportSmartReferencesDone(TCompilation& c, TKorvendPro* sender, uint64_t bytesSaved);

class TSmartReferenceThread {
 public:
  // Runs the pass on a thread one step below normal priority, held in the
  // compilation's worker slot (so the component joins it).
  static void Start(TCompilation* c, TKorvendPro* sender);

 private:
  TSmartReferenceThread(TCompilation* c, TKorvendPro* sender) : FCompilation(c), FSender(sender) {}
  void Execute();

  TCompilation* FCompilation;
  TKorvendPro* FSender;
};

}  // namespace engine
