/*
 * Worker threads and the walking thread share one record of folders, guarded by mutex_: a path
 * goes from queue_ to busy_ while being listed, then to done_ until Take removes it. The disk is
 * read with the mutex released, so listings can overlap. Each finished listing queues its own
 * subfolders, which keeps the threads moving down the tree. The first Take finds nothing queued,
 * lists that folder itself and so starts the threads off.
 */
#include "platform/FolderPrefetch.h"

#include <algorithm>
#include <utility>

namespace platform {
namespace {

// Listings made ahead hold at most about this many entries (a few MB), so
// that a walk that takes them slowly is not outrun by the whole tree.
constexpr size_t kEntriesAhead = 20000;
constexpr unsigned kMostThreads = 4;

bool IsFolder(const FolderEntry& entry) { return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

}  // namespace

std::u16string SubfolderPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (path.empty() || path.back() != u'/') path += u'/';
  path += name;
  return path;
}

TFolderPrefetch::TFolderPrefetch(LinkHandling links, bool withUnburnable, unsigned threads)
    : links_(links), withUnburnable_(withUnburnable), ahead_(threads > 0 && links != LinkHandling::Follow) {
  if (!ahead_) return;
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

TFolderPrefetch::~TFolderPrefetch() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

unsigned TFolderPrefetch::UsefulThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(cores, kMostThreads);
}

TFolderListing TFolderPrefetch::ListNow(const std::u16string& folder) const {
  TFolderListing listing;
  listing.Read = ListFolder(folder, listing.Entries, links_);
  if (withUnburnable_ && listing.Read) listing.Unburnable = ListUnburnable(folder, links_);
  return listing;
}

void TFolderPrefetch::QueueBelow(const std::u16string& folder, const TFolderListing& listing) {
  std::vector<std::u16string> below;
  for (const FolderEntry& entry : listing.Entries) {
    if (IsFolder(entry)) below.push_back(SubfolderPath(folder, entry.name));
  }
  // Inserting at the front keeps depth-first order: with [C] queued, listing B gives [B/x, B/y,
  // C].
  queue_.insert(queue_.begin(), std::make_move_iterator(below.begin()), std::make_move_iterator(below.end()));
}

TFolderListing TFolderPrefetch::Take(const std::u16string& folder) {
  if (!ahead_) return ListNow(folder);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (const auto found = done_.find(folder); found != done_.end()) {
      TFolderListing listing = std::move(found->second);
      done_.erase(found);
      entriesAhead_ -= listing.Entries.size();
      lock.unlock();
      changed_.notify_all();
      return listing;
    }
    // A folder a thread is already listing is waited for, not listed twice. The loop looks again
    // after each wake because changed_ also signals other folders.
    if (busy_.count(folder) == 0) break;
    changed_.wait(lock);
  }
  // Not listed yet: listed here, and the threads go on below it.
  const auto queued = std::find(queue_.begin(), queue_.end(), folder);
  // Dequeued under the same lock as the checks above, so no thread can list it too and leave an
  // untaken result counted in entriesAhead_.
  if (queued != queue_.end()) queue_.erase(queued);
  lock.unlock();
  TFolderListing listing = ListNow(folder);
  lock.lock();
  QueueBelow(folder, listing);
  lock.unlock();
  changed_.notify_all();
  return listing;
}

void TFolderPrefetch::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // The bound is tested before a listing starts, so it can be overshot: at 19,999 entries ahead,
    // a folder of 200,000 is still begun.
    changed_.wait(lock, [this] { return stop_ || (!queue_.empty() && entriesAhead_ < kEntriesAhead); });
    if (stop_) return;
    std::u16string folder = std::move(queue_.front());
    queue_.pop_front();
    busy_.insert(folder);
    lock.unlock();
    TFolderListing listing = ListNow(folder);
    lock.lock();
    // Leaving busy_ and entering done_ happen under one lock hold; otherwise Take could find the
    // folder in neither and list it again.
    busy_.erase(folder);
    QueueBelow(folder, listing);
    entriesAhead_ += listing.Entries.size();
    done_.emplace(std::move(folder), std::move(listing));
    changed_.notify_all();
  }
}

}  // namespace platform
