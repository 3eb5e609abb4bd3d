// "Verify written data" and "Keep files already on the disc": the log
// lines of a verified recording (passed, and failed on a medium altered
// after the write), and a second recording that keeps the first one's
// files, read back by xorriso.
#include <QDir>
#include <QtTest>

#include "GuiSupport.h"
#include "app/Options.h"
#include "support/ImageTools.h"

namespace {

struct TWindowOnMedium {
  QTemporaryDir Scratch;
  QString Medium;
  std::unique_ptr<app::TfrmMain> Window;

  explicit TWindowOnMedium(const QString& spec) {
    Medium = Scratch.filePath(spec.section(':', 0, 0));
    Window = guitest::MainWindowWithDrive(Medium, spec.section(':', 1), Scratch.path());
    Window->kvnd->SetReadyPolling(5, 600'000);
    Window->cbDrives->setCurrentIndex(guitest::DriveEntryIndex(*Window, Medium));
  }

  // Burns one new file of that name; false when the recording did not end.
  bool Burn(const QString& name, const QByteArray& content) {
    guitest::WriteFile(Scratch.filePath(name), content);
    Window->files->clear();
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(Scratch.filePath(name))});
    Window->filesDragDrop(nullptr, &dropped);
    QSignalSpy done(Window.get(), &app::TfrmMain::writeDone);
    QTest::mouseClick(Window->btnBurn, Qt::LeftButton);
    if (!guitest::WaitForPreparation(*Window)) return false;
    return done.wait(60000);
  }

  QStringList Log() const {
    QStringList lines;
    for (const QString& line : Window->LogLines()) lines << guitest::WithoutTimePrefix(line);
    return lines;
  }
};

}  // namespace

class VerifyImportTest : public QObject {
  Q_OBJECT

 private slots:
  void theOptionsOfferBothChecks() {
    app::TfrmOptions options;
    QCOMPARE(options.chkVerify->text(), QString("Verify written data"));
    QVERIFY(!options.chkVerify->isChecked());
    QCOMPARE(options.chkKeepFiles->text(), QString("Keep files already on the disc"));
    QVERIFY(options.chkKeepFiles->isChecked());
  }

  void aVerifiedSecondRecordingKeepsTheFirst() {
    TWindowOnMedium m("disc.img:dvd+rw");
    m.Window->frmOptions->chkVerify->setChecked(true);
    QVERIFY(m.Burn("a.txt", "first"));
    QVERIFY(m.Burn("b.txt", "second"));
    const QStringList log = m.Log();
    QVERIFY2(log.count(" >>> VERIFY DONE.") == 2, qPrintable(log.join('\n')));
    QVERIFY2(log.indexOf(" >>> VERIFY DONE.") < log.indexOf(" >>> WRITE DONE."), qPrintable(log.join('\n')));
    QVERIFY2(log.contains(" >>> IMPORTED SESSION: 1 FILES, 0 FOLDERS."), qPrintable(log.join('\n')));
    const testing_support::XorrisoFiles files = testing_support::ListXorrisoFiles(m.Medium.toStdString());
    const std::map<std::string, uint64_t> expected = {{"/a.txt", 5}, {"/b.txt", 6}};
    QCOMPARE(files.Sizes, expected);
  }

  void aMediumAlteredAfterTheWriteFailsTheVerify() {
    TWindowOnMedium m("disc.img:cdr:altered=20");
    m.Window->frmOptions->chkVerify->setChecked(true);
    QVERIFY(m.Burn("a.txt", "first"));
    const QStringList log = m.Log();
    QVERIFY2(log.contains(" >>> VERIFY FAILED (sector 20 differs from the image)."), qPrintable(log.join('\n')));
  }
};

QTEST_MAIN(VerifyImportTest)
#include "verify_import_test.moc"
