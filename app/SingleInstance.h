// One running copy per user: a lock file named after the program's mutex
// in the user's runtime folder.
#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace app {

inline constexpr const char* kInstanceMutexName = "OmbrelDataBurner";

class TSingleInstance {
 public:
  // runtimeFolder empty: the user's runtime folder ($XDG_RUNTIME_DIR).
  explicit TSingleInstance(const QString& runtimeFolder = QString());
  // True when this is the only instance; the lock is held until destruction.
  bool Acquire();
  QString LockPath() const { return path_; }

 private:
  QString path_;
  std::unique_ptr<QLockFile> lock_;
};

}  // namespace app
