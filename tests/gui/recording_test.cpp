// Burn, Burn ISO, Abort and Erase against virtual drives, with the log
// lines, the status texts and the medium read back by xorriso.
#include <QDir>
#include <QMessageBox>
#include <QtTest>

#include "GuiSupport.h"
#include "app/Options.h"
#include "WindowOnMedium.h"
#include "support/ImageTools.h"
#include "support/RunTool.h"

namespace {

using guitest::TWindowOnMedium;

QByteArray Pattern(int size, char seed) {
  QByteArray bytes(size, 0);
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 % 251);
  return bytes;
}

}  // namespace

class RecordingTest : public QObject {
  Q_OBJECT

 private slots:

  // The capacity bar shows the medium as it is after every job, a failed
  // one included: a CD-R whose recording failed has used up what was
  // written, and the bar says what is left.
  void capacityBarAfterAFailedBurn() {
    TWindowOnMedium m("disc.img:cdr:write-error=3000");
    m.Window->frmOptions->sCheckEject->setChecked(false);
    m.Write("big.bin", Pattern(12'000'000, 'f'));
    m.Drop({m.Scratch.filePath("big.bin")});
    const QString before = m.Window->pbCapacity->format();
    QVERIFY2(before.contains("702.82 MB free"), qPrintable(before));
    QSignalSpy done(m.Window.get(), &app::TfrmMain::writeDone);
    QTest::mouseClick(m.Window->btnBurn, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*m.Window));
    QVERIFY(done.count() == 1 || done.wait(120000));
    QCOMPARE(done.takeFirst().at(0).toBool(), true);
    // What was written before the fault is spent: the room the drive now
    // gives, less than before, and Eject and Load keep the bar true.
    const uint32_t room = m.Window->kvnd->GetFreeBlocks();
    QVERIFY2(room > 0 && room < 359'846, qPrintable(QString::number(room)));
    const QString after = m.Window->pbCapacity->format();
    QCOMPARE(after, "11.44 MB of " + app::FormatMegabytes(room / 512.0) + " MB free");
    QTest::mouseClick(m.Window->btnEject, Qt::LeftButton);
    QCOMPARE(m.Window->pbCapacity->format(), QString("11.44 MB (no writable disc in the drive)"));
    QTest::mouseClick(m.Window->btnLoad, Qt::LeftButton);
    QCOMPARE(m.Window->pbCapacity->format(), after);
  }

