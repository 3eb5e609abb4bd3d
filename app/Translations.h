// The application in the user's language: its own catalogue (ombrel_LANG.qm)
// and Qt's (qtbase_LANG.qm), chosen by the locale (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG).
#pragma once

#include <QLocale>
#include <QString>

namespace app {

// Where the program's catalogues are: share/ombrel/translations beside the
// folder of the program file (bin/), as installed and in the build tree.
QString TranslationsFolder();

// Loads the catalogues for locale from folder and Qt's own and installs
// them in the application. False when the program has none for the
// locale (English, the texts of the source, then stays).
bool InstallTranslations(const QLocale& locale = QLocale(), const QString& folder = TranslationsFolder());

}  // namespace app
