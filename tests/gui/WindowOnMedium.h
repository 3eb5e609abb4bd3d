// A main window with a virtual drive of its own medium in a scratch folder.
// The window holds off sleep through logind: a stand-in on a private bus
// grants it, so that the log shows only what the operation says.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

#include "GuiSupport.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnv.h"

namespace guitest {

struct TWindowOnMedium {
  QTemporaryDir Scratch;
  testing_support::PrivateBus Bus;
  testing_support::BusStandIn Logind{Bus, "logind"};
  testing_support::ScopedEnv SystemBus{"DBUS_SYSTEM_BUS_ADDRESS", Bus.Address()};
  QString Medium;
  std::unique_ptr<app::TfrmMain> Window;

  // spec: the medium's file name, then the virtual drive's options
  // ("disc.img:cdr:24x").
  explicit TWindowOnMedium(const QString& spec) : TWindowOnMedium(spec, nullptr) {}
  // prepare runs before the window starts, with the medium's path (to
  // record on it first, for one).
  TWindowOnMedium(const QString& spec, const std::function<void(TWindowOnMedium&)>& prepare) {
    Medium = Scratch.filePath(spec.section(':', 0, 0));
    if (prepare) prepare(*this);
    Window = MainWindowWithDrive(Medium, spec.section(':', 1), Scratch.path());
    Window->kvnd->SetReadyPolling(5, 600'000);  // a virtual drive is ready in moments
    Window->cbDrives->setCurrentIndex(DriveEntryIndex(*Window, Medium));
  }

  QString Write(const QString& relative, const QByteArray& content) {
    QDir(Scratch.path()).mkpath(QFileInfo(Scratch.filePath(relative)).path());
    WriteFile(Scratch.filePath(relative), content);
    return Scratch.filePath(relative);
  }

  void Drop(const QStringList& paths) {
    QMimeData dropped;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    dropped.setUrls(urls);
    Window->filesDragDrop(nullptr, &dropped);
  }

  QStringList Log() const { return Window->LogLines(); }
};

}  // namespace guitest
