// The browser stays true to the file system: a file that grew since the
// folder was listed shows its new size when the folder changes, and the
// selection stays on the same entries.
#include <QDir>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QtTest>

#include "GuiSupport.h"

namespace {

QStringList SelectedNames(const app::TShellBrowser& browser) {
  QStringList names;
  for (const auto& entry : browser.SelectedListEntries()) names << QFileInfo(entry.Path).fileName();
  return names;
}

QString SizeShown(const app::TShellBrowser& browser, const QString& path) {
  const auto* model = qobject_cast<const QFileSystemModel*>(browser.fileList->model());
  return model->index(path).siblingAtColumn(1).data().toString();
}

}  // namespace

class BrowserTest : public QObject {
  Q_OBJECT

 private slots:
  void grownFileAndSelectionFollowTheFolder() {
    QTemporaryDir scratch;
    const QDir dir(scratch.path());
    for (const char* name : {"a.bin", "c.bin", "e.bin"}) guitest::WriteFile(dir.filePath(name), QByteArray(1000, 'x'));
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    window->show();
    app::TShellBrowser& browser = *window->browser;
    for (const char* style : {"Icons", "Report"}) {
      window->sComboBox1->setCurrentText(style);
      browser.ShowFolder(QDir::homePath());
      browser.ShowFolder(dir.path());
      QTRY_COMPARE(SizeShown(browser, dir.filePath("a.bin")), QString("1000 bytes"));
      browser.SelectInList({"c.bin", "e.bin"});
      QCOMPARE(SelectedNames(browser), QStringList({"c.bin", "e.bin"}));

      // c.bin grows while it is shown (a copy still under way when the
      // folder was listed): its new size shows without a change of the
      // folder, and when the folder is chosen again.
      guitest::MakeSparseFile(dir.filePath("c.bin"), 100'000'000);
      QTRY_COMPARE_WITH_TIMEOUT(SizeShown(browser, dir.filePath("c.bin")), QString("95.37 MB"), 5000);
      QFile::resize(dir.filePath("c.bin"), 2048);
      browser.ShowFolder(dir.path());
      QCOMPARE(SizeShown(browser, dir.filePath("c.bin")), QString("2.0 KB"));
      QCOMPARE(SelectedNames(browser), QStringList({"c.bin", "e.bin"}));

      // The folder changes: a file before the selection comes and the
      // first one goes; the selection stays on its entries.
      guitest::WriteFile(dir.filePath("b.bin"), QByteArray(10, 'b'));
      QVERIFY(QFile::remove(dir.filePath("a.bin")));
      QVERIFY(dir.mkdir(QString("new folder %1").arg(style)));
      auto* model = qobject_cast<QFileSystemModel*>(browser.fileList->model());
      QTRY_VERIFY(model->index(dir.filePath("b.bin")).isValid() && !model->index(dir.filePath("a.bin")).isValid());
      QTest::qWait(100);  // the model sorts the new row on a later turn
      QCOMPARE(SelectedNames(browser), QStringList({"c.bin", "e.bin"}));
      QCOMPARE(browser.CurrentFolder(), dir.path());
      // As they were for the next style.
      QFile::resize(dir.filePath("c.bin"), 1000);
      guitest::WriteFile(dir.filePath("a.bin"), QByteArray(1000, 'x'));
      QFile::remove(dir.filePath("b.bin"));
    }
  }
};

QTEST_MAIN(BrowserTest)
#include "browser_test.moc"
