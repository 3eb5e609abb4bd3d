#include "app/SizeCount.h"

#include <sys/stat.h>

#include <QMetaObject>

#include <memory>

#include "platform/FindFile.h"
#include "platform/Text.h"

namespace app {
namespace {

constexpr uint32_t kDirectoryAttribute = 16;

int64_t EntrySize(const platform::WIN32_FIND_DATAA& data) {
  return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

bool IsDotEntry(const char* name) {
  return std::string_view(name) == "." || std::string_view(name) == "..";
}

int64_t FolderContentSize(const std::string& folder, const std::atomic<bool>* cancelled) {
  const std::string prefix = folder.empty() || folder.back() != '/' ? folder + "/" : folder;
  platform::WIN32_FIND_DATAA data;
  platform::FindGuard search(platform::FindFirstFileA(prefix + "*.*", data));
  if (!search) return 0;
  int64_t total = 0;
  do {
    if (cancelled && cancelled->load()) break;
    if (data.dwFileAttributes & kDirectoryAttribute) {
      if (!IsDotEntry(data.cFileName)) total += FolderContentSize(prefix + data.cFileName, cancelled);
    } else {
      total += EntrySize(data);
    }
  } while (platform::FindNextFileA(search.get(), data));
  return total;
}

}  // namespace

// The path itself is looked up with stat (a folder search would take its
// last component as a mask); what lies below it is walked as the engine
// walks it, so the estimate counts what the disc will hold.
int64_t FolderSize(const std::string& path, const std::atomic<bool>* cancelled) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  return FolderContentSize(path, cancelled);
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

TFolderSizeCounter::TFolderSizeCounter(QObject* parent) : QObject(parent) {
  pool_.setMaxThreadCount(1);
}

TFolderSizeCounter::~TFolderSizeCounter() {
  stopping_ = true;
  pool_.clear();
  pool_.waitForDone();
}

void TFolderSizeCounter::Count(const std::string& path, std::function<void(int64_t)> done) {
  ++running_;
  const uint64_t generation = generation_;
  pool_.start([this, path, generation, done = std::move(done)] {
    const int64_t size = FolderSize(path, &stopping_);
    if (stopping_) return;
    QMetaObject::invokeMethod(
        this,
        [this, generation, size, done] {
          --running_;
          if (generation == generation_) done(size);
          if (running_ == 0) emit allCounted();
        },
        Qt::QueuedConnection);
  });
}

void TFolderSizeCounter::Cancel() { ++generation_; }

}  // namespace app
