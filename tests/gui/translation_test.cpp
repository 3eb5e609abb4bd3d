// The application in German: started with LANGUAGE=de and LC_ALL=de_DE.UTF-8
// it loads its own catalogue and Qt's, and its windows, menus, the check
// before Burn and the status texts speak German while log lines stay as
// scripts read them. Every catalogue translates every text of the source
// with the same placeholders.
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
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

// The letter a text's mnemonic gives Alt ("&&" is a plain ampersand), or
// none.
QChar Mnemonic(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] != '&') return text[i + 1].toLower();
    ++i;
  }
  return {};
}

// "letter: text, text" for every letter two of the texts share.
QStringList SharedMnemonics(const QStringList& texts) {
  QMap<QChar, QStringList> byLetter;
  for (const QString& text : texts) {
    if (const QChar letter = Mnemonic(text); !letter.isNull()) byLetter[letter] << text;
  }
  QStringList shared;
  for (auto it = byLetter.cbegin(); it != byLetter.cend(); ++it) {
    if (it.value().size() > 1) shared << QString(it.key()) + ": " + it.value().join(", ");
  }
  return shared;
}

// The texts whose mnemonics Alt reaches at once in a window: its menu
// bar's titles, its buttons, group boxes and labels of a buddy.
QStringList WindowMnemonicTexts(QWidget& window) {
  QStringList texts;
  if (auto* main = qobject_cast<QMainWindow*>(&window)) {
    for (QAction* entry : main->menuBar()->actions()) texts << entry->text();
  }
  for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    if (button->isVisibleTo(&window) && button->window() == &window) texts << button->text();
  }
  for (QGroupBox* box : window.findChildren<QGroupBox*>()) {
    if (box->isVisibleTo(&window) && box->window() == &window) texts << box->title();
  }
  for (QLabel* label : window.findChildren<QLabel*>()) {
    if (label->buddy() && label->isVisibleTo(&window) && label->window() == &window) texts << label->text();
  }
  return texts;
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
    QCOMPARE(window->btnAdd->text(), QString("Hinz&ufügen"));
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

  // Alt+letter reaches one control: no two controls of a window, and no two
  // entries of a menu, share a mnemonic.
  void mnemonicsAreUniquePerWindowAndMenu() {
    QTemporaryDir scratch;
    auto window = guitest::MainWindowWithDrive(scratch.filePath("disc.img"), "cdr", scratch.path());
    QCOMPARE(SharedMnemonics(WindowMnemonicTexts(*window)), QStringList());
    for (QAction* entry : window->menuBar()->actions()) {
      QStringList texts;
      for (QAction* action : entry->menu()->actions()) texts << action->text();
      QVERIFY2(SharedMnemonics(texts).isEmpty(), qPrintable(entry->text() + ": " + SharedMnemonics(texts).join("; ")));
    }
    window->frmOptions->show();
    QCOMPARE(SharedMnemonics(WindowMnemonicTexts(*window->frmOptions)), QStringList());
  }

  // The German captions are longer ("ISO brennen"): every text button of
  // the main window keeps room on both sides of its caption.
  void textButtonsLeaveRoomAroundTheirCaptions() {
    QTemporaryDir scratch;
    auto window = guitest::MainWindowWithDrive(scratch.filePath("disc.img"), "cdr", scratch.path());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->btnBurnISO->text(), QString("ISO brennen"));
    int buttons = 0;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
      if (!button->isVisible() || button->text().isEmpty()) continue;
      ++buttons;
      const int caption = button->fontMetrics().horizontalAdvance(QString(button->text()).remove('&'));
      QVERIFY2((button->width() - caption) / 2 >= 8,
               qPrintable(QString("%1: %2 px for a caption of %3 px").arg(button->text()).arg(button->width()).arg(caption)));
    }
    QVERIFY(buttons >= 4);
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
