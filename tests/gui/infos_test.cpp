// The media information window and the speed list of a virtual CD-R.
#include <QtTest>

#include "GuiSupport.h"
#include "app/Infos.h"

class InfosTest : public QObject {
  Q_OBJECT

 private slots:
  void blankCdrInTheMediaInformation() {
    QTemporaryDir scratch;
    const QString medium = scratch.filePath("disc.img");
    auto window = guitest::MainWindowWithDrive(medium, "cdr", scratch.path());
    window->cbDrives->setCurrentIndex(guitest::DriveEntryIndex(*window, medium));
    bool shownModal = false;
    guitest::AnswerNextDialog([&](QWidget* dialog) {
      shownModal = dialog == window->FrmInfos;
      dialog->close();
    });
    QTest::mouseClick(window->btnQuickInfo, Qt::LeftButton);
    QVERIFY(shownModal);

    const app::TFrmInfos& infos = *window->FrmInfos;
    QCOMPARE(infos.windowTitle(), QString("Infos"));
    QCOMPARE(infos.LabelDiscIs->text(), QString("CDR"));
    QCOMPARE(infos.LabelTotalBlocksOnDisc->text(), QString("702.82 MB"));
    QCOMPARE(infos.LabelFreeBlocksOnDisc->text(), QString("702.82 MB"));
    QVERIFY(infos.CheckTestUnitReady->isChecked());
    QVERIFY(!infos.CheckErasable->isChecked());
    QVERIFY(infos.CheckWritable->isChecked());
    QVERIFY(infos.CheckDC_READ_CDR->isChecked() && infos.CheckDC_WRITE_CDR->isChecked());
    QVERIFY(infos.CheckDC_TEST_WRITE->isChecked());
    for (QLabel* speed : {infos.LabelMaxWriteSpeed, infos.LabelReadSpeed, infos.LabelWriteSpeed,
                          infos.LabelDeviceMaxReadSpeed, infos.LabelDeviceMaxWriteSpeed}) {
      QVERIFY2(QRegularExpression("^ \\d{1,3}(,\\d{3})* KB/s$").match(speed->text()).hasMatch(),
               qPrintable(speed->text()));
    }
    QCOMPARE(infos.LabelMaxWriteSpeed->text(), " " + QString::fromStdString(
        std::to_string(window->kvnd->GetMaxWriteSpeed()).insert(1, ",")) + " KB/s");
  }

  void emptyTrayShowsZerosAndNoMedium() {
    QTemporaryDir scratch;
    const QString medium = scratch.filePath("tray.img");
    auto window = guitest::MainWindowWithDrive(medium, "none", scratch.path());
    window->cbDrives->setCurrentIndex(guitest::DriveEntryIndex(*window, medium));
    window->FillMediaInfos();
    const app::TFrmInfos& infos = *window->FrmInfos;
    QVERIFY(!infos.CheckTestUnitReady->isChecked());
    QVERIFY(!infos.CheckWritable->isChecked());
    QCOMPARE(infos.LabelTotalBlocksOnDisc->text(), QString("0.00 MB"));
    QCOMPARE(infos.LabelFreeBlocksOnDisc->text(), QString("0.00 MB"));
  }

