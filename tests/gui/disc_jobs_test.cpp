// Save Disc as Image, Copy Disc and Burn ISO's checksum status, driven
// through their windows against virtual drives: the image read equals the
// image the disc was burnt from, bad sectors are named with their file and
// mapped, Abort keeps the map, a copy between two drives and on one drive
// with a change of disc reads back equal, and Burn ISO burns an image only
// when its checksum matches, then proves the disc matches it too.
#include <QCryptographicHash>
#include <QSignalSpy>
#include <QtTest>

#include "GuiSupport.h"
#include "WindowOnMedium.h"
#include "app/DiscJobs.h"
#include "support/RunTool.h"

namespace {

QByteArray Pattern(int size, char seed) {
  QByteArray bytes(size, 0);
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 % 251);
  return bytes;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// src/big.bin (600,000 bytes) made into x.iso, both in folder.
QString MakeImage(const QString& folder) {
  const QDir dir(folder);
  dir.mkpath("src");
  guitest::WriteFile(dir.filePath("src/big.bin"), Pattern(600'000, 'd'));
  const QString image = dir.filePath("x.iso");
  const testing_support::ToolResult made =
      testing_support::RunCli({"image", "-o", image.toStdString(), dir.filePath("src").toStdString()});
  if (made.Status != 0) qWarning("%s", made.Output.c_str());
  return image;
}

// A window with two virtual drives of the given specs.
std::unique_ptr<app::TfrmMain> WindowWithTwoDrives(const QString& first, const QString& second, const QString& folder) {
  app::TStartOptions options;
  options.VirtualDrives = {first.toStdString(), second.toStdString()};
  options.SystemDrives = false;
  options.DeviceFolder = folder.toStdString();
  auto window = std::make_unique<app::TfrmMain>(options);
  window->kvnd->SetReadyPolling(5, 600'000);
  return window;
}

// x.iso burnt by the command line onto the medium file (a DVD+R).
void BurnImageOnto(const QString& image, const QString& medium) {
  const testing_support::ToolResult burnt = testing_support::RunCli(
      {"--virtual-drive", (medium + ":dvd+r").toStdString(), "burn-iso", "--no-checksum", "-d", medium.toStdString(),
       image.toStdString()});
  QVERIFY2(burnt.Status == 0, burnt.Output.c_str());
}

// The first bytes of the medium file, as long as the image.
QByteArray MediumStart(const QString& medium, qsizetype bytes) { return ReadAll(medium).left(bytes); }

QString Sha256Of(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool WaitForEnd(app::TfrmDiscJob& job, bool& failed) {
  QSignalSpy ended(&job, &app::TfrmDiscJob::jobEnded);
  if (!ended.wait(120000)) return false;
  failed = ended.first().at(0).toBool();
  return true;
}

}  // namespace

class DiscJobsTest : public QObject {
  Q_OBJECT

 private slots:
  // A clean disc reads into an image equal to the one it was burnt from; a
  // sector that will not read is zero-filled, named with the file it hits
  // and kept in the map beside the image.
  void saveDiscAsImage_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("clean") << QString();
    QTest::newRow("bad sector") << QString(":read-error=150");
  }
  void saveDiscAsImage() {
    QFETCH(QString, fault);
    QString image;
    guitest::TWindowOnMedium w("disc.img" + (fault.isEmpty() ? QString() : ":dvd+r" + fault),
                               [&image](guitest::TWindowOnMedium& m) {
                                 image = MakeImage(m.Scratch.path());
                                 BurnImageOnto(image, m.Medium);
                               });
    QVERIFY(!QTest::currentTestFailed());
    app::TfrmMain& window = *w.Window;
    window.actSaveDiscImage->trigger();
    app::TfrmDiscJob& job = *window.frmSaveDisc;
    QVERIFY(job.isVisible());
    QCOMPARE(job.cbSource->currentText(), window.cbDrives->currentText());
    const QString out = w.Scratch.filePath("out.iso");
    job.edtImage->setText(out);
    job.spnRetries->setValue(0);
    QVERIFY(job.Start());
    QVERIFY(!window.btnBurn->isEnabled());  // the drive is the read's meanwhile
    bool failed = false;
    QVERIFY(WaitForEnd(job, failed));
    const QByteArray expected = ReadAll(image);
    const QString report = job.ReportText();
    if (fault.isEmpty()) {
      QVERIFY2(!failed, qPrintable(report));
      QCOMPARE(ReadAll(out), expected);
      QVERIFY2(report.contains("SHA-256 " + Sha256Of(expected)), qPrintable(report));
      QVERIFY(!QFile::exists(out + ".map"));
    } else {
      QVERIFY(failed);
      QVERIFY2(report.contains("sector 150: /src/big.bin"), qPrintable(report));
      QVERIFY(QFile::exists(out + ".map"));
      const QByteArray read = ReadAll(out);
      QCOMPARE(read.size(), expected.size());
      QCOMPARE(read.mid(150 * 2048, 2048), QByteArray(2048, '\0'));
      QCOMPARE(read.left(150 * 2048), expected.left(150 * 2048));
    }
    QVERIFY(window.btnBurn->isEnabled() || window.files->count() == 0);
    QVERIFY(job.btnStart->isEnabled());
  }

  // Abort stops a read held at a sector: the image is partial, the map kept.
  void abortKeepsTheMap() {
    guitest::TWindowOnMedium w("disc.img:dvd+r:hold-read=100", [](guitest::TWindowOnMedium& m) {
      BurnImageOnto(MakeImage(m.Scratch.path()), m.Medium);
    });
    QVERIFY(!QTest::currentTestFailed());
    app::TfrmDiscJob& job = *w.Window->frmSaveDisc;
    w.Window->ShowSaveDiscImage();
    const QString out = w.Scratch.filePath("held.iso");
    job.edtImage->setText(out);
    QVERIFY(job.Start());
    QVERIFY(job.btnAbort->isEnabled());
    QTimer::singleShot(500, &job, [&job] { job.btnAbort->click(); });
    bool failed = false;
    QVERIFY(WaitForEnd(job, failed));
    QVERIFY(failed);
    QVERIFY2(job.ReportText().startsWith("Reading was aborted"), qPrintable(job.ReportText()));
    QVERIFY(QFile::exists(out + ".map"));
  }

  // Two drives: the copy reads the source, records it onto the target and
  // verifies it; the target reads back equal to the source.
  void copyBetweenTwoDrives() {
    QTemporaryDir scratch;
    const QString image = MakeImage(scratch.path());
    const QString source = scratch.filePath("source.img"), target = scratch.filePath("target.img");
    BurnImageOnto(image, source);
    const auto window = WindowWithTwoDrives(source, target + ":dvd+r", scratch.path());
    window->actCopyDisc->trigger();
    app::TfrmDiscJob& job = *window->frmCopyDisc;
    job.cbSource->setCurrentIndex(guitest::DriveEntryIndex(*window, source));
    job.cbTarget->setCurrentIndex(guitest::DriveEntryIndex(*window, target));
    QVERIFY(job.Start());
    bool failed = false;
    QVERIFY(WaitForEnd(job, failed));
    QVERIFY2(!failed, qPrintable(job.ReportText() + "\n" + window->LogLines().join('\n')));
    const QByteArray expected = ReadAll(image);
    QVERIFY2(job.ReportText().startsWith("Disc copied: "), qPrintable(job.ReportText()));
    QVERIFY(job.ReportText().contains("SHA-256 " + Sha256Of(expected)));
    QCOMPARE(MediumStart(target, expected.size()), expected);
  }

  // One drive: after the read the tray opens and the window asks for a
  // blank disc; the next medium takes the copy.
  void copyOnOneDriveAsksForABlankDisc() {
    QString image, blank;
    guitest::TWindowOnMedium w("a.img:dvd+r", [&](guitest::TWindowOnMedium& m) {
      image = MakeImage(m.Scratch.path());
      BurnImageOnto(image, m.Medium);
      blank = m.Scratch.filePath("b.img");
      m.Medium += "," + blank;  // the drive's next medium, by its full path
    });
    QVERIFY(!QTest::currentTestFailed());
    app::TfrmMain& window = *w.Window;
    window.cbDrives->setCurrentIndex(0);
    window.ShowCopyDisc();
    app::TfrmDiscJob& job = *window.frmCopyDisc;
    QCOMPARE(job.cbTarget->currentIndex(), job.cbSource->currentIndex());
    guitest::ClickInNextMessageBox("Write the Copy");
    QVERIFY(job.Start());
    bool failed = false;
    QVERIFY(WaitForEnd(job, failed));
    QVERIFY2(!failed, qPrintable(job.ReportText() + "\n" + window.LogLines().join('\n')));
    const QByteArray expected = ReadAll(image);
    QCOMPARE(MediumStart(blank, expected.size()), expected);
  }

  // A target that cannot take the copy is refused before anything is
  // read: the source holds every read past its volume descriptors, so a
  // read begun would never end.
  void copyRefusesATargetThatCannotTakeIt() {
    QTemporaryDir scratch;
    const QString source = scratch.filePath("source.img"), target = scratch.filePath("target.img");
    BurnImageOnto(MakeImage(scratch.path()), source);
    const auto window = WindowWithTwoDrives(source + ":dvd+r:hold-read=100", target + ":cdrom", scratch.path());
    window->ShowCopyDisc();
    app::TfrmDiscJob& job = *window->frmCopyDisc;
    job.cbSource->setCurrentIndex(guitest::DriveEntryIndex(*window, source));
    job.cbTarget->setCurrentIndex(guitest::DriveEntryIndex(*window, target));
    QVERIFY(job.Start());
    bool failed = false;
    QVERIFY(WaitForEnd(job, failed));
    QVERIFY(failed);
    QVERIFY2(job.ReportText().startsWith("Nothing copied: ") && job.ReportText().endsWith("; nothing was read."),
             qPrintable(job.ReportText()));
  }

  // Burn ISO with SHA256SUMS beside the image: checked, burnt, read back.
  void burnIsoChecksBeforeAndAfter() {
    QString image;
    guitest::TWindowOnMedium w("disc.img:dvd+r", [&image](guitest::TWindowOnMedium& m) { image = MakeImage(m.Scratch.path()); });
    const QByteArray bytes = ReadAll(image);
    guitest::WriteFile(w.Scratch.filePath("SHA256SUMS"),
                       (Sha256Of("other") + "  other.iso\n" + Sha256Of(bytes) + " *x.iso\n").toLatin1());
    app::TfrmMain& window = *w.Window;
    QString status;
    guitest::AcceptNextFileDialog(image);
    guitest::AnswerNextBurnIsoWindow([&status](app::TfrmBurnIso& burnIso) {
      status = burnIso.lblStatus->text();
      burnIso.btnBurn->click();
    });
    QSignalSpy checked(window.frmBurnIso, &app::TfrmBurnIso::discChecked);
    QTest::mouseClick(window.btnBurnISO, Qt::LeftButton);
    QVERIFY2(status.startsWith("SHA256SUMS found beside the image"), qPrintable(status));
    QVERIFY(guitest::WaitForPreparation(window));
    QVERIFY(checked.wait(120000));
    QCOMPARE(checked.first().at(0).toBool(), true);
    QCOMPARE(window.frmBurnIso->lblStatus->text(), QString("Disc matches SHA-256 of x.iso from SHA256SUMS"));
    QVERIFY(window.LogLines().join('\n').contains("Disc matches SHA-256 of x.iso from SHA256SUMS"));
    QCOMPARE(MediumStart(w.Medium, bytes.size()), bytes);
  }

  // A digest pasted that the image does not have refuses the burn: the
  // window says MISMATCH and the medium is untouched.
  void burnIsoRefusesAWrongDigest() {
    QString image;
    guitest::TWindowOnMedium w("disc.img:dvd+r", [&image](guitest::TWindowOnMedium& m) { image = MakeImage(m.Scratch.path()); });
    app::TfrmMain& window = *w.Window;
    const QByteArray before = ReadAll(w.Medium);
    QString status;
    bool burnOffered = true;
    QSignalSpy started(&window, &app::TfrmMain::writeDone);
    guitest::AcceptNextFileDialog(image);
    guitest::AnswerNextBurnIsoWindow([&status, &burnOffered](app::TfrmBurnIso& burnIso) {
      burnIso.edtChecksum->setText(Sha256Of("not the image"));
      burnIso.btnBurn->click();
      // The digest runs on; once refused, the user cancels.
      auto* poll = new QTimer(&burnIso);
      QObject::connect(poll, &QTimer::timeout, &burnIso, [&burnIso, &status, &burnOffered, poll] {
        if (!burnIso.lblStatus->text().startsWith("MISMATCH")) return;
        poll->stop();
        status = burnIso.lblStatus->text();
        burnOffered = burnIso.btnBurn->isEnabled();
        burnIso.btnCancel->click();
      });
      poll->start(20);
    });
    QTest::mouseClick(window.btnBurnISO, Qt::LeftButton);
    QVERIFY2(status.startsWith("MISMATCH - not burnt: x.iso does not match the SHA-256 of x.iso from the digest given"),
             qPrintable(status));
    QVERIFY(!burnOffered);
    QVERIFY(!window.Preparing());
    QCOMPARE(started.size(), 0);
    QCOMPARE(ReadAll(w.Medium), before);
  }
};

QTEST_MAIN(DiscJobsTest)
#include "disc_jobs_test.moc"
