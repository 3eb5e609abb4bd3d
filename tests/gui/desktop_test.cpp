// The desktop application as a citizen of the desktop session: sleep held
// off through logind (a stand-in on a private bus) while a disc is written
// or erased and released at every end; a warning in the log, once, where
// no logind answers; the drive's sense code in plain words in the log; a
// notification when an operation ends while the window is not active; an
// image file the program is opened with ready for Burn ISO, also when a
// second start hands it over.
#include <QLocalServer>
#include <QProcess>
#include <QtTest>

#include "GuiSupport.h"
#include "app/SingleInstance.h"
#include "support/ImageTools.h"
#include "support/PrivateBus.h"
#include "support/RunTool.h"
#include "support/ScopedEnv.h"

namespace {

using namespace std::chrono_literals;
using testing_support::BusStandIn;
using testing_support::InhibitArguments;
using testing_support::PrivateBus;
using testing_support::ScopedEnv;

constexpr auto kLimit = 60s;

// A window with one virtual drive, the system and session buses pointed
// at a private bus.
struct TWindowOnBus {
  QTemporaryDir Scratch;
  PrivateBus Bus;
  QString Medium;
  std::unique_ptr<ScopedEnv> SystemBus;
  std::unique_ptr<ScopedEnv> SessionBus;
  std::unique_ptr<app::TfrmMain> Window;

  TWindowOnBus(const QString& spec, const std::string& systemBus = std::string()) {
    SystemBus = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", systemBus.empty() ? Bus.Address() : systemBus);
    SessionBus = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", Bus.Address());
    Medium = Scratch.filePath(spec.section(':', 0, 0));
    Window = guitest::MainWindowWithDrive(Medium, spec.section(':', 1), Scratch.path());
    Window->kvnd->SetReadyPolling(5, 600'000);
    Window->cbDrives->setCurrentIndex(guitest::DriveEntryIndex(*Window, Medium));
  }

  void DropFile(const QString& name, int size) {
    guitest::WriteFile(Scratch.filePath(name), QByteArray(size, 'x'));
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(Scratch.filePath(name))});
    Window->filesDragDrop(nullptr, &dropped);
  }

  // Burns what was dropped; the failure flag of the end.
  bool Burn(bool abort = false) {
    QSignalSpy done(Window.get(), &app::TfrmMain::writeDone);
    QTest::mouseClick(Window->btnBurn, Qt::LeftButton);
    if (!guitest::WaitForPreparation(*Window)) return false;
    if (abort) {
      guitest::ClickInNextMessageBox("Abort Recording");
      QTest::mouseClick(Window->btnAbortBurn, Qt::LeftButton);
    }
    if (!done.wait(120000)) qFatal("the recording did not end");
    return done.takeFirst().at(0).toBool();
  }
};

// Waits for line among the stand-in's calls.
QString Call(const BusStandIn& standIn, const std::string& prefix) {
  return QString::fromStdString(standIn.Calls().WaitForLine(prefix, kLimit));
}

}  // namespace

class DesktopTest : public QObject {
  Q_OBJECT

 private slots:
  void sleepIsHeldOffWhileWritingAndReleasedAtEveryEnd() {
    TWindowOnBus m("disc.img:dvd+rw:2x");
    BusStandIn logind(m.Bus, "logind");
    QVERIFY(logind.Ready());
    m.DropFile("a.bin", 6'000'000);

    QCOMPARE(m.Burn(), false);  // ends
    QCOMPARE(Call(logind, "inhibit 1 "), QString::fromStdString("inhibit 1 " + InhibitArguments("Recording a disc")));
    QCOMPARE(Call(logind, "release 1"), QString("release 1"));

    QCOMPARE(m.Burn(true), true);  // aborted
    QCOMPARE(Call(logind, "release 2"), QString("release 2"));

    QSignalSpy erased(m.Window.get(), &app::TfrmMain::eraseDone);
    guitest::ClickInNextMessageBox("Quick Erase");
    QTest::mouseClick(m.Window->btnQuickErase, Qt::LeftButton);
    QCOMPARE(Call(logind, "inhibit 3 "), QString::fromStdString("inhibit 3 " + InhibitArguments("Erasing a disc")));
    QVERIFY(erased.count() == 1 || erased.wait(120000));
    QCOMPARE(Call(logind, "release 3"), QString("release 3"));
    QVERIFY2(!m.Window->LogLines().join("\n").contains("SLEEP"), qPrintable(m.Window->LogLines().join("\n")));
  }

