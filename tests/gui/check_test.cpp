// The check before Burn: with names some view would cut or rename and
// entries left out, Burn shows them in the check dialog first; Cancel
// writes nothing, "Burn anyway" records on the virtual drive. A tame
// compilation, or the option turned off, burns without the dialog.
#include <QClipboard>
#include <QDir>
#include <QPointer>
#include <QtTest>

#include <sys/stat.h>

#include "GuiSupport.h"
#include "WindowOnMedium.h"
#include "app/CheckDialog.h"
#include "app/Options.h"
#include "support/ImageTools.h"

namespace {

struct TWindowOnCdr : guitest::TWindowOnMedium {
  TWindowOnCdr() : TWindowOnMedium("disc.img:cdr") {}

  // A folder whose names ISO 9660 and Joliet change, where a pipe is left
  // out and a link to a folder is in the views that hold links only.
  void DropNastyFolder() {
    Write("Nasty/" + QString(120, 'n') + ".txt", "long");
    Write("Nasty/Makefile", "upper");
    Write("Nasty/makefile", "lower");
    QVERIFY(mkfifo(Scratch.filePath("Nasty/pipe").toLocal8Bit().constData(), 0644) == 0);
    QVERIFY(QFile::link(Scratch.filePath("Nasty"), Scratch.filePath("Nasty/loop")));
    Drop({Scratch.filePath("Nasty")});
  }

  void DropTameFolder() {
    Write("TAME/README.TXT", "read me");
    Write("TAME/DOCS/GUIDE.TXT", "guide");
    Drop({Scratch.filePath("TAME")});
  }

  std::map<std::string, uint64_t> FilesOnDisc() const {
    return testing_support::ListXorrisoFiles(Medium.toStdString()).Sizes;
  }
};

// Watches for the check dialog while it lives: notes what it showed and
// answers it by clicking one of its buttons.
class TCheckDialogWatch {
 public:
  TCheckDialogWatch(app::TfrmCheck* dialog, bool burnAnyway) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this, dialog, burnAnyway] {
      if (QApplication::activeModalWidget() != dialog || !dialog->isVisible()) return;
      Shown = true;
      Text = dialog->txtReport->toPlainText();
      Summary = dialog->lblSummary->text();
      ReadOnly = dialog->txtReport->isReadOnly();
      (burnAnyway ? dialog->btnBurnAnyway : dialog->btnCancel)->click();
    });
    timer_.start();
  }

  bool Shown = false;
  bool ReadOnly = false;
  QString Text;
  QString Summary;

 private:
  QTimer timer_;
};

// The recording started: after the warnings of what is left out of the
// disc or of some views (a pipe, links), the log says it writes.
bool StartsWriting(const QStringList& log) {
  for (const QString& line : log) {
    const QString text = guitest::WithoutTimePrefix(line);
    if (text == " >>> WRITING DISC ... ") return true;
    if (!text.startsWith(" >>> WARNING: ")) return false;
  }
  return false;
}

}  // namespace

class CheckTest : public QObject {
  Q_OBJECT

 private slots:
  void cancelWritesNothing() {
    TWindowOnCdr m;
    m.DropNastyFolder();
    TCheckDialogWatch watch(m.Window->frmCheck, false);
    QTest::mouseClick(m.Window->btnBurn, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*m.Window));

