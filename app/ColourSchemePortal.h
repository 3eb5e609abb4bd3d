// The desktop's dark or light preference, read from the XDG desktop
// portal's settings (org.freedesktop.appearance color-scheme) on the
// session bus and followed while the program runs.
#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

#include "app/Looks.h"

class QDBusPendingCallWatcher;

namespace app {

// The scheme a portal value stands for: the number may come as it is or
// wrapped in one or more variants (the portal's Read wraps it twice); a
// value that is no number or out of range is no preference.
TColourScheme ColourSchemeFromPortalValue(const QVariant& value);

class TColourSchemePortal : public QObject {
  Q_OBJECT
 public:
  explicit TColourSchemePortal(QObject* parent = nullptr);

  // Asks the portal (ReadOne, then Read for a portal that lacks it) and
  // listens for changes. Without a session bus or a portal the scheme
  // stays TColourScheme::NoPreference and no signal comes.
  void Start();
  // The last scheme the portal told; empty before its first answer.
  std::optional<TColourScheme> Scheme() const { return scheme_; }
  // True while a question to the portal has not been answered.
  bool Waiting() const { return waiting_ > 0; }

 signals:
  void schemeChanged(app::TColourScheme scheme);

 private slots:
  void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  void Ask(const char* method);
  void Answered(QDBusPendingCallWatcher* call, bool readOne);
  void Take(TColourScheme scheme);

  std::optional<TColourScheme> scheme_;
  int waiting_ = 0;
};

}  // namespace app