  void aMediumErrorReleasesTheInhibitorAndIsExplainedInTheLog() {
    TWindowOnBus m("disc.img:dvd+r:write-error=100");
    BusStandIn logind(m.Bus, "logind");
    QVERIFY(logind.Ready());
    m.DropFile("a.bin", 2'000'000);
    QCOMPARE(m.Burn(), true);
    QCOMPARE(Call(logind, "release 1"), QString("release 1"));
    const QStringList log = m.Window->LogLines();
    QVERIFY2(log.size() >= 3, qPrintable(log.join("\n")));
    QCOMPARE(guitest::WithoutTimePrefix(log[log.size() - 3]), QString(" >>> WRITE DONE WITH ERROR (Hardware Error 3072)."));
    // The sense key of the failed write is named, then what the disc holds:
    // its only session was left unfinished.
    QVERIFY2(log.last().startsWith(">>> The disc holds no readable volume"), qPrintable(log.join("\n")));
    QVERIFY2(log[log.size() - 2].startsWith(">>> DRIVE SAYS ") &&
                 log[log.size() - 2].endsWith("0C/00: write error. The drive could not write the disc at one place. Try: "
                                     "choose a slower speed or use another brand of media."),
             qPrintable(log.join("\n")));
  }

  void withoutLogindTheLogSaysSoOnceAndTheRecordingsSucceed() {
    TWindowOnBus m("disc.img:dvd+rw", testing_support::kNoBusAddress);
    m.DropFile("a.bin", 100'000);
    QCOMPARE(m.Burn(), false);
    QCOMPARE(m.Burn(), false);
    const QStringList log = m.Window->LogLines();
    QCOMPARE(log.filter(">>> SLEEP COULD NOT BE HELD OFF: no system bus").size(), 1);
    QCOMPARE(log.filter("WRITE DONE.").size(), 2);
  }

  void theEndIsNotifiedOnlyWhileTheWindowIsNotActive() {
    TWindowOnBus m("disc.img:dvd+rw");
    BusStandIn logind(m.Bus, "logind");
    BusStandIn notifications(m.Bus, "notifications");
    QVERIFY(logind.Ready() && notifications.Ready());
    m.DropFile("a.bin", 100'000);

    m.Window->show();
    m.Window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m.Window.get()));
    QCOMPARE(m.Burn(), false);
    QCOMPARE(Call(logind, "release 1"), QString("release 1"));

    // Another window takes the focus: the user looks elsewhere.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    QVERIFY(!m.Window->isActiveWindow());
    QCOMPARE(m.Burn(), false);
    const QString drive = m.Window->cbDrives->currentText();
    QCOMPARE(Call(notifications, "notify"),
             QString("notify Ombrel|Recording finished|The disc in " + drive + " is written."));
    // None while the window was active.
    QCOMPARE(notifications.Calls().LinesStartingWith("notify").size(), size_t{1});
  }