    QVERIFY(watch.Shown);
    QVERIFY(watch.ReadOnly);
    const QStringList lines = watch.Text.split('\n');
    // The short ISO 9660 names are expected: not listed unless asked for.
    QVERIFY2(!watch.Text.contains("ISO 9660: renamed") && !watch.Text.contains("ISO 9660: cut"), qPrintable(watch.Text));
    QVERIFY2(lines.contains("Joliet: renamed: /Nasty/Makefile -> Makefi~1"), qPrintable(watch.Text));
    QVERIFY2(watch.Summary.contains("Windows (Joliet) will show"), qPrintable(watch.Summary));
    // With Rock Ridge on, "Rename filenames if needed" leaves a name Rock
    // Ridge holds whole; Joliet shortens it in its own view.
    const QString longName = QString(120, 'n') + ".txt";
    QVERIFY2(!watch.Text.contains("Rock Ridge: cut:"), qPrintable(watch.Text));
    QVERIFY2(watch.Text.contains("Joliet: cut: /Nasty/" + longName + " -> "), qPrintable(watch.Text));
    QVERIFY2(lines.contains("left out: /Nasty/pipe: named pipe"), qPrintable(watch.Text));
    QVERIFY2(watch.Text.contains(QRegularExpression("link: /Nasty/loop -> [^\\n]*: to a folder of the disc; a link in "
                                                    "Rock Ridge; not in Joliet")),
             qPrintable(watch.Text));
    // The pipe, which no disc holds, is named in the log as well.
    const QStringList log = m.Window->LogLines();
    QCOMPARE(log.size(), 2);
    QVERIFY2(guitest::WithoutTimePrefix(log[0]).startsWith(" >>> WARNING: left out: ") &&
                 log[0].endsWith("/Nasty/pipe: named pipe"),
             qPrintable(log[0]));
    QCOMPARE(guitest::WithoutTimePrefix(log[1]),
             QString(" >>> BURN CANCELLED: some names would be cut, renamed or left out."));
    QVERIFY(m.Window->btnBurn->isEnabled() && m.Window->btnAbortBurn->isHidden());
    QVERIFY(!m.Window->tmrWrite->isActive());
    QVERIFY(m.FilesOnDisc().empty());
    QCOMPARE(QFileInfo(m.Medium).size(), qint64{0});
  }

  void burnAnywayRecords() {
    TWindowOnCdr m;
    m.DropNastyFolder();
    TCheckDialogWatch watch(m.Window->frmCheck, true);
    QSignalSpy done(m.Window.get(), &app::TfrmMain::writeDone);
    QTest::mouseClick(m.Window->btnBurn, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*m.Window));
    QVERIFY(watch.Shown);
    QVERIFY(StartsWriting(m.Window->LogLines()));
    QVERIFY(done.wait(120000));
    QCOMPARE(done.takeFirst().at(0).toBool(), false);
    const std::map<std::string, uint64_t> files = m.FilesOnDisc();
    QCOMPARE(files.size(), size_t{3});
    QCOMPARE(files.count("/Nasty/Makefile"), size_t{1});
    QCOMPARE(files.count("/Nasty/makefile"), size_t{1});
  }

  void noDialogWhenNothingIsLostOrTheCheckIsOff_data() {
    QTest::addColumn<bool>("nasty");
    QTest::addColumn<bool>("checkNames");
    QTest::newRow("tame compilation") << false << true;
    QTest::newRow("only short ISO 9660 names change") << false << true;
    QTest::newRow("check turned off") << true << false;
  }

  void noDialogWhenNothingIsLostOrTheCheckIsOff() {
    QFETCH(bool, nasty);
    QFETCH(bool, checkNames);
    TWindowOnCdr m;
    if (nasty) {
      m.DropNastyFolder();
    } else if (QTest::currentDataTag() == QByteArray("only short ISO 9660 names change")) {
      // Joliet and Rock Ridge keep these names; ISO 9660 shows 8.3 forms.
      m.Write("Holiday photos/a rather long name.jpeg", "jpeg");
      m.Write("Holiday photos/Another one.jpeg", "jpeg");
      m.Drop({m.Scratch.filePath("Holiday photos")});
    } else {
      m.DropTameFolder();
    }
    QVERIFY(m.Window->frmOptions->chkCheckNames->isChecked());  // on unless turned off
    QCOMPARE(m.Window->frmOptions->chkCheckNames->text(), QString("Check names before burning"));
    m.Window->frmOptions->chkCheckNames->setChecked(checkNames);
    TCheckDialogWatch watch(m.Window->frmCheck, false);
    QSignalSpy done(m.Window.get(), &app::TfrmMain::writeDone);
    QTest::mouseClick(m.Window->btnBurn, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*m.Window));
    QVERIFY(!watch.Shown);
    QVERIFY(StartsWriting(m.Window->LogLines()));
    QVERIFY(done.wait(120000));
    QCOMPARE(done.takeFirst().at(0).toBool(), false);
    QVERIFY(!m.FilesOnDisc().empty());
  }

  // What the compilation cannot hold is listed before anything is
  // written; Cancel is the default and writes nothing.
  void leftOutEntriesAreListedAndCancelWritesNothing() {
    TWindowOnCdr m;
    m.Window->frmOptions->sCheckRename->setChecked(false);  // long names stay long
    const QString longName = QString(engine::kMaxLongNameLength + 1, 'n');
    m.Write("Big/" + longName, "not taken");
    m.Write("Big/ordinary.txt", "taken");
    m.Drop({m.Scratch.filePath("Big")});
    TCheckDialogWatch watch(m.Window->frmCheck, false);
    QTest::mouseClick(m.Window->btnBurn, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*m.Window));
    QVERIFY(watch.Shown);
    QVERIFY(m.Window->frmCheck->btnCancel->isDefault());
    QVERIFY2(watch.Text.contains("left out: " + m.Scratch.filePath("Big/" + longName) + ": name longer than"),
             qPrintable(watch.Text));
    const QStringList log = m.Window->LogLines();
    QCOMPARE(log.size(), 1);
    QCOMPARE(guitest::WithoutTimePrefix(log[0]),
             QString(" >>> BURN CANCELLED: it would miss 1 folder or file of those given; nothing was written."));
    QVERIFY(m.Window->btnBurn->isEnabled() && m.Window->btnAbortBurn->isHidden());
    QCOMPARE(QFileInfo(m.Medium).size(), qint64{0});
  }

  // A file deleted after it was added is not left off the disc in silence:
  // the check dialog names it before anything is written. Cancel leaves
  // the medium as it was; Burn anyway records the rest.
  void anEntryGoneSinceItWasAddedIsNamed_data() {
    QTest::addColumn<bool>("burnAnyway");
    QTest::newRow("cancel") << false;
    QTest::newRow("burn anyway") << true;
  }

  void anEntryGoneSinceItWasAddedIsNamed() {
    QFETCH(bool, burnAnyway);
    TWindowOnCdr m;
    const QString gone = m.Write("gone.txt", "soon gone");
    m.Drop({gone, m.Write("kept.txt", "kept")});
    QVERIFY(QFile::remove(gone));
    TCheckDialogWatch watch(m.Window->frmCheck, burnAnyway);
    QSignalSpy done(m.Window.get(), &app::TfrmMain::writeDone);
    QTest::mouseClick(m.Window->btnBurn, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*m.Window));
    QVERIFY(watch.Shown);
    QVERIFY2(watch.Text.contains(gone + ": it is gone since it was added"), qPrintable(watch.Text));
    const QStringList log = m.Window->LogLines();
    if (!burnAnyway) {
      QCOMPARE(log.size(), 1);
      QCOMPARE(guitest::WithoutTimePrefix(log[0]),
               QString(" >>> BURN CANCELLED: it would miss 1 folder or file of those given; nothing was written."));
      QVERIFY(m.Window->btnBurn->isEnabled());
      QCOMPARE(QFileInfo(m.Medium).size(), qint64{0});
      return;
    }
    QVERIFY(done.wait(120000));
    QCOMPARE(done.takeFirst().at(0).toBool(), false);
    QCOMPARE(m.FilesOnDisc(), (std::map<std::string, uint64_t>{{"/kept.txt", 4}}));
  }

  void copyPutsTheReportOnTheClipboard() {
    app::TfrmCheck dialog;
    engine::TCheckReport report;
    report.LaidOut = true;
    report.Views = {engine::TCheckView::ISO9660};
    report.LeftOut.push_back({"/a/pipe", "named pipe"});
    report.Names.push_back({engine::TCheckView::ISO9660, "/a/long name.txt", "LONGNA~1.TXT", false});
    dialog.ShowReport(report);
    dialog.btnCopy->click();
    QCOMPARE(QApplication::clipboard()->text(), dialog.txtReport->toPlainText());
    QVERIFY(dialog.txtReport->toPlainText().contains("left out: /a/pipe: named pipe"));
    // The only view: its short names are what every reader shows.
    QVERIFY(dialog.txtReport->toPlainText().contains("LONGNA~1.TXT"));
    QVERIFY(dialog.lblSummary->text().contains("1 folder or file will not be on the disc at all."));
    // Beside Joliet they are shown on request.
    report.Views = {engine::TCheckView::ISO9660, engine::TCheckView::Joliet};
    dialog.ShowReport(report);
    QVERIFY(!dialog.txtReport->toPlainText().contains("LONGNA~1.TXT"));
    QVERIFY(!dialog.txtReport->toPlainText().contains("ISO 9660: every name kept"));
    dialog.chkShortNames->setChecked(true);
    QVERIFY(dialog.txtReport->toPlainText().contains("LONGNA~1.TXT"));
    QVERIFY(dialog.lblSummary->text().contains("only ISO 9660 will show 1 name in short form"));
    QCOMPARE(dialog.txtReport->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  }
};

QTEST_MAIN(CheckTest)
#include "check_test.moc"
