// ombrel-screenshot OUTDIR: shows the main window with a compilation, the
// media information window of a virtual CD-R and the check Burn shows
// first for that compilation, in both looks, and saves
// what the display server shows of each as PNG files in OUTDIR. Meant for
// scripts/screenshot, which runs it on a virtual X server.
// ombrel-screenshot OUTDIR --main NAME: the main window alone, as the
// program starts (the desktop's colour scheme from the portal, the
// translation of the user's language), saved as OUTDIR/main-NAME.png.
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QAbstractButton>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QMimeData>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

#include "GuiSupport.h"
#include "app/CheckDialog.h"
#include "app/DiscJobs.h"
#include "support/RunTool.h"
#include "app/Info.h"
#include "app/Infos.h"
#include "app/Options.h"
#include "app/Looks.h"
#include "app/ColourSchemePortal.h"
#include "app/Translations.h"

namespace {

void Settle() {
  for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Grab(QWidget* window, const QString& file) {
  window->raise();
  window->activateWindow();
  Settle();
  QEventLoop drawn;  // give the display server time to draw the window
  QTimer::singleShot(300, &drawn, &QEventLoop::quit);
  drawn.exec();
  Settle();
  const QPixmap shot = window->screen()->grabWindow(window->winId());
  if (shot.isNull() || !shot.save(file)) {
    std::fprintf(stderr, "cannot save %s\n", qPrintable(file));
    return false;
  }
  std::printf("%s (%dx%d)\n", qPrintable(file), shot.width(), shot.height());
  return true;
}

// Grabs the next modal dialog once it shows, then answers it with the
// button captioned answer.
void GrabNextBox(const QString& file, const QString& answer, bool& ok) {
  guitest::AnswerNextDialog([file, answer, &ok](QWidget* dialog) {
    ok = Grab(dialog, file) && ok;
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
      if (button->text().remove('&') == answer) return button->click();
    }
    static_cast<QDialog*>(dialog)->reject();
  });
}

// The menus of the menu bar, one after the other.
bool GrabMenus(app::TfrmMain& window, const QString& suffix, const QDir& out) {
  bool ok = true;
  for (QAction* entry : window.menuBar()->actions()) {
    QMenu* menu = entry->menu();
    if (!menu) continue;
    const QString name = entry->text().remove('&').toLower();
    menu->popup(window.mapToGlobal(window.menuBar()->actionGeometry(entry).bottomLeft()));
    ok = Grab(menu, out.filePath("menu-" + name + "-" + suffix + ".png")) && ok;
    menu->hide();
  }
  return ok;
}

// The main window as the program starts, with a compilation and a log line.
bool GrabStartingWindow(const QDir& out, const QString& name) {
  app::InstallTranslations(QLocale(), OMBREL_TRANSLATIONS_DIR);
  app::ApplyLook(app::TLook::Ombrel);
  app::TColourSchemePortal colourScheme;
  QObject::connect(&colourScheme, &app::TColourSchemePortal::schemeChanged, &app::ApplyColourScheme);
  colourScheme.Start();
  QTemporaryDir scratch;
  const QDir home(scratch.path());
  home.mkpath("Photos/Summer 2026");
  guitest::MakeSparseFile(home.filePath("Photos/Summer 2026/beach.jpg"), 3'500'000);
  guitest::MakeSparseFile(home.filePath("Holiday video.mkv"), 420'000'000);
  guitest::MakeSparseFile(home.filePath("notes.txt"), 12'000);
  auto window = guitest::MainWindowWithDrive(home.filePath("disc.img"), "cdr", scratch.path());
  window->browser->ShowFolder(home.path());
  QMimeData dropped;
  dropped.setUrls({QUrl::fromLocalFile(home.filePath("Photos")), QUrl::fromLocalFile(home.filePath("Holiday video.mkv"))});
  window->filesDragDrop(nullptr, &dropped);
  QSignalSpy counted(window.get(), &app::TfrmMain::estimateShown);
  while (window->CountingSizes()) counted.wait(5000);
  window->AddLog(app::LogTimePrefix() + " >>> WRITE DONE.");
  window->move(10, 10);
  window->show();
  while (colourScheme.Waiting()) QApplication::processEvents(QEventLoop::AllEvents, 50);
  return Grab(window.get(), out.filePath("main-" + name + ".png"));
}

}  // namespace

// Save Disc as Image after a read that met a bad sector, Copy Disc as it
// opens, and Burn ISO with a sums file beside the image and after a
// mismatch.
static bool GrabDiscJobs(const QDir& home, const QString& scratch, const QString& suffix, const QDir& out) {
  const QString src = home.filePath("jobs-" + suffix);
  QDir(src).mkpath("Holiday");
  QByteArray photo(900'000, 0);
  for (int i = 0; i < photo.size(); ++i) photo[i] = static_cast<char>(i * 7 % 251);
  guitest::WriteFile(src + "/Holiday/beach.jpg", photo);
  const QString image = home.filePath("holiday-" + suffix + ".iso");
  const QString medium = home.filePath("holiday-" + suffix + ".img");
  if (testing_support::RunCli({"image", "-o", image.toStdString(), "-V", "Holiday", src.toStdString()}).Status != 0 ||
      testing_support::RunCli({"--virtual-drive", (medium + ":dvd+r").toStdString(), "burn-iso", "--no-checksum", "-d",
                               medium.toStdString(), image.toStdString()})
              .Status != 0) {
    std::fprintf(stderr, "cannot make the disc to read\n");
    return false;
  }
  bool ok = true;
  auto window = guitest::MainWindowWithDrive(medium, "dvd+r:read-error=200", scratch);
  window->cbDrives->setCurrentIndex(guitest::DriveEntryIndex(*window, medium));
  // The disc tree with what the appendable disc holds beside a new file.
  guitest::WriteFile(src + "/notes.txt", QByteArray(5000, 'n'));
  QMimeData dropped;
  dropped.setUrls({QUrl::fromLocalFile(src + "/notes.txt")});
  window->filesDragDrop(nullptr, &dropped);
  window->browser->ShowFolder(src);
  window->move(10, 10);
  window->show();
  Settle();
  window->discTree->expandAll();
  ok = Grab(window.get(), out.filePath("main-on-disc-" + suffix + ".png")) && ok;
  window->ShowSaveDiscImage();
  app::TfrmDiscJob& save = *window->frmSaveDisc;
  save.move(40, 40);
  save.edtImage->setText(home.filePath("saved-" + suffix + ".iso"));
  save.spnRetries->setValue(0);
  QSignalSpy ended(&save, &app::TfrmDiscJob::jobEnded);
  if (save.Start()) ended.wait(60000);
  ok = Grab(&save, out.filePath("save-disc-" + suffix + ".png")) && ok;
  save.hide();
  window->ShowCopyDisc();
  window->frmCopyDisc->move(40, 40);
  ok = Grab(window->frmCopyDisc, out.filePath("copy-disc-" + suffix + ".png")) && ok;
  window->frmCopyDisc->hide();

  QFile sums(home.filePath("SHA256SUMS"));
  if (sums.open(QIODevice::WriteOnly)) {
    QFile iso(image);
    iso.open(QIODevice::ReadOnly);
    sums.write(QCryptographicHash::hash(iso.readAll(), QCryptographicHash::Sha256).toHex() + "  " +
               QFileInfo(image).fileName().toUtf8() + "\n");
    sums.close();
  }
  app::TfrmBurnIso& burnIso = *window->frmBurnIso;
  burnIso.SetImage(image);
  burnIso.move(40, 40);
  burnIso.show();
  ok = Grab(&burnIso, out.filePath("burn-iso-" + suffix + ".png")) && ok;
  burnIso.edtChecksum->setText(QString(64, 'a'));
  burnIso.btnBurn->click();
  for (int i = 0; i < 500 && !burnIso.lblStatus->text().startsWith("MISMATCH"); ++i) Settle();
  ok = Grab(&burnIso, out.filePath("burn-iso-mismatch-" + suffix + ".png")) && ok;
  burnIso.hide();
  return ok;
}

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each file named as it is saved
  if (argc == 4 && QString(argv[2]) == "--main") {
    int status = 1;
    // The session bus delivers the portal's answers once the event loop runs.
    QTimer::singleShot(0, &application, [&] {
      status = GrabStartingWindow(QDir(argv[1]), argv[3]) ? 0 : 1;
      QApplication::exit(status);
    });
    QApplication::exec();
    return status;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: ombrel-screenshot OUTDIR [--main NAME]\n");
    return 2;
  }
  const QDir out(argv[1]);
  // Every window in the language of the environment (LANGUAGE=de ...).
  app::InstallTranslations(QLocale(), OMBREL_TRANSLATIONS_DIR);
  QTemporaryDir scratch;
  const QDir home(scratch.path());
  home.mkpath("Photos/Summer 2026");
  guitest::MakeSparseFile(home.filePath("Photos/Summer 2026/beach.jpg"), 3'500'000);
  guitest::MakeSparseFile(home.filePath("Photos/portrait.png"), 1'200'000);
  guitest::MakeSparseFile(home.filePath("Holiday video.mkv"), 420'000'000);
  guitest::MakeSparseFile(home.filePath("notes.txt"), 12'000);
  // A link back to a folder, which no disc can hold.
  QFile::link(home.filePath("Photos"), home.filePath("Photos/All photos"));
  const QString medium = home.filePath("disc.img");

  bool ok = true;
  for (app::TLook look : {app::TLook::Desktop, app::TLook::Ombrel}) {
    app::ApplyLook(look);
    const QString suffix = look == app::TLook::Desktop ? "desktop" : "ombrel";
    auto window = guitest::MainWindowWithDrive(medium, "cdr", scratch.path());
    window->browser->ShowFolder(home.path());
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(home.filePath("Photos")), QUrl::fromLocalFile(home.filePath("Holiday video.mkv")),
                     QUrl::fromLocalFile(home.filePath("notes.txt"))});
    window->filesDragDrop(nullptr, &dropped);
    QSignalSpy counted(window.get(), &app::TfrmMain::estimateShown);
    while (window->CountingSizes()) counted.wait(5000);
    window->AddLog(app::LogTimePrefix() + " >>> WRITE DONE.");
    window->move(10, 10);
    window->show();
    // The disc as it will be written, with a folder opened.
    Settle();
    const QModelIndex disc = window->discModel->DiscIndex();
    for (int row = 0; row < window->discModel->rowCount(disc); ++row) {
      const QModelIndex entry = window->discModel->index(row, 0, disc);
      if (entry.data().toString() == "Photos") window->discTree->expand(entry);
    }
    while (window->discModel->Counting()) QApplication::processEvents(QEventLoop::AllEvents, 50);
    ok = Grab(window.get(), out.filePath("main-" + suffix + ".png")) && ok;
    // The focus ring as Tab moves it: the drive list, a button, the disc tree.
    const std::pair<QWidget*, const char*> focused[] = {
        {window->cbDrives, "drives"}, {window->btnAdd, "add"}, {window->discTree, "disc-tree"}};
    for (const auto& [control, name] : focused) {
      control->setFocus(Qt::TabFocusReason);
      ok = Grab(window.get(), out.filePath(QString("focus-%1-%2.png").arg(name, suffix))) && ok;
    }
    window->files->setFocus(Qt::TabFocusReason);
    // Wide enough for the drive bar's buttons to show their names.
    window->resize(1270, 600);
    ok = Grab(window.get(), out.filePath("main-wide-" + suffix + ".png")) && ok;
    window->resize(907, 553);

    window->FillMediaInfos();
    window->FrmInfos->move(40, 40);
    window->FrmInfos->show();
    ok = Grab(window->FrmInfos, out.filePath("infos-" + suffix + ".png")) && ok;
    window->FrmInfos->hide();
    // Media Infos with the tray left open: it closes the tray first.
    window->kvnd->EjectMedia(false);
    GrabNextBox(out.filePath("infos-after-eject-" + suffix + ".png"), "Close", ok);
    window->btnQuickInfo->click();
    // An empty drive.
    const QString tray = home.filePath("tray-" + suffix + ".img");
    auto emptyDrive = guitest::MainWindowWithDrive(tray, "none", scratch.path());
    emptyDrive->cbDrives->setCurrentIndex(guitest::DriveEntryIndex(*emptyDrive, tray));
    GrabNextBox(out.filePath("infos-empty-" + suffix + ".png"), "Close", ok);
    emptyDrive->btnQuickInfo->click();

    window->kvnd->ClearFiles();
    window->kvnd->SetRecordLeftOut(true);
    for (int i = 0; i < window->files->count(); ++i) {
      const QFileInfo entry(window->files->item(i)->text());
      const std::string name = QFile::encodeName(entry.fileName()).toStdString();
      const std::string path = QFile::encodeName(entry.filePath()).toStdString();
      if (!entry.isDir()) {
        window->kvnd->InsertFile("\\", path);
        continue;
      }
      window->kvnd->MakeDir("\\", name, path);
      window->kvnd->InsertDir("\\" + name, path, "*.*", true, false);
    }
    window->ApplyOptions();
    window->frmCheck->ShowReport(window->kvnd->CheckCompilation());
    window->frmCheck->move(30, 30);
    window->frmCheck->show();
    ok = Grab(window->frmCheck, out.filePath("check-" + suffix + ".png")) && ok;
    window->frmCheck->hide();

    // What Burn shows when the compilation would miss entries.
    const std::string folder = QFile::encodeName(scratch.filePath("Photos")).toStdString();
    window->frmCheck->ShowLeftOuts({{folder + "/" + std::string(218, 'n') + ".jpg",
                                     "name longer than the 217 characters the image takes"},
                                    {folder + "/2019", "cannot read the folder: Permission denied"}});
    window->frmCheck->show();
    ok = Grab(window->frmCheck, out.filePath("leftouts-" + suffix + ".png")) && ok;
    window->frmCheck->hide();

    window->frmOptions->move(60, 60);
    window->frmOptions->show();
    ok = Grab(window->frmOptions, out.filePath("options-" + suffix + ".png")) && ok;
    window->frmOptions->hide();
    window->frmInfo->move(20, 20);
    window->frmInfo->show();
    ok = Grab(window->frmInfo, out.filePath("about-" + suffix + ".png")) && ok;
    window->frmInfo->hide();
    ok = GrabMenus(*window, suffix, out) && ok;

    // During a burn on a paced drive, the question Abort asks, and the end.
    const QString paced = home.filePath("paced-" + suffix + ".img");
    auto burning = guitest::MainWindowWithDrive(paced, "cdr:4x", scratch.path());
    burning->cbDrives->setCurrentIndex(guitest::DriveEntryIndex(*burning, paced));
    burning->browser->ShowFolder(home.path());
    burning->frmOptions->chkCheckNames->setChecked(false);
    burning->filesDragDrop(nullptr, &dropped);
    burning->move(10, 10);
    burning->show();
    Settle();
    burning->btnBurn->click();
    while (burning->Preparing()) QApplication::processEvents(QEventLoop::AllEvents, 50);
    QEventLoop writing;
    QTimer::singleShot(4000, &writing, &QEventLoop::quit);
    writing.exec();
    ok = Grab(burning.get(), out.filePath("main-burning-" + suffix + ".png")) && ok;
    QSignalSpy done(burning.get(), &app::TfrmMain::writeDone);
    GrabNextBox(out.filePath("confirm-abort-" + suffix + ".png"),
                QCoreApplication::translate("app::TfrmMain", "Abort Recording"), ok);
    burning->btnAbortBurn->click();
    if (done.isEmpty()) done.wait(60000);
    Settle();
    ok = Grab(burning.get(), out.filePath("main-after-" + suffix + ".png")) && ok;
    // The medium as the aborted recording left it, in the capacity bar.
    std::printf("capacity after the abort: %s\n", qPrintable(burning->pbCapacity->format()));
    if (burning->endNotice) {
      ok = Grab(burning->endNotice, out.filePath("end-" + suffix + ".png")) && ok;
      burning->endNotice->hide();
    } else {
      std::fprintf(stderr, "no end notice after the aborted recording\n");
      ok = false;
    }
    burning->Timer1->stop();

    // The question Erase asks, on a rewritable disc.
    const QString rewritable = home.filePath("rw-" + suffix + ".img");
    auto erasing = guitest::MainWindowWithDrive(rewritable, "cdrw", scratch.path());
    erasing->cbDrives->setCurrentIndex(guitest::DriveEntryIndex(*erasing, rewritable));
    erasing->move(10, 10);
    erasing->show();
    Settle();
    GrabNextBox(out.filePath("confirm-erase-" + suffix + ".png"), "Cancel", ok);
    erasing->btnQuickErase->click();

    ok = GrabDiscJobs(home, scratch.path(), suffix, out) && ok;
  }
  return ok ? 0 : 1;
}