  void burnOntoACdr() {
    TWindowOnMedium m("disc.img:cdr:24x");
    m.Write("Music/a.bin", Pattern(900'000, 'a'));
    m.Write("Music/deep/b.bin", Pattern(12'000'000, 'b'));  // more than cache and drive buffer
    m.Write("c.txt", "c file");
    m.Drop({m.Scratch.filePath("Music"), m.Scratch.filePath("c.txt")});
    QStringList statuses;
    connect(m.Window.get(), &app::TfrmMain::statusShown, this, [&](const QString& text) {
      if (statuses.isEmpty() || statuses.last() != text) statuses << text;
    });
    QSignalSpy done(m.Window.get(), &app::TfrmMain::writeDone);
    QTest::mouseClick(m.Window->btnBurn, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*m.Window));

    QCOMPARE(m.Log().size(), 1);
    QCOMPARE(guitest::WithoutTimePrefix(m.Log()[0]), QString(" >>> WRITING DISC ... "));
    QVERIFY(!m.Window->btnBurn->isEnabled() && !m.Window->cbDrives->isEnabled());
    QVERIFY(!m.Window->btnAbortBurn->isHidden());
    QVERIFY(done.wait(120000));
    QCOMPARE(done.takeFirst().at(0).toBool(), false);
    QCOMPARE(guitest::WithoutTimePrefix(m.Log().last()), QString(" >>> WRITE DONE."));
    QVERIFY2(statuses.indexOf(" WRITING ") >= 0 && statuses.indexOf(" CLOSING TRACK ") > statuses.indexOf(" WRITING "),
             qPrintable(statuses.join("|")));
    QCOMPARE(statuses.last(), QString(" IDLE "));
    QVERIFY(m.Window->btnBurn->isEnabled() && m.Window->btnAbortBurn->isHidden());
    QVERIFY(m.Window->Timer1->isActive());  // the eject a second later
    // The end is said in a window of its own, which does not block.
    QVERIFY(m.Window->endNotice && m.Window->endNotice->isVisible() && !m.Window->endNotice->isModal());
    QVERIFY2(m.Window->endNotice->text().startsWith("Disc written: 12."), qPrintable(m.Window->endNotice->text()));

    const testing_support::XorrisoFiles files = testing_support::ListXorrisoFiles(m.Medium.toStdString());
    QVERIFY2(files.Status == 0 && !testing_support::HasXorrisoProblems(files.Output), files.Output.c_str());
    const std::map<std::string, uint64_t> expected = {
        {"/Music/a.bin", 900'000}, {"/Music/deep/b.bin", 12'000'000}, {"/c.txt", 6}};
    QCOMPARE(files.Sizes, expected);
  }

  void imageOneSectorTooLargeStartsNothing() {
    TWindowOnMedium m("disc.img:cdr");
    const QString big = m.Write("big.bin", QByteArray(2048, 'x'));
    m.Drop({big});
    // Learn what the image adds to one sector of data, then make the data
    // one sector more than the medium holds.
    m.Window->kvnd->ClearFiles();
    m.Window->kvnd->InsertFile("\\", QFile::encodeName(big).toStdString());
    const int64_t overhead = m.Window->kvnd->PrepareImage() - 1;
    const int64_t free = m.Window->kvnd->GetFreeBlocks();
    QVERIFY(free > 0);
    QVERIFY(QFile::resize(big, (free + 1 - overhead) * 2048));

    QTest::mouseClick(m.Window->btnBurn, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*m.Window));
    QCOMPARE(m.Window->kvnd->PrepareImage(), free + 1);
    const QStringList log = m.Log();
    QCOMPARE(log.size(), 2);
    QCOMPARE(guitest::WithoutTimePrefix(log[0]), QString(" >>> Data exceeds the size of the media ... Aborting... "));
    QCOMPARE(log[1], QString(">>> Ready "));
    QVERIFY(m.Window->btnBurn->isEnabled() && m.Window->btnAbortBurn->isHidden());
    QVERIFY(!m.Window->tmrWrite->isActive());
  }

  void abortDuringAPacedRecording() {
    TWindowOnMedium m("disc.img:cdr:1x");
    m.Drop({m.Write("slow.bin", Pattern(8'000'000, 's'))});
    QSignalSpy done(m.Window.get(), &app::TfrmMain::writeDone);
    QTest::mouseClick(m.Window->btnBurn, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*m.Window));
    QCOMPARE(guitest::WithoutTimePrefix(m.Log().value(0)), QString(" >>> WRITING DISC ... "));
    guitest::ClickInNextMessageBox("Abort Recording");
    QTest::mouseClick(m.Window->btnAbortBurn, Qt::LeftButton);
    QVERIFY(done.wait(120000));
    QCOMPARE(done.takeFirst().at(0).toBool(), true);
    // The error, then what the disc holds now.
    const QStringList log = m.Log();
    QVERIFY2(log.size() >= 2, qPrintable(log.join('\n')));
    QCOMPARE(guitest::WithoutTimePrefix(log[log.size() - 2]), QString(" >>> WRITE DONE WITH ERROR (Aborted by user)."));
    QCOMPARE(m.Window->endNotice->text(), QString("The recording was aborted."));
    QVERIFY(m.Window->endNotice->informativeText().startsWith("The disc "));
    // Unchanged when the abort came before the first write, else no readable volume.
    QVERIFY2(log.last().startsWith(">>> The disc "), qPrintable(log.join(QChar(10))));
    QVERIFY(m.Window->btnBurn->isEnabled() && m.Window->btnAbortBurn->isHidden());
  }

  // Abort while the compilation is being prepared: nothing is written.
  void abortBeforeTheRecordingBeganWritesNothing() {
    TWindowOnMedium m("disc.img:cdr");
    m.Drop({m.Write("a.bin", Pattern(100'000, 'a'))});
    QTest::mouseClick(m.Window->btnBurn, Qt::LeftButton);
    QVERIFY(m.Window->Preparing() && !m.Window->btnAbortBurn->isHidden());
    QTest::mouseClick(m.Window->btnAbortBurn, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*m.Window));
    QCOMPARE(guitest::WithoutTimePrefix(m.Log().value(0)),
             QString(" >>> BURN CANCELLED: Aborted by user. Nothing was written."));
    QVERIFY(m.Window->btnBurn->isEnabled() && m.Window->btnAbortBurn->isHidden());
    QCOMPARE(QFileInfo(m.Medium).size(), qint64{0});
  }

  // A DVD-RW holding data is formatted anew by a recording: the window asks
  // first, and Cancel, the default, leaves the disc as it was.
  void aDvdRwHoldingDataIsOverwrittenOnlyWhenTheUserSaysSo() {
    TWindowOnMedium m("disc.img:dvd-rw");
    m.Window->frmOptions->sCheckEject->setChecked(false);  // the disc stays in for the second burn
    m.Drop({m.Write("first.txt", "first")});
    QSignalSpy done(m.Window.get(), &app::TfrmMain::writeDone);
    QTest::mouseClick(m.Window->btnBurn, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*m.Window));
    QVERIFY(done.wait(120000));
    QFile medium(m.Medium);
    QVERIFY(medium.open(QIODevice::ReadOnly));
    const QByteArray before = medium.readAll();
    medium.close();

    m.Window->files->clear();
    m.Drop({m.Write("second.txt", "second")});
    QString asked;
    bool cancelIsDefault = false;
    guitest::AnswerNextDialog([&](QWidget* dialog) {
      auto* box = qobject_cast<QMessageBox*>(dialog);
      if (!box) return;
      asked = box->text();
      cancelIsDefault = box->defaultButton() == box->button(QMessageBox::Cancel);
      box->button(QMessageBox::Cancel)->click();
    });
    QTest::mouseClick(m.Window->btnBurn, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*m.Window));
    QVERIFY2(asked.contains("which burning overwrites"), qPrintable(asked));
    QVERIFY(cancelIsDefault);
    QVERIFY2(m.Log().last().contains("CANNOT BURN: the DVD-RW holds data"), qPrintable(m.Log().join('\n')));
    QVERIFY(medium.open(QIODevice::ReadOnly));
    QVERIFY(medium.readAll() == before);
  }

  void burnAnImageFileOntoACdr() {
    TWindowOnMedium m("disc.img:cdr");
    const QString source = m.Write("src/file.bin", Pattern(300'000, 'i'));
    const QString image = m.Scratch.filePath("in.iso");
    const testing_support::ToolResult made =
        testing_support::RunCli({"image", "-o", image.toStdString(), QFileInfo(source).path().toStdString()});
    QVERIFY2(made.Status == 0, made.Output.c_str());

    QSignalSpy done(m.Window.get(), &app::TfrmMain::writeDone);
    guitest::AcceptNextFileDialog(image);
    guitest::BurnInNextBurnIsoWindow();
    QTest::mouseClick(m.Window->btnBurnISO, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*m.Window));
    QCOMPARE(guitest::WithoutTimePrefix(m.Log().value(0)), QString(" >>> WRITING ISO IMAGE TO DISC ... "));
    QVERIFY(done.wait(120000));
    QCOMPARE(done.takeFirst().at(0).toBool(), false);
    QCOMPARE(guitest::WithoutTimePrefix(m.Log().last()), QString(" >>> WRITE DONE."));
    const testing_support::XorrisoFiles files = testing_support::ListXorrisoFiles(m.Medium.toStdString());
    QVERIFY2(files.Status == 0, files.Output.c_str());
    QCOMPARE(files.Sizes, (std::map<std::string, uint64_t>{{"/src/file.bin", 300'000}}));
  }

  void eraseRefusals_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty tray") << "none"
                                << QStringList({">>> DRIVE NOT READY.",
                                                ">>> DRIVE SAYS 02/3A/01: medium not present, tray closed. There is "
                                                "no disc in the drive. Try: insert a disc."});
    QTest::newRow("CD-R") << "cdr" << QStringList({">>> DISC IS NOT ERASABLE."});
  }

  void eraseRefusals() {
    QFETCH(QString, profile);
    QFETCH(QStringList, lines);
    TWindowOnMedium m("disc.img:" + profile);
    QTest::mouseClick(m.Window->btnQuickErase, Qt::LeftButton);
    QCOMPARE(m.Log(), lines);
    QVERIFY(m.Window->btnQuickErase->isEnabled() && !m.Window->tmrErase->isActive());
  }

  void eraseACdrwWithTheAnimatedBar() {
    TWindowOnMedium m("disc.img:cdrw:4x");
    QSignalSpy done(m.Window.get(), &app::TfrmMain::eraseDone);
    QSignalSpy ticks(m.Window.get(), &app::TfrmMain::statusShown);
    guitest::ClickInNextMessageBox("Quick Erase");
    QTest::mouseClick(m.Window->btnQuickErase, Qt::LeftButton);
    QCOMPARE(m.Log(), QStringList({">>> ERASING DISC ..."}));
    QVERIFY(!m.Window->btnQuickErase->isEnabled() && m.Window->tmrErase->isActive());
    QVERIFY(ticks.wait(10000));
    QCOMPARE(m.Window->pb->value(), 2);  // the first step sweeps up by 2
    QVERIFY(done.count() == 1 || done.wait(120000));
    QCOMPARE(done.takeFirst().at(0).toBool(), false);
    QCOMPARE(m.Log().last(), QString(">>> ERASE DONE."));
    QCOMPARE(m.Window->lblStatus->text(), QString("IDLE"));
    QCOMPARE(m.Window->pb->value(), 0);
    QVERIFY(m.Window->btnQuickErase->isEnabled() && !m.Window->tmrErase->isActive());
  }
};

QTEST_MAIN(RecordingTest)
#include "recording_test.moc"