  void anImageGivenAtStartIsReadyForBurnIso() {
    QTemporaryDir scratch;
    QVERIFY(QDir(scratch.path()).mkpath("src"));
    guitest::WriteFile(scratch.filePath("src/file.bin"), QByteArray(300'000, 'i'));
    const QString image = scratch.filePath("in.iso");
    const testing_support::ToolResult made =
        testing_support::RunCli({"image", "-o", image.toStdString(), scratch.filePath("src").toStdString()});
    QVERIFY2(made.Status == 0, made.Output.c_str());

    app::TStartOptions options;
    const QString medium = scratch.filePath("disc.img");
    options.VirtualDrives.push_back((medium + ":cdr").toStdString());
    options.SystemDrives = false;
    options.DeviceFolder = scratch.path().toStdString();
    options.IsoImage = image.toStdString();
    app::TfrmMain window(options);
    QCOMPARE(window.LogLines(), QStringList({">>> ISO IMAGE SELECTED FOR BURN ISO: " + image}));

    // Burn ISO offers the image; the user only confirms.
    QStringList offered;
    guitest::AnswerNextDialog([&](QWidget* dialog) {
      offered = qobject_cast<QFileDialog*>(dialog)->selectedFiles();
      static_cast<QDialog*>(dialog)->QDialog::accept();
    });
    guitest::BurnInNextBurnIsoWindow();
    QSignalSpy done(&window, &app::TfrmMain::writeDone);
    window.cbDrives->setCurrentIndex(guitest::DriveEntryIndex(window, medium));
    QTest::mouseClick(window.btnBurnISO, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(window));
    QCOMPARE(offered, QStringList({image}));
    QVERIFY(done.wait(120000));
    QCOMPARE(done.takeFirst().at(0).toBool(), false);
    const testing_support::XorrisoFiles files = testing_support::ListXorrisoFiles(medium.toStdString());
    QCOMPARE(files.Sizes, (std::map<std::string, uint64_t>{{"/src/file.bin", 300'000}}));

    // A path that is no file leaves the choice as it was.
    window.PreselectIsoImage(scratch.filePath("gone.iso"));
    QCOMPARE(window.LogLines().last(), ">>> ISO IMAGE NOT FOUND: " + scratch.filePath("gone.iso"));
    QCOMPARE(window.od->selectedFiles(), QStringList({image}));
  }

  void aSecondStartHandsItsImageToTheRunningWindow() {
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    app::TSingleInstance first(runtime.path());
    QVERIFY(first.Acquire());
    QVERIFY(first.Listen());
    QTemporaryDir scratch;
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    connect(&first, &app::TSingleInstance::fileHandedOver, window.get(), &app::TfrmMain::PreselectIsoImage);
    guitest::WriteFile(scratch.filePath("other.iso"), QByteArray(2048, 0));

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(environment);
    second.setWorkingDirectory(scratch.path());
    second.start(OMBREL_APP_PATH, {"other.iso"});  // relative to where it was started
    QVERIFY(guitest::WaitForLogLine(*window, ">>> ISO IMAGE SELECTED FOR BURN ISO: " + scratch.filePath("other.iso")));
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardError(), QByteArray());
    QCOMPARE(window->od->selectedFiles(), QStringList({scratch.filePath("other.iso")}));

    // Without a file, a second start brings the window to the front.
    connect(&first, &app::TSingleInstance::raiseRequested, window.get(), &app::TfrmMain::BringToFront);
    QSignalSpy raised(window.get(), &app::TfrmMain::broughtToFront);
    QProcess bare;
    bare.setProcessEnvironment(environment);
    bare.start(OMBREL_APP_PATH, QStringList());
    QVERIFY(raised.count() == 1 || raised.wait(20000));
    QVERIFY(bare.waitForFinished(20000));
    QCOMPARE(bare.exitCode(), 0);

    // With nobody listening, a second start says so instead of ending silently.
    first.disconnect();
    QLocalServer::removeServer(first.SocketPath());
    QProcess unheard;
    unheard.setProcessEnvironment(environment);
    unheard.start(OMBREL_APP_PATH, {scratch.filePath("other.iso")});
    QVERIFY(unheard.waitForFinished(20000));
    QCOMPARE(unheard.exitCode(), 1);
    QVERIFY(unheard.readAllStandardError().contains("did not take"));
  }
};

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
