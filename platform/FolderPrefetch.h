// Lists the folders of a walk ahead of it on threads of their own. The walk
// takes each folder's listing in its own order (a folder, then each of its
// subfolders in listing order, depth first); the threads list folders in
// that order as far ahead as a bound allows, so the walk waits less on the
// file system. What the walk gets is what it would have listed itself, a
// moment earlier: its order and its findings are unchanged.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/FindFile.h"
#include "platform/Unburnable.h"

namespace platform {

struct TFolderListing {
  bool Read = false;  // whether the folder could be listed (ListFolder)
  FolderListing Entries;
  std::vector<TUnburnableEntry> Unburnable;  // when asked for
};

// A subfolder's path as walks build it: the folder, one slash, the name.
std::u16string SubfolderPath(std::u16string_view folder, std::u16string_view name);

class TFolderPrefetch {
 public:
  // threads 0 lists every folder when it is taken. Links followed lead to
  // no listing ahead (a loop would be listed without end): only links kept.
  TFolderPrefetch(LinkHandling links, bool withUnburnable, unsigned threads);
  ~TFolderPrefetch();
  TFolderPrefetch(const TFolderPrefetch&) = delete;
  TFolderPrefetch& operator=(const TFolderPrefetch&) = delete;

  // The listing of folder, made ahead or made now. The folders below it
  // are listed ahead from then on.
  TFolderListing Take(const std::u16string& folder);

  // Threads that help a walk on this machine: one a core, at most a few (the
  // walk's own thread mostly waits on them, and folders list on all cores).
  static unsigned UsefulThreads();

 private:
  TFolderListing ListNow(const std::u16string& folder) const;
  // Queues the subfolders of a listing to be listed next, in walk order (locked).
  void QueueBelow(const std::u16string& folder, const TFolderListing& listing);
  void Work();

  const LinkHandling links_;
  const bool withUnburnable_;
  const bool ahead_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::u16string> queue_;  // to be listed, the walk's next first
  std::unordered_set<std::u16string> busy_;
  std::unordered_map<std::u16string, TFolderListing> done_;
  size_t entriesAhead_ = 0;  // entries of the listings made and not taken
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace platform
