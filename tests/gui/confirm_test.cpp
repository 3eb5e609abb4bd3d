// What spends a disc asks first and says what it leaves: Erase offers quick
// or full and names what the disc holds, Abort and closing the window during
// a recording name what the disc is left as. A tray left open is closed
// before the next job. The whole job can be done by keyboard.
#include <QLineEdit>
#include <QMessageBox>
#include <QtTest>

#include "GuiSupport.h"
#include "WindowOnMedium.h"
#include "app/Options.h"
#include "support/ImageTools.h"
#include "support/RunTool.h"
#include "support/ScopedEnv.h"

namespace {

using guitest::TWindowOnMedium;

struct TBoxSeen {
  bool Shown = false;
  QString Text;
  QString Informative;
  QStringList Buttons;
};

// Answers the next message box with the button captioned answer (its
// mnemonic ignored), noting what the box said.
std::shared_ptr<TBoxSeen> AnswerNextBox(const QString& answer) {
  auto seen = std::make_shared<TBoxSeen>();
  guitest::AnswerNextDialog([seen, answer](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    if (!box) qFatal("expected a message box, found %s", dialog->metaObject()->className());
    seen->Shown = true;
    seen->Text = box->text();
    seen->Informative = box->informativeText();
    QAbstractButton* chosen = nullptr;
    for (QAbstractButton* button : box->buttons()) {
      const QString caption = button->text().remove('&');
      seen->Buttons << caption;
      if (caption == answer) chosen = button;
    }
    if (chosen) {
      chosen->click();
    } else {
      box->reject();
    }
  });
  return seen;
}

QByteArray MediumBytes(const QString& medium) {
  QFile file(medium);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Burns one small file and waits for its end.
bool BurnOneFile(TWindowOnMedium& m, const QString& name) {
  m.Drop({m.Write(name, "some data")});
  QSignalSpy done(m.Window.get(), &app::TfrmMain::writeDone);
  QTest::mouseClick(m.Window->btnBurn, Qt::LeftButton);
  return guitest::WaitForPreparation(*m.Window) && done.wait(120000) && !done.takeFirst().at(0).toBool();
}

}  // namespace

class ConfirmTest : public QObject {
  Q_OBJECT

 private slots:
  // Cancel, the default, leaves the disc as it was; Full Erase erases.
  void eraseAsksQuickOrFullAndNamesWhatTheDiscHolds() {
    TWindowOnMedium m("disc.img:cdrw");
    m.Window->frmOptions->sCheckEject->setChecked(false);
    QVERIFY(BurnOneFile(m, "old.txt"));
    const QByteArray before = MediumBytes(m.Medium);
    const qsizetype logged = m.Log().size();

    auto seen = AnswerNextBox("Cancel");
    QTest::mouseClick(m.Window->btnQuickErase, Qt::LeftButton);
    QVERIFY(seen->Shown);
    QVERIFY2(seen->Text.startsWith("Erase the disc in " + m.Medium), qPrintable(seen->Text));
    QVERIFY2(seen->Informative.contains("CDRW holding"), qPrintable(seen->Informative));
    seen->Buttons.sort();  // in the desktop's order
    QCOMPARE(seen->Buttons, QStringList({"Cancel", "Full Erase", "Quick Erase"}));
    QCOMPARE(m.Log().size(), logged);
    QVERIFY(!m.Window->tmrErase->isActive() && m.Window->btnQuickErase->isEnabled());
    QVERIFY(MediumBytes(m.Medium) == before);

    QSignalSpy done(m.Window.get(), &app::TfrmMain::eraseDone);
    seen = AnswerNextBox("Full Erase");
    QTest::mouseClick(m.Window->btnQuickErase, Qt::LeftButton);
    QVERIFY(seen->Shown);
    QVERIFY(done.count() == 1 || done.wait(120000));
    QCOMPARE(done.takeFirst().at(0).toBool(), false);
    QCOMPARE(m.Log().last(), QString(">>> ERASE DONE."));
    QCOMPARE(int64_t{m.Window->kvnd->GetFreeBlocks()}, int64_t{m.Window->kvnd->GetTotalBlocks()});
  }

  // Abort asks while a disc is written; "Continue Recording" (the default)
  // lets it go on, "Abort Recording" stops it. Closing the window asks too.
  void abortAndCloseAskWhileADiscIsWritten() {
    TWindowOnMedium m("disc.img:cdr:1x");
    m.Window->show();
    m.Drop({m.Write("slow.bin", QByteArray(8'000'000, 's'))});
    QSignalSpy done(m.Window.get(), &app::TfrmMain::writeDone);
    QTest::mouseClick(m.Window->btnBurn, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*m.Window));

