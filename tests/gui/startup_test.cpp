// The main window as it starts: drive list, speed list, buttons, status,
// the word about drives that cannot be opened; and the status bar's formats.
#include <QDir>
#include <QtTest>

#include <cerrno>

#include "GuiSupport.h"
#include "app/DriveAccess.h"

// Checks the main window as built over virtual drives whose media are files in a temporary
// directory, and the functions that format progress, state and log prefix texts. The class has no
// fields, and a test that needs a window builds its own, so the tests can run in any order. QtTest
// runs the private slots; a slot ending in _data fills the table of rows for the slot of the same
// name, which then runs once per row and reads its columns by name with QFETCH.
class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void startsWithVirtualDriveAndImageEntry() {
    QTemporaryDir scratch;
    const QString medium = scratch.filePath("disc.img");
    auto window = guitest::MainWindowWithDrive(medium, "cdr", scratch.path());

    // The row in the drive list also serves as the device number for GetDeviceName below, so the
    // two orders must agree.
    const int drive = guitest::DriveEntryIndex(*window, medium);
    QVERIFY2(drive >= 0, "the virtual drive is listed by its medium path");
    // The description without its address "0:1:0," and its trailing blank.
    const QString description = QString::fromStdString(window->kvnd->GetDeviceName(static_cast<uint8_t>(drive)));
    QVERIFY(description.startsWith("0:1:0," + medium + ": ") && description.endsWith(' '));
    QCOMPARE(window->cbDrives->itemText(drive), description.mid(6).chopped(1));
    QCOMPARE(window->cbDrives->itemText(window->cbDrives->count() - 1),
             QString("ISOFile: Don't Burn, Save as ISO Image ..."));
    QCOMPARE(window->cbDrives->currentIndex(), 0);
    QCOMPARE(window->cbSpeed->count(), 1);
    QCOMPARE(window->cbSpeed->currentText(), QString("Max"));
    // Burn waits for something to burn (an empty volume would spend a session).
    QVERIFY(!window->btnBurn->isEnabled() && !window->actBurn->isEnabled());
    // The list widget is changed directly, without a drop, so the buttons have to follow the
    // list's own contents.
    window->files->addItem(scratch.path());
    QVERIFY2(window->btnBurn->isEnabled() && window->actBurn->isEnabled(), "a recorder is selected");
    // takeItem hands the item to the caller, so the test deletes it.
    delete window->files->takeItem(0);
    QVERIFY(!window->btnBurn->isEnabled());
    QVERIFY(window->btnBurnISO->isEnabled());
    // isHidden, not isVisible: the window is not shown here, so isVisible would be false for every
    // button.
    QVERIFY(window->btnAbortBurn->isHidden());
    QVERIFY(window->bGSR->isHidden() && !window->bGSR->isEnabled());
    QCOMPARE(window->lblStatus->text(), QString("IDLE : "));
    QCOMPARE(window->windowTitle(), QString("Ombrel CD/DVD Burner "));
    QVERIFY(!window->tmrWrite->isActive() && !window->tmrErase->isActive() && !window->Timer1->isActive());
    QCOMPARE(window->tmrWrite->interval(), 50);
    QVERIFY(window->LogLines().isEmpty());
  }

  void withoutDrivesOnlyTheImageEntry() {
    QTemporaryDir scratch;
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    // With an entry in the list, the state of Burn below depends on the selected drive entry
    // alone.
    window->files->addItem(scratch.path());
    QCOMPARE(window->cbDrives->count(), 1);
    QCOMPARE(window->cbDrives->currentText(), QString(app::kImageFileEntry));
    QVERIFY2(window->btnBurn->isEnabled(), "Burn saves an image file");
    QVERIFY(!window->btnBurnISO->isEnabled());
  }

  void choosingDriveOrImageEntrySetsTheButtons() {
    QTemporaryDir scratch;
    const QString rom = scratch.filePath("rom.img");
    guitest::WriteFile(rom, QByteArray(2048 * 20, 'r'));
    auto window = guitest::MainWindowWithDrive(rom, "cdrom", scratch.path());
    const int drive = guitest::DriveEntryIndex(*window, rom);
    QVERIFY(drive >= 0);
    window->files->addItem(scratch.path());
    // Going to the last row first makes the later choice of the drive a real change; Qt signals
    // nothing when the index stays the same.
    window->cbDrives->setCurrentIndex(window->cbDrives->count() - 1);
    QVERIFY(window->btnBurn->isEnabled());
    QVERIFY(!window->btnBurnISO->isEnabled());
    window->cbDrives->setCurrentIndex(drive);
    QVERIFY(window->btnBurnISO->isEnabled());
    // The virtual drive is a recorder whatever its medium.
    QCOMPARE(window->btnBurn->isEnabled(), window->kvnd->IsWriter());
  }

  void saysWhichDriveCannotBeOpened() {
    QTemporaryDir scratch;
    // A node that exists and does not open for reading and writing.
    QVERIFY(QDir(scratch.path()).mkdir("sr0"));
    // sr0 is a directory, and opening one for writing fails even for root, where permission bits
    // would not stop it.
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    const QStringList log = window->LogLines();
    QCOMPARE(log.size(), 1);
    QVERIFY2(log[0].contains(scratch.filePath("sr0")), qPrintable(log[0]));

    const std::string refused = app::InaccessibleDriveMessage({"/dev/sr0", EACCES});
    QVERIFY2(refused.find("/dev/sr0") != std::string::npos, refused.c_str());
    QVERIFY2(refused.find("'cdrom'") != std::string::npos, refused.c_str());
    // The hint belongs to the permission error alone; searching without the quotes rules out any
    // mention of it for a busy drive.
    QVERIFY(app::InaccessibleDriveMessage({"/dev/sr1", EBUSY}).find("cdrom") == std::string::npos);
  }

  void progressTexts_data() {
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing written") << qint64(0) << qint64(358400) << 0.0 << "0.00/700.00 MB";
    // Positions count blocks of 2048 bytes, 512 to the MB: 6400 / 512 = 12.50, 358400 / 512 =
    // 700.00, and 6400 / 358400 = 1.79%.
    QTest::newRow("12.5 of 700 MB") << qint64(6400) << qint64(358400) << 1764.0
                                    << "12.50/700.00 MB (1.79%) @ 1764.00 KB/s";
    // Both sizes end in an exact half, 1953.125 and 4482.625, and must round up; sizes get a
    // thousands separator, the speed does not.
    QTest::newRow("thousands") << qint64(1000000) << qint64(2295104) << 11080.5
                               << "1,953.13/4,482.63 MB (43.57%) @ 11080.50 KB/s";
  }

  void progressTexts() {
    QFETCH(qint64, position);
    QFETCH(qint64, total);
    QFETCH(double, speed);
    QFETCH(QString, text);
    QCOMPARE(app::ProgressSizeText(position, total, speed, true), text);
  }

  // The multiple of 1x, MB/s and the time left; nothing before the drive's
  // rate is measured (it reads 65535 until then).
  void speedAndTimeLeft_data() {
    QTest::addColumn<qint64>("position");
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("text");
    // 352000 blocks are left, 704000 KB; at 1764.6 KB/s that takes 398.96 s, rounded to 399 s or
    // 6:39. Cutting off the fraction would give 6:38.
    QTest::newRow("CD at 10x") << qint64(6400) << 1764.6 << "10.0x, 1.7 MB/s, 6:39 left";
    // 716798 KB at 150 KB/s take 4778.7 s, so 1:19:39; hours appear only when needed.
    QTest::newRow("over an hour") << qint64(1) << 150.0 << "0.9x, 0.1 MB/s, 1:19:39 left";
    QTest::newRow("not measured") << qint64(6400) << 65535.0 << "";
    QTest::newRow("nothing written") << qint64(0) << 1764.6 << "";
  }

  void speedAndTimeLeft() {
    QFETCH(qint64, position);
    QFETCH(double, speed);
    QFETCH(QString, text);
    QCOMPARE(app::SpeedAndTimeLeftText(position, 358400, speed, 176.46), text);
    // The last argument is false for the unmeasured row, which must keep the placeholder rate out
    // of the size text too.
    QVERIFY(app::ProgressSizeText(position, 358400, speed, speed < 65535).indexOf("65535") < 0);
  }

  void stateTextsAndTimePrefix() {
    QCOMPARE(app::StateText(1), QString(" WRITING "));
    QCOMPARE(app::StateText(4), QString(" CLOSING TRACK "));
    QCOMPARE(app::StateText(11), QString(" GEN. SM. REF "));
    QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d$").match(app::LogTimePrefix()).hasMatch());
  }

  void logPopupClearsTheLogOnly() {
    QTemporaryDir scratch;
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    guitest::WriteFile(scratch.filePath("a.txt"), "abc");
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(scratch.filePath("a.txt"))});
    window->filesDragDrop(nullptr, &dropped);
    window->AddLog(">>> Ready ");
    window->show();
    window->Memo1->setFocus();
    // Keyboard focus and window shortcuts need an active window, so F8 must wait for it.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window->Memo1, Qt::Key_F8);
    QVERIFY(window->Memo1->toPlainText().isEmpty());
    // The dropped file stays in the compilation, although the action is captioned "Clear All".
    QCOMPARE(window->files->count(), 1);
    QCOMPARE(window->actClearLog->text(), QString("Clear All"));
  }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