  // "Eject after complete" left the tray open: Media Infos closes it and
  // shows the disc, as a job would. The boxes tick what the drive reports,
  // the same with a disc or without, and never the HD DVD it lacks.
  void trayLeftOpenIsLoadedAndOnlyReportedCapabilitiesAreTicked() {
    QTemporaryDir scratch;
    const QString medium = scratch.filePath("disc.img");
    auto window = guitest::MainWindowWithDrive(medium, "cdr", scratch.path());
    window->cbDrives->setCurrentIndex(guitest::DriveEntryIndex(*window, medium));
    QVERIFY(window->kvnd->EjectMedia(false));
    guitest::AnswerNextDialog([](QWidget* dialog) { dialog->close(); });
    QTest::mouseClick(window->btnQuickInfo, Qt::LeftButton);

    const app::TFrmInfos& infos = *window->FrmInfos;
    QVERIFY(infos.CheckTestUnitReady->isChecked());
    QCOMPARE(infos.LabelDiscIs->text(), QString("CDR"));
    QCOMPARE(infos.LabelFreeBlocksOnDisc->text(), QString("702.82 MB"));
    auto ticked = [&] {
      QList<int> numbers;
      for (const auto& [number, box] : infos.CapabilityBoxes()) {
        if (box->isChecked()) numbers << number;
      }
      return numbers;
    };
    const QList<int> withDisc = ticked();
    for (int hdDvd : {9, 10, 11, 29, 30}) QVERIFY2(!withDisc.contains(hdDvd), qPrintable(QString::number(hdDvd)));
    for (int reported : {1, 2, 21, 22, 4, 24, 6, 26, 7, 27, 8, 28, 12, 13, 14, 31, 32}) {
      QVERIFY2(withDisc.contains(reported), qPrintable(QString::number(reported)));
    }

    QTemporaryDir emptyScratch;
    const QString tray = emptyScratch.filePath("tray.img");
    auto empty = guitest::MainWindowWithDrive(tray, "none", emptyScratch.path());
    empty->cbDrives->setCurrentIndex(guitest::DriveEntryIndex(*empty, tray));
    guitest::AnswerNextDialog([](QWidget* dialog) { dialog->close(); });
    QTest::mouseClick(empty->btnQuickInfo, Qt::LeftButton);
    const app::TFrmInfos& none = *empty->FrmInfos;
    QCOMPARE(none.LabelDiscIs->text(), QString("No disc in the drive"));
    QVERIFY(!none.CheckTestUnitReady->isChecked());
    QList<int> withoutDisc;
    for (const auto& [number, box] : none.CapabilityBoxes()) {
      if (box->isChecked()) withoutDisc << number;
    }
    QCOMPARE(withoutDisc, withDisc);
  }

  void speedListProbedOnEveryDropDown() {
    QTemporaryDir scratch;
    const QString medium = scratch.filePath("disc.img");
    auto window = guitest::MainWindowWithDrive(medium, "cdr", scratch.path());
    window->cbDrives->setCurrentIndex(guitest::DriveEntryIndex(*window, medium));
    window->show();
    window->cbSpeed->showPopup();
    window->cbSpeed->hidePopup();

    QStringList items;
    for (int i = 0; i < window->cbSpeed->count(); ++i) items << window->cbSpeed->itemText(i);
    QVERIFY2(items.size() > 2, qPrintable(items.join(" | ")));
    QCOMPARE(items[0], QString("Max"));
    QCOMPARE(window->cbSpeed->currentIndex(), 0);
    const QRegularExpression item("^(\\d+)x \\((\\d{1,3}(?:,\\d{3})*) KB/s\\)$");
    int previous = INT_MAX;
    for (int i = 1; i < items.size(); ++i) {
      const QRegularExpressionMatch m = item.match(items[i]);
      QVERIFY2(m.hasMatch(), qPrintable(items[i]));
      const int speed = m.captured(2).remove(',').toInt();
      QVERIFY2(speed < previous, "distinct speeds, fastest first");
      previous = speed;
      QCOMPARE(m.captured(1).toInt(), qRound(speed / 176.46));
    }

    // The chosen speed is what the drive gets; a list rebuilt keeps it.
    window->cbSpeed->setCurrentIndex(1);
    window->ApplySelectedSpeed();
    const int chosen = items[1].section('(', 1).remove(',').section(' ', 0, 0).toInt();
    QCOMPARE(window->kvnd->GetWriteSpeed(), chosen);
    window->cbSpeed->showPopup();
    window->cbSpeed->hidePopup();
    QCOMPARE(window->cbSpeed->currentIndex(), 1);
    window->cbSpeed->setCurrentIndex(0);
    window->ApplySelectedSpeed();
    QCOMPARE(window->kvnd->GetWriteSpeed(), window->kvnd->GetMaxWriteSpeed());
  }

  void ejectOpensTheTray() {
    QTemporaryDir scratch;
    const QString medium = scratch.filePath("disc.img");
    auto window = guitest::MainWindowWithDrive(medium, "cdr", scratch.path());
    window->cbDrives->setCurrentIndex(guitest::DriveEntryIndex(*window, medium));
    QVERIFY(window->kvnd->TestUnitReady());
    QTest::mouseClick(window->btnEject, Qt::LeftButton);
    QVERIFY(!window->kvnd->TestUnitReady());
  }
};

QTEST_MAIN(InfosTest)
#include "infos_test.moc"