    auto seen = AnswerNextBox("Continue Recording");
    QTest::mouseClick(m.Window->btnAbortBurn, Qt::LeftButton);
    QVERIFY(seen->Shown);
    QCOMPARE(seen->Text, QString("Abort the recording?"));
    QVERIFY2(seen->Informative.contains("used up and cannot be written again"), qPrintable(seen->Informative));
    seen = AnswerNextBox("Continue Recording");
    QVERIFY(!m.Window->close());
    QVERIFY(seen->Shown);
    QVERIFY2(seen->Text.contains("Abort the recording and close?"), qPrintable(seen->Text));
    QVERIFY(m.Window->isVisible() && done.isEmpty() && m.Window->btnAbortBurn->isVisible());

    seen = AnswerNextBox("Abort Recording");
    QTest::mouseClick(m.Window->btnAbortBurn, Qt::LeftButton);
    QVERIFY(done.count() == 1 || done.wait(120000));
    QCOMPARE(done.takeFirst().at(0).toBool(), true);
  }

  // The tray an eject left open is closed by the next job, and the medium
  // change the drive then reports is taken quietly, for a burn and an erase.
  void anOpenTrayIsClosedBeforeTheNextJob() {
    TWindowOnMedium m("disc.img:dvd+rw");
    QVERIFY(m.Window->kvnd->EjectMedia(false));
    QVERIFY(!m.Window->kvnd->TestUnitReady());
    QVERIFY(BurnOneFile(m, "first.txt"));
    QVERIFY2(!m.Log().join('\n').contains("Data exceeds"), qPrintable(m.Log().join('\n')));
    QCOMPARE(testing_support::ListXorrisoFiles(m.Medium.toStdString()).Sizes,
             (std::map<std::string, uint64_t>{{"/first.txt", 9}}));

    m.Window->Timer1->stop();  // no eject after this one
    QVERIFY(m.Window->kvnd->EjectMedia(false));
    QTest::mouseClick(m.Window->btnLoad, Qt::LeftButton);  // the drive reports 06/28 next
    auto seen = AnswerNextBox("Cancel");
    QTest::mouseClick(m.Window->btnQuickErase, Qt::LeftButton);
    QVERIFY2(seen->Shown, qPrintable(m.Log().join('\n')));
  }

  // With an empty compilation Burn is greyed out, and its key does nothing.
  void anEmptyCompilationCannotBeBurnt() {
    TWindowOnMedium m("disc.img:cdr");
    QVERIFY(!m.Window->btnBurn->isEnabled() && !m.Window->actBurn->isEnabled());
    m.Window->btnBurnClick();
    QVERIFY(!m.Window->Preparing() && m.Log().isEmpty());
    QCOMPARE(QFileInfo(m.Medium).size(), qint64{0});

    // Something to burn: Burn is there, and the capacity bar measures it
    // against the blank CD-R.
    m.Drop({m.Write("a.bin", QByteArray(3 * 1048576, 'a'))});
    QVERIFY(m.Window->btnBurn->isEnabled());
    QCOMPARE(m.Window->pbCapacity->format(), QString("3.00 MB of 702.82 MB free"));
    // The label of the main window is the options' label.
    QTest::keyClicks(m.Window->edtLabel, " 2");
    QCOMPARE(m.Window->frmOptions->edtVolumeID->text(), QString("My Volume 2"));
  }

