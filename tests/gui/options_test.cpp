// The options dialog's copies to and from the engine, and the about box.
#include <QDialogButtonBox>
#include <QPushButton>
#include <QtTest>

#include "GuiSupport.h"
#include "app/AppInfo.h"
#include "app/Info.h"
#include "app/Options.h"
#include "workflow/RecordingJob.h"

class OptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void initialStates() {
    QTemporaryDir scratch;
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    const app::TfrmOptions& o = *window->frmOptions;
    QCOMPARE(o.windowTitle(), QString("Options"));
    QVERIFY(!o.chkTestWrite->isChecked() && !o.chkUDFBridge->isChecked() && !o.chkFinalizeDisc->isChecked());
    QVERIFY(o.chkJolietFS->isChecked() && o.chkUnderrunProtection->isChecked());
    QCOMPARE(o.chkRockRidge->text(), QString("Rock Ridge (Linux names and permissions)"));
    QVERIFY(o.chkRockRidge->isChecked() && window->kvnd->RockRidge());
    QVERIFY(o.sCheckRename->isChecked() && o.sCheckEject->isChecked());
    QVERIFY(!o.chkBootImage->isChecked());
    QCOMPARE(o.edtVolumeID->text(), QString("My Volume"));
    QCOMPARE(o.edtCacheSize->text(), QString("2"));
    QCOMPARE(window->kvnd->CacheSize(), 64u);
  }

  void cacheIsTwoUntilTheDialogWasOpened() {
    QTemporaryDir scratch;
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    // A recording hands the dialog's initial text to the engine.
    window->ApplyOptions();
    QCOMPARE(window->kvnd->CacheSize(), 2u);

    window->kvnd->SetCacheSize(64);
    QString shownCache;
    guitest::AnswerNextDialog([&](QWidget* dialog) {
      shownCache = window->frmOptions->edtCacheSize->text();
      dialog->close();  // its close box: nothing changes
    });
    window->btnOtherOptionsClick();
    QCOMPARE(shownCache, QString("64"));
    QCOMPARE(window->kvnd->CacheSize(), 64u);
    window->ApplyOptions();
    QCOMPARE(window->kvnd->CacheSize(), 64u);
  }

  // OK copies every setting to the engine; Escape (as Cancel and the close
  // box) leaves the engine and the dialog as they were.
  void okAppliesCancelDiscards_data() {
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK") << true;
    QTest::newRow("Escape") << false;
  }

  void okAppliesCancelDiscards() {
    QFETCH(bool, ok);
    QTemporaryDir scratch;
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    QString shownBootImage = "not shown";
    guitest::AnswerNextDialog([&](QWidget* dialog) {
      app::TfrmOptions& o = *window->frmOptions;
      shownBootImage = o.edtBootImage->text();
      o.chkTestWrite->setChecked(true);
      o.chkUDFBridge->setChecked(true);
      o.chkFinalizeDisc->setChecked(true);
      o.chkJolietFS->setChecked(false);
      o.chkRockRidge->setChecked(false);
      o.chkUnderrunProtection->setChecked(false);
      o.sCheckEject->setChecked(false);
      o.edtVolumeID->setText(QString::fromUtf8("Été 2026"));
      o.edtCacheSize->setText("twelve");
      if (ok) {
        o.buttons->button(QDialogButtonBox::Ok)->click();
      } else {
        QTest::keyClick(dialog, Qt::Key_Escape);
      }
    });
    window->btnOtherOptionsClick();
    engine::TKorvendPro& kvnd = *window->kvnd;
    // No path offered to a default boot image that is not there.
    QVERIFY(!QFileInfo::exists(app::TfrmOptions::DefaultBootImage()));
    QCOMPARE(shownBootImage, QString());
    QCOMPARE(kvnd.TestWrite() && kvnd.UDFBridge() && kvnd.FinalizeDisc(), ok);
    QCOMPARE(!kvnd.JolietFileSystem() && !kvnd.BurnProof() && !kvnd.RockRidge(), ok);
    QCOMPARE(QString::fromStdU16String(kvnd.VolumeIDW()), ok ? QString::fromUtf8("Été 2026") : QString("My Volume"));
    QCOMPARE(kvnd.CacheSize(), ok ? 2u : 64u);  // "twelve" is not a number
    QCOMPARE(window->frmOptions->sCheckEject->isChecked(), !ok);
  }

  void engineBootImageChecksTheBox() {
    QTemporaryDir scratch;
    const QString boot = scratch.filePath("boot.img");
    guitest::WriteFile(boot, QByteArray(2048, 'b'));
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    window->kvnd->SetBootImage(boot.toStdString());
    QCOMPARE(QString::fromStdString(window->kvnd->BootImage()), boot);
    bool checked = false;
    QString shown;
    guitest::AnswerNextDialog([&](QWidget* dialog) {
      checked = window->frmOptions->chkBootImage->isChecked();
      shown = window->frmOptions->edtBootImage->text();
      dialog->close();
    });
    window->btnOtherOptionsClick();
    QVERIFY(checked);
    QCOMPARE(shown, boot);  // the engine's, not a default
  }

  // The boot page's settings reach the recording request and a saved
  // project, which gives them back to the dialog.
  void bootSettingsReachTheRequestAndTheProject() {
    QTemporaryDir scratch;
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    app::TfrmOptions& o = *window->frmOptions;
    QCOMPARE(o.edtBootLoadSize->value(), 4);
    QCOMPARE(o.cbBootEmulation->currentText(), QString("Automatic"));
    QVERIFY(!o.chkBootInfoTable->isChecked() && !o.chkEfiBootImage->isChecked() && !o.chkHybrid->isChecked());
    o.chkBootImage->setChecked(true);
    o.edtBootImage->setText(scratch.filePath("isolinux.bin"));
    o.cbBootEmulation->setCurrentIndex(1);
    o.edtBootLoadSize->setValue(8);
    o.chkBootInfoTable->setChecked(true);
    o.chkEfiBootImage->setChecked(true);
    o.edtEfiBootImage->setText(scratch.filePath("efi.img"));
    o.edtBootCatalog->setText(" isolinux/boot.cat ");
    o.chkHybrid->setChecked(true);
    o.edtHybridMBR->setText(scratch.filePath("isohdpfx.bin"));
    const workflow::TCompilationSettings c = window->MakeRequest().Compilation;
    QVERIFY(c.BootEmulation == workflow::TBootEmulation::None);
    QCOMPARE(c.BootLoadSectors, uint16_t{8});
    QVERIFY(c.BootInfoTable && c.Hybrid);
    QCOMPARE(QString::fromStdString(c.EfiBootImage), scratch.filePath("efi.img"));
    QCOMPARE(c.BootCatalog, std::string("/isolinux/boot.cat"));  // from the disc's root
    QCOMPARE(QString::fromStdString(c.HybridMBR), scratch.filePath("isohdpfx.bin"));

    const QString project = scratch.filePath("boot.ombrel");
    QVERIFY(window->SaveProject(project));
    auto again = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    QVERIFY(again->OpenProject(project));
    const app::TfrmOptions& read = *again->frmOptions;
    QCOMPARE(read.cbBootEmulation->currentIndex(), 1);
    QCOMPARE(read.edtBootLoadSize->value(), 8);
    QVERIFY(read.chkBootInfoTable->isChecked() && read.chkEfiBootImage->isChecked() && read.chkHybrid->isChecked());
    QCOMPARE(read.edtEfiBootImage->text(), scratch.filePath("efi.img"));
    QCOMPARE(read.edtBootCatalog->text(), QString("/isolinux/boot.cat"));
    QCOMPARE(read.edtHybridMBR->text(), scratch.filePath("isohdpfx.bin"));
  }

  void aboutBoxShowsTheCompiledVersion() {
    QTemporaryDir scratch;
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    app::TfrmInfo& about = *window->frmInfo;
    QCOMPARE(about.lblVersion->text(), QString("version 3.1.xx.xx"));
    QTest::mouseClick(window->sBitBtn1, Qt::LeftButton);
    QVERIFY(about.isVisible());
    QVERIFY(!about.isModal());
    QCOMPARE(about.lblVersion->text(), "Version " + QString(app::kProgramVersion));
    QVERIFY(QRegularExpression("^Version \\d+\\.\\d+\\.\\d+\\.\\d+$").match(about.lblVersion->text()).hasMatch());
    QCOMPARE(about.Label4->text(), QString(app::kHomePage));
    QCOMPARE(about.windowTitle(), QString("Ombrel CD DVD Burner"));
    QTest::mouseClick(about.Image1, Qt::LeftButton);
    QVERIFY(!about.isVisible());
  }
};

QTEST_MAIN(OptionsTest)
#include "options_test.moc"
