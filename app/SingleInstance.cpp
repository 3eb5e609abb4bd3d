#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace app {
namespace {

constexpr int kHandOverWaitMs = 5000;
// A path, not a stream of them: longer lines are not taken.
constexpr qint64 kLongestHandedPath = 16384;

}  // namespace

TSingleInstance::TSingleInstance(const QString& runtimeFolder) {
  QString folder = runtimeFolder;
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  path_ = QDir(folder).filePath(QString(kInstanceMutexName) + ".lock");
  socketPath_ = QDir(folder).filePath(QString(kInstanceMutexName) + ".socket");
}

bool TSingleInstance::Acquire() {
  lock_ = std::make_unique<QLockFile>(path_);
  // A lock left by a program that no longer runs is taken over.
  return lock_->tryLock(0);
}

bool TSingleInstance::Listen() {
  // The lock is ours: a socket left there belongs to an ended instance.
  QLocalServer::removeServer(socketPath_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::ReadHandedFile);
  return server_->listen(socketPath_);
}

void TSingleInstance::ReadHandedFile() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kLongestHandedPath) socket->abort();
        return;
      }
      const QString path = QString::fromUtf8(socket->readLine(kLongestHandedPath)).trimmed();
      socket->disconnectFromServer();
      if (path.isEmpty()) {
        emit raiseRequested();
      } else {
        emit fileHandedOver(path);
      }
    });
  }
}

bool TSingleInstance::HandOver(const QString& path) const {
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  if (!socket.waitForConnected(kHandOverWaitMs)) return false;
  socket.write(path.toUtf8() + '\n');
  if (!socket.waitForBytesWritten(kHandOverWaitMs)) return false;
  // Taken once the running instance has read the line and hung up.
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kHandOverWaitMs);
  return socket.state() == QLocalSocket::UnconnectedState;
}

}  // namespace app
