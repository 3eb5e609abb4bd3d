// The application in German: started with LANGUAGE=de and LC_ALL=de_DE.UTF-8
// it loads its own catalogue and Qt's, and its windows, menus, the check
// before Burn and the status texts speak German while log lines stay as
// scripts read them. Every catalogue translates every text of the source
// with the same placeholders.
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QMenuBar>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

#include <cstdlib>

#include "GuiSupport.h"
#include "app/CheckDialog.h"
#include "app/Options.h"
#include "app/Translations.h"

namespace {

QStringList MenuTitles(const app::TfrmMain& window) {
  QStringList titles;
  for (QAction* entry : window.menuBar()->actions()) titles << entry->text();
  return titles;
}

// The %1, %2 ... of a text, sorted.
QStringList Placeholders(const QString& text) {
  QStringList found;
  for (const QRegularExpressionMatch& m : QRegularExpression("%\\d").globalMatch(text)) found << m.captured();
  found.sort();
  return found;
}

}  // namespace

class TranslationTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(app::InstallTranslations(QLocale(), OMBREL_TRANSLATIONS_DIR)); }

  void theLocaleOfTheEnvironmentIsGerman() { QCOMPARE(QLocale().language(), QLocale::German); }

  void theMainWindowSpeaksGerman() {
    QTemporaryDir scratch;
    auto window = guitest::MainWindowWithDrive(scratch.filePath("disc.img"), "cdr", scratch.path());
    QCOMPARE(MenuTitles(*window), QStringList({"&Datei", "D&isc", "&Zusammenstellung", "&Hilfe"}));
    QCOMPARE(window->btnBurn->text(), QString("Brennen"));
    QCOMPARE(window->btnAdd->text(), QString("&Hinzufügen"));
    QCOMPARE(window->btnQuickErase->toolTip(), QString("Disc löschen"));
    QCOMPARE(app::StateText(1), QString(" SCHREIBEN "));
    QVERIFY2(window->lblSize->text().isEmpty() || window->lblSize->text().trimmed().isEmpty() ||
                 window->lblSize->text().startsWith("Geschätzte"),
             qPrintable(window->lblSize->text()));
    QCOMPARE(window->frmOptions->windowTitle(), QString("Optionen"));
    QCOMPARE(window->frmOptions->chkVerify->text(), QString("Geschriebene Daten überprüfen"));
    // Qt's own buttons come from Qt's German catalogue.
    QCOMPARE(window->frmOptions->buttons->button(QDialogButtonBox::Cancel)->text().remove('&'), QString("Abbrechen"));
    // Log lines stay as scripts read them.
    window->AddLog(app::LogTimePrefix() + " >>> WRITE DONE.");
    QVERIFY(window->LogLines().last().endsWith(">>> WRITE DONE."));
  }

  void theCheckBeforeBurnSpeaksGerman() {
    engine::TCheckReport report;
    report.LaidOut = true;
    report.Names.push_back({engine::TCheckView::Joliet, "a", "b", true});
    report.Names.push_back({engine::TCheckView::Joliet, "c", "d", true});
    const QStringList sentences = app::PlainFindings(report);
    QCOMPARE(sentences.value(0), QString("Windows (Joliet) zeigt 2 Namen gekürzt oder geändert; die Dateien selbst "
                                         "bleiben vollständig."));
  }

  void aLanguageWithoutCatalogueKeepsEnglish() {
    QVERIFY(!app::InstallTranslations(QLocale(QLocale::Icelandic), OMBREL_TRANSLATIONS_DIR));
    QVERIFY(!app::InstallTranslations(QLocale(QLocale::German), "/nonexistent"));
  }

  // Each catalogue source translates every text, with the placeholders of
  // the English text, and no mnemonic lost from a text that has one.
  void everyCatalogueIsCompleteAndKeepsThePlaceholders() {
    QDirIterator files(OMBREL_TS_DIR, {"ombrel_*.ts"});
    int catalogues = 0;
    while (files.hasNext()) {
      QFile file(files.next());
      QVERIFY(file.open(QIODevice::ReadOnly));
      ++catalogues;
      QXmlStreamReader xml(&file);
      QString source;
      int messages = 0;
      while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("source")) source = xml.readElementText();
        if (xml.name() != QLatin1String("translation")) continue;
        const bool unfinished = xml.attributes().value("type") == QLatin1String("unfinished");
        const QString translation = xml.readElementText();
        ++messages;
        const QString where = file.fileName() + ": " + source;
        QVERIFY2(!unfinished && !translation.isEmpty(), qPrintable("untranslated: " + where));
        QCOMPARE(Placeholders(translation), Placeholders(source));
        QVERIFY2(source.count('&') == translation.count('&'), qPrintable("mnemonic: " + where));
      }
      QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
      QVERIFY(messages > 100);
    }
    QVERIFY(catalogues >= 1);
  }
};

// The environment a German desktop session gives the program.
int main(int argc, char** argv) {
  setenv("LANGUAGE", "de", 1);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  QApplication application(argc, argv);
  TranslationTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "translation_test.moc"
