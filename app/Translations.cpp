#include "app/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace app {

QString TranslationsFolder() {
  return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../share/ombrel/translations");
}

bool InstallTranslations(const QLocale& locale, const QString& folder) {
  auto* own = new QTranslator(QCoreApplication::instance());
  if (!own->load(locale, "ombrel", "_", folder)) {
    delete own;
    return false;
  }
  QCoreApplication::installTranslator(own);
  // Qt's texts (its dialogs' buttons), where the system has them.
  auto* qt = new QTranslator(QCoreApplication::instance());
  if (qt->load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt);
  } else {
    delete qt;
  }
  return true;
}

}  // namespace app
