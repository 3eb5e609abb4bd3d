#include "app/ColourSchemePortal.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace app {
namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kGroup = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// Unwrapping stops here: a value nested deeper is taken as no number.
constexpr int kMostWrappings = 4;

}  // namespace

TColourScheme ColourSchemeFromPortalValue(const QVariant& value) {
  QVariant inner = value;
  for (int i = 0; i < kMostWrappings && inner.metaType() == QMetaType::fromType<QDBusVariant>(); ++i) {
    inner = inner.value<QDBusVariant>().variant();
  }
  bool number = false;
  const uint scheme = inner.toUInt(&number);
  const bool integral = inner.metaType() == QMetaType::fromType<uint>() || inner.metaType() == QMetaType::fromType<int>();
  if (!number || !integral) return TColourScheme::NoPreference;
  switch (scheme) {
    case 1: return TColourScheme::Dark;
    case 2: return TColourScheme::Light;
    default: return TColourScheme::NoPreference;
  }
}

TColourSchemePortal::TColourSchemePortal(QObject* parent) : QObject(parent) {}

void TColourSchemePortal::Start() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Any sender: the name's owner is looked up after the match is in place,
  // and a change told meanwhile would be lost.
  bus.connect(QString(), kPath, kInterface, "SettingChanged", this,
              SLOT(settingChanged(QString, QString, QDBusVariant)));
  Ask("ReadOne");
}

// Asked without waiting: a portal that is started on demand may take a
// while, and the window shows meanwhile in the look's own palette.
void TColourSchemePortal::Ask(const char* method) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  call << QString(kGroup) << QString(kKey);
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
  ++waiting_;
  const bool readOne = qstrcmp(method, "ReadOne") == 0;
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, readOne](QDBusPendingCallWatcher* answered) { Answered(answered, readOne); });
}

void TColourSchemePortal::Answered(QDBusPendingCallWatcher* call, bool readOne) {
  call->deleteLater();
  --waiting_;
  const QDBusPendingReply<QDBusVariant> reply = *call;
  if (reply.isError()) {
    // Portals before version 2 of the interface have Read only.
    if (readOne && reply.error().type() == QDBusError::UnknownMethod) Ask("Read");
    return;
  }
  Take(ColourSchemeFromPortalValue(QVariant::fromValue(reply.value())));
}

void TColourSchemePortal::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  if (group != kGroup || key != kKey) return;
  Take(ColourSchemeFromPortalValue(QVariant::fromValue(value)));
}

void TColourSchemePortal::Take(TColourScheme scheme) {
  const bool changed = scheme_ != scheme;
  scheme_ = scheme;
  if (changed) emit schemeChanged(scheme);
}

}  // namespace app
