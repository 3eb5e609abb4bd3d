// One running copy per user: a lock file named after the program's mutex
// in the user's runtime folder. The running copy listens on a local socket
// beside it, so that a second start with a file hands the file over
// instead of ending without a word.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace app {

inline constexpr const char* kInstanceMutexName = "OmbrelDataBurner";

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  // runtimeFolder empty: the user's runtime folder ($XDG_RUNTIME_DIR).
  explicit TSingleInstance(const QString& runtimeFolder = QString());
  // True when this is the only instance; the lock is held until destruction.
  bool Acquire();
  QString LockPath() const { return path_; }
  QString SocketPath() const { return socketPath_; }

  // The instance that acquired the lock takes files from later starts
  // (fileHandedOver). False when the socket could not be set up.
  bool Listen();
  // From a second start: hands path to the running instance (an empty
  // path asks it to come to the front). False when it did not take it
  // (none listens).
  bool HandOver(const QString& path) const;

 signals:
  void fileHandedOver(const QString& path);
  // A second start without a file: the window is to come to the front.
  void raiseRequested();

 private:
  void ReadHandedFile();

  QString path_;
  QString socketPath_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace app
