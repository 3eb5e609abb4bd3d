#include "app/SingleInstance.h"

#include <QDir>
#include <QStandardPaths>

namespace app {

TSingleInstance::TSingleInstance(const QString& runtimeFolder) {
  QString folder = runtimeFolder;
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  path_ = QDir(folder).filePath(QString(kInstanceMutexName) + ".lock");
}

bool TSingleInstance::Acquire() {
  lock_ = std::make_unique<QLockFile>(path_);
  // A lock left by a program that no longer runs is taken over.
  return lock_->tryLock(0);
}

}  // namespace app