  // Files picked, drive chosen and the disc burnt with key events alone.
  void keyboardAloneBurns() {
    TWindowOnMedium m("disc.img:cdr");
    m.Window->frmOptions->sCheckEject->setChecked(false);
    const QString file = m.Write("keys.txt", "typed");
    m.Window->cbDrives->setCurrentIndex(m.Window->cbDrives->count() - 1);  // the image entry
    m.Window->show();
    QVERIFY(QTest::qWaitForWindowActive(m.Window.get()));

    // Ctrl+I: the dialog opens in the browser's folder; the file's name
    // typed, Return.
    m.Window->browser->ShowFolder(m.Scratch.path());
    guitest::AnswerNextDialog([](QWidget* dialog) {
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      if (!name) qFatal("no file name field");
      QTest::qWait(300);  // the dialog lists its folder
      QTest::keyClicks(name, "keys.txt");
      // Return goes to the name completion's list while it shows.
      for (int tries = 0; tries < 20 && dialog->isVisible(); ++tries) {
        QWidget* popup = QApplication::activePopupWidget();
        QTest::keyClick(popup ? popup : name, Qt::Key_Return);
        QTest::qWait(50);
      }
    });
    QTest::keyClick(m.Window.get(), Qt::Key_I, Qt::ControlModifier);
    QCOMPARE(m.Window->files->count(), 1);
    QCOMPARE(m.Window->files->item(0)->text(), file);

    // Ctrl+D: the drive list has the focus; Home picks the first drive.
    m.Window->activateWindow();  // a window manager's part when the dialog closes
    QVERIFY(QTest::qWaitForWindowActive(m.Window.get()));
    QTest::keyClick(m.Window.get(), Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(m.Window->focusWidget(), m.Window->cbDrives);
    QTest::keyClick(m.Window->cbDrives, Qt::Key_Home);
    QCOMPARE(m.Window->cbDrives->currentIndex(), guitest::DriveEntryIndex(*m.Window, m.Medium));

    QSignalSpy done(m.Window.get(), &app::TfrmMain::writeDone);
    QTest::keyClick(m.Window->focusWidget(), Qt::Key_B, Qt::ControlModifier);
    QVERIFY(guitest::WaitForPreparation(*m.Window));
    QVERIFY(done.count() == 1 || done.wait(120000));
    QCOMPARE(done.takeFirst().at(0).toBool(), false);
    QCOMPARE(testing_support::ListXorrisoFiles(m.Medium.toStdString()).Sizes,
             (std::map<std::string, uint64_t>{{"/keys.txt", 5}}));
  }

  // A compilation saved by the window is opened again as it was, and the
  // window, "ombrel-cli burn --project" and "image --project" record the
  // same files from it.
  void aProjectSavedOpenedAndBurntByBothFrontEnds() {
    TWindowOnMedium m("disc.img:cdr");
    m.Window->frmOptions->sCheckEject->setChecked(false);
    m.Write("Music/song.ogg", QByteArray(5000, 'o'));
    const QString note = m.Write("note.txt", "hello");
    m.Drop({m.Scratch.filePath("Music"), note});
    QTest::keyClicks(m.Window->edtLabel, " Saved");
    const QString project = m.Scratch.filePath("music.ombrel");
    QVERIFY(m.Window->SaveProject(project));

    m.Window->btnClearLayout->click();
    m.Window->frmOptions->edtVolumeID->setText("Other");
    QVERIFY(m.Window->OpenProject(project));
    QCOMPARE(m.Window->files->count(), 2);
    QCOMPARE(m.Window->files->item(0)->text(), m.Scratch.filePath("Music"));
    QCOMPARE(m.Window->edtLabel->text(), QString("My Volume Saved"));

    const std::map<std::string, uint64_t> expected = {{"/Music/song.ogg", 5000}, {"/note.txt", 5}};
    QSignalSpy done(m.Window.get(), &app::TfrmMain::writeDone);
    QTest::mouseClick(m.Window->btnBurn, Qt::LeftButton);
    QVERIFY(guitest::WaitForPreparation(*m.Window));
    QVERIFY(done.count() == 1 || done.wait(120000));
    QCOMPARE(done.takeFirst().at(0).toBool(), false);
    QCOMPARE(testing_support::ListXorrisoFiles(m.Medium.toStdString()).Sizes, expected);

    const testing_support::ScopedEnv quickPolls("OMBREL_READY_POLL_MS", "5");
    const std::string other = m.Scratch.filePath("other.img").toStdString();
    const testing_support::ToolResult burnt = testing_support::RunCli(
        {"--no-system-drives", "--virtual-drive", other + ":cdr", "burn", "--project", project.toStdString()});
    QVERIFY2(burnt.Status == 0, burnt.Output.c_str());
    QCOMPARE(testing_support::ListXorrisoFiles(other).Sizes, expected);
    const std::string image = m.Scratch.filePath("music.iso").toStdString();
    const testing_support::ToolResult made =
        testing_support::RunCli({"image", "-o", image, "--project", project.toStdString()});
    QVERIFY2(made.Status == 0, made.Output.c_str());
    QCOMPARE(testing_support::ListXorrisoFiles(image).Sizes, expected);

    // A file that is no compilation is refused with the line that is wrong.
    guitest::WriteFile(project, "ombrel-compilation 1\nspeed 4x\n");
    guitest::ClickInNextMessageBox("OK");
    QVERIFY(!m.Window->OpenProject(project));
    QCOMPARE(m.Window->files->count(), 2);
    const testing_support::ToolResult refused =
        testing_support::RunCli({"image", "-o", image, "--project", project.toStdString()});
    QCOMPARE(refused.Status, 1);
    QVERIFY2(refused.Output.find("line 2: unknown setting 'speed'") != std::string::npos, refused.Output.c_str());
  }
};

QTEST_MAIN(ConfirmTest)
#include "confirm_test.moc"
