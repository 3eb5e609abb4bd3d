// Burn with the image-file entry: the save dialog, the image the engine
// writes (read back by xorriso), long names cut to 60 characters, and the
// paths that start nothing.
#include <QDir>
#include <QtTest>

#include "GuiSupport.h"
#include "support/ImageTools.h"
#include "app/Options.h"

namespace {

QString LongName(int length, const QString& extension) {
  QString name;
  for (int i = 0; name.size() < length; ++i) name += QChar('a' + i % 26);
  return name + extension;
}

}  // namespace

class ImageTest : public QObject {
  Q_OBJECT

 private slots:
  void burnWithImageEntrySavesAnImageXorrisoReads() {
    QTemporaryDir scratch;
    const QDir dir(scratch.path());
    dir.mkpath("Docs/sub");
    guitest::WriteFile(dir.filePath("Docs/readme.txt"), "read me\n");
    guitest::WriteFile(dir.filePath("Docs/sub/data.bin"), QByteArray(70000, 'd'));
    const QString longName = LongName(70, ".txt");
    guitest::WriteFile(dir.filePath(longName), "long");
    guitest::WriteFile(dir.filePath("root.txt"), "root file");
    const QString image = dir.filePath("out.iso");

    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(dir.filePath("Docs")), QUrl::fromLocalFile(dir.filePath("root.txt")),
                     QUrl::fromLocalFile(dir.filePath(longName))});
    window->filesDragDrop(nullptr, &dropped);
    window->cbDrives->setCurrentIndex(window->cbDrives->count() - 1);
    // The long name is cut on purpose here; the check before Burn that
    // would ask about it has its own test.
    window->frmOptions->chkCheckNames->setChecked(false);

    QSignalSpy done(window.get(), &app::TfrmMain::writeDone);
    guitest::AcceptNextFileDialog(image);
    QTest::mouseClick(window->btnBurn, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*window));

    // Started: controls off, Abort shown, the start line logged.
    const QStringList started = window->LogLines();
    QCOMPARE(started.size(), 1);
    QCOMPARE(guitest::WithoutTimePrefix(started[0]), QString(" >>> BUILDING ISO FILE ..."));
    QVERIFY(done.count() == 1 || (!window->btnBurn->isEnabled() && !window->btnAbortBurn->isHidden()));
    QVERIFY(done.count() == 1 || done.wait(60000));
    QCOMPARE(done.takeFirst().at(0).toBool(), false);

    const QStringList log = window->LogLines();
    QCOMPARE(log.size(), 2);
    QCOMPARE(guitest::WithoutTimePrefix(log[1]), QString(" >>> WRITE DONE."));
    QVERIFY(window->btnBurn->isEnabled() && window->cbDrives->isEnabled());
    QVERIFY(window->btnAbortBurn->isHidden());
    QVERIFY(!window->tmrWrite->isActive());
    QCOMPARE(window->lblStatus->text(), QString(" IDLE "));

    const testing_support::XorrisoFiles files = testing_support::ListXorrisoFiles(image.toStdString());
    QVERIFY2(files.Status == 0, files.Output.c_str());
    QVERIFY2(!testing_support::HasXorrisoProblems(files.Output), files.Output.c_str());
    const std::map<std::string, uint64_t> expected = {
        {"/Docs/readme.txt", 8},
        {"/Docs/sub/data.bin", 70000},
        {"/root.txt", 9},
        {"/" + LongName(70, ".txt").toStdString(), 4},  // Rock Ridge holds it whole
    };
    QCOMPARE(files.Sizes, expected);
  }

  void longNamesKeptWhenRenamingIsOff() {
    const std::u16string name = LongName(70, ".txt").toStdU16String();
    QCOMPARE(QString::fromStdU16String(app::ShortenedLongName(name, u"/x/" + name)), LongName(60, ".txt"));
    QCOMPARE(QString::fromStdU16String(app::ShortenedLongName(name, u"/x.d/noext")), LongName(60, ""));

    QTemporaryDir scratch;
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    engine::WIN32_FIND_DATAW fd;
    std::copy(name.begin(), name.end(), fd.cFileName);
    bool skip = false;
    window->frmOptions->sCheckRename->setChecked(false);
    window->kvndAddFile(nullptr, (u"/x/" + name).c_str(), fd, skip);
    QCOMPARE(std::u16string(fd.cFileName), name);
    window->frmOptions->sCheckRename->setChecked(true);
    // Rock Ridge (on by default) holds the name: it stays whole; a name
    // longer than the compilation holds is cut to fit, extension kept.
    window->kvndAddFile(nullptr, (u"/x/" + name).c_str(), fd, skip);
    QCOMPARE(std::u16string(fd.cFileName), name);
    const std::u16string huge = LongName(240, ".txt").toStdU16String();  // within MAX_PATH
    std::copy(huge.begin(), huge.end(), fd.cFileName);
    fd.cFileName[huge.size()] = 0;
    window->kvndAddFile(nullptr, (u"/x/" + huge).c_str(), fd, skip);
    QCOMPARE(QString::fromStdU16String(fd.cFileName), LongName(engine::kMaxLongNameLength - 4, ".txt"));
    // Without Rock Ridge and UDF every view is short: cut to 60.
    std::copy(name.begin(), name.end(), fd.cFileName);
    fd.cFileName[name.size()] = 0;
    window->frmOptions->chkRockRidge->setChecked(false);
    window->kvndAddFile(nullptr, (u"/x/" + name).c_str(), fd, skip);
    QCOMPARE(QString::fromStdU16String(fd.cFileName), LongName(60, ".txt"));
    QVERIFY(!skip);
  }

  void cancelledDialogsStartNothing() {
    QTemporaryDir scratch;
    guitest::WriteFile(scratch.filePath("a.txt"), "a");
    const QString medium = scratch.filePath("disc.img");
    auto window = guitest::MainWindowWithDrive(medium, "cdr", scratch.path());
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(scratch.filePath("a.txt"))});
    window->filesDragDrop(nullptr, &dropped);

    window->cbDrives->setCurrentIndex(window->cbDrives->count() - 1);
    guitest::RejectNextDialog();
    QTest::mouseClick(window->btnBurn, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*window));

    window->cbDrives->setCurrentIndex(guitest::DriveEntryIndex(*window, medium));
    guitest::RejectNextDialog();
    QTest::mouseClick(window->btnBurnISO, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*window));

    QVERIFY(window->LogLines().isEmpty());
    QVERIFY(!window->tmrWrite->isActive());
    QVERIFY(window->btnBurn->isEnabled());
    QVERIFY(!QFile::exists(scratch.filePath("a.iso")));
  }

  void burnIsoAsksForADrive() {
    QTemporaryDir scratch;
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    window->cbDrives->setCurrentIndex(window->cbDrives->count() - 1);
    QString shown;
    guitest::AnswerNextDialog([&shown](QWidget* dialog) {
      auto* box = qobject_cast<QMessageBox*>(dialog);
      if (box) shown = box->text();
      static_cast<QDialog*>(dialog)->accept();
    });
    // The button is disabled for the image-file entry; the handler still
    // refuses should it be reached.
    window->btnBurnISOClick();
    QCOMPARE(shown, QString("Please select another drive"));
    QVERIFY(window->LogLines().isEmpty());
  }

  void abortEndsTheSaveWithTheEnginesText() {
    QTemporaryDir scratch;
    guitest::MakeSparseFile(scratch.filePath("big.bin"), 400'000'000);
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(scratch.filePath("big.bin"))});
    window->filesDragDrop(nullptr, &dropped);
    window->cbDrives->setCurrentIndex(window->cbDrives->count() - 1);
    QSignalSpy done(window.get(), &app::TfrmMain::writeDone);
    guitest::AcceptNextFileDialog(scratch.filePath("big.iso"));
    QTest::mouseClick(window->btnBurn, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*window));
    QVERIFY(!window->btnAbortBurn->isHidden());
    window->btnAbortBurn->click();
    QVERIFY(done.wait(60000));
    QCOMPARE(done.takeFirst().at(0).toBool(), true);
    QCOMPARE(guitest::WithoutTimePrefix(window->LogLines().last()),
             QString(" >>> WRITE DONE WITH ERROR (Aborted by user)."));
    QVERIFY(window->btnAbortBurn->isHidden());
  }

  void windowDestroyedDuringASave() {
    QTemporaryDir scratch;
    guitest::MakeSparseFile(scratch.filePath("big.bin"), 300'000'000);
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(scratch.filePath("big.bin"))});
    window->filesDragDrop(nullptr, &dropped);
    window->cbDrives->setCurrentIndex(window->cbDrives->count() - 1);
    guitest::AcceptNextFileDialog(scratch.filePath("big.iso"));
    QTest::mouseClick(window->btnBurn, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*window));
    QVERIFY(!window->btnAbortBurn->isHidden());
    // Closing the program while it writes stops the writing first.
    window.reset();
  }

  void imageThatCannotBeCreatedIsReported() {
    QTemporaryDir scratch;
    guitest::WriteFile(scratch.filePath("a.txt"), "a");
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(scratch.filePath("a.txt"))});
    window->filesDragDrop(nullptr, &dropped);
    window->cbDrives->setCurrentIndex(window->cbDrives->count() - 1);
    const QString image = scratch.filePath("no-such-folder/out.iso");
    // The dialog closes with the name as typed, whether its folder exists
    // or not: the engine is what is tested here.
    guitest::AcceptNextFileDialog(image);
    QTest::mouseClick(window->btnBurn, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*window));
    const QStringList log = window->LogLines();
    QCOMPARE(log.size(), 1);
    QVERIFY2(log[0].startsWith(">>> BUILDING ISO FAILED. Error: ") && log[0].contains("no-such-folder/out.iso"),
             qPrintable(log[0]));
    QVERIFY(window->btnBurn->isEnabled());
  }
};

QTEST_MAIN(ImageTest)
#include "image_test.moc"
