// Sizes of what is dropped into the compilation list: a file's size, and a
// folder's size with every file below it (hidden ones included). Folders
// are counted on a worker thread, since a folder of many files takes
// seconds; the result comes back on the GUI thread.
#pragma once

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace app {

// Size of the path as a file, or the sum of the files below it as a folder;
// 0 when nothing is there. Stops early (with what it has) once cancelled.
int64_t FolderSize(const std::string& path, const std::atomic<bool>* cancelled = nullptr);
// Size of the file (or folder entry) at path; -1 when nothing is there.
int64_t FileSize(const std::string& path);

class TFolderSizeCounter : public QObject {
  Q_OBJECT
 public:
  explicit TFolderSizeCounter(QObject* parent = nullptr);
  ~TFolderSizeCounter() override;

  // Counts the folder on a worker; done runs on this object's thread with
  // the size, unless Cancel or the destruction came first.
  void Count(const std::string& path, std::function<void(int64_t)> done);
  // Forgets the counts still running: their results are dropped.
  void Cancel();
  bool Busy() const { return running_ > 0; }

 signals:
  void allCounted();

 private:
  QThreadPool pool_;
  std::atomic<bool> stopping_{false};
  uint64_t generation_ = 0;
  int running_ = 0;
};

}  // namespace app
