// The compilation list: drops from the browser and from file managers, the
// size estimate, double-click removal, Clear All and the view styles.
#include <QDir>
#include <QtTest>

#include "GuiSupport.h"

namespace {

// Reads the entries in row order and keeps duplicates, so a comparison with its result checks
// order and repeats as well as the paths themselves.
QStringList ListedPaths(const app::TfrmMain& window) {
  QStringList paths;
  for (int i = 0; i < window.files->count(); ++i) paths << window.files->item(i)->text();
  return paths;
}

// Waits until every folder count of the window has come back.
bool WaitForCounts(app::TfrmMain& window) {
  // With nothing pending, sizesCounted may already have been emitted before the spy exists;
  // waiting for it then would run into the 10 second limit and report a failure.
  if (!window.CountingSizes()) return true;
  QSignalSpy counted(&window, &app::TfrmMain::sizesCounted);
  return counted.wait(10000);
}

// Waits until the browser's list shows the given names.
bool WaitForListed(app::TfrmMain& window, const QStringList& names) {
  // The model fills its rows from the event loop, so names written to disk just before can be
  // missing at first. Extra rows are accepted; only a missing name counts as not ready.
  QAbstractItemModel* model = window.browser->fileList->model();
  auto all = [&] {
    const QModelIndex root = window.browser->fileList->rootIndex();
    QStringList found;
    for (int row = 0; row < model->rowCount(root); ++row) found << model->index(row, 0, root).data().toString();
    for (const QString& name : names) {
      if (!found.contains(name)) return false;
    }
    return true;
  };
  // The string form of SIGNAL is needed because the pointer has the type QAbstractItemModel, which
  // does not declare directoryLoaded.
  QSignalSpy loaded(model, SIGNAL(directoryLoaded(QString)));
  QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
  while (!all()) {
    if (!loaded.wait(10000) && inserted.isEmpty()) return false;
  }
  // The model sorts new rows on its next turn of the event loop.
  QCoreApplication::processEvents();
  return true;
}

}  // namespace

// Every test builds its own temporary folder and window, so none depends on what another left in
// the list, the estimate or the undo state.
class CompilationTest : public QObject {
  Q_OBJECT

 private slots:
  // The files are created and selected in orders other than the alphabetical one the list shows.
  // Only the list's order, a, b, c, may decide the order of the entries.
  void dropFromTheFileListAddsSelectedEntriesInListOrder() {
    QTemporaryDir scratch;
    const QDir dir(scratch.path());
    guitest::WriteFile(dir.filePath("b.txt"), QByteArray(1000, 'b'));
    guitest::WriteFile(dir.filePath("a.txt"), QByteArray(300, 'a'));
    guitest::WriteFile(dir.filePath("c.txt"), QByteArray(24, 'c'));
    guitest::WriteFile(dir.filePath("not-taken.txt"), QByteArray(5000, 'x'));
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    window->browser->ShowFolder(dir.path());
    // SelectInList works with names the list shows, so the rows have to be there first.
    QVERIFY(WaitForListed(*window, {"a.txt", "b.txt", "c.txt"}));
    window->browser->SelectInList({"c.txt", "a.txt", "b.txt"});

    // With a browser widget as the source the mime data may be null: the entries come from the
    // browser's selection, not from the drag itself.
    QVERIFY(window->filesDragOver(window->browser->fileList, nullptr));
    window->filesDragDrop(window->browser->fileList, nullptr);

    QCOMPARE(ListedPaths(*window),
             QStringList({dir.filePath("a.txt"), dir.filePath("b.txt"), dir.filePath("c.txt")}));
    // 300 + 1000 + 24 = 1324. Had the unselected file been taken as well, its 5000 bytes would
    // make it 6324. As MB the sum is about 0.001, hence the 0.00 in the label.
    QCOMPARE(window->TotalEstimatedSize, qint64(1324));
    QCOMPARE(window->lblSize->text(), QString("Total Estimated Size: 0.00 MB"));
  }

  // The three files add up to 1000 + 200 + 30 = 1230 bytes, which is reached only if hidden files
  // and folders two levels down are counted.
  void folderFromTheTreeCountsEveryFileBelowIt() {
    QTemporaryDir scratch;
    const QDir dir(scratch.path());
    dir.mkpath("Photos/deep/deeper");
    guitest::WriteFile(dir.filePath("Photos/one.jpg"), QByteArray(1000, '1'));
    guitest::WriteFile(dir.filePath("Photos/.hidden"), QByteArray(200, 'h'));
    guitest::WriteFile(dir.filePath("Photos/deep/deeper/two.jpg"), QByteArray(30, '2'));
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    window->browser->ShowFolder(dir.filePath("Photos"));
    QCOMPARE(window->browser->SelectedTreeFolder(), dir.filePath("Photos"));

    window->filesDragDrop(window->browser->folderTree, nullptr);
    window->filesDragDrop(window->browser->folderTree, nullptr);
    // A folder's size arrives after the drop has returned, unlike that of the plain files in the
    // test before, so the total is meaningful only once no count is pending.
    QVERIFY(WaitForCounts(*window));

    // Listed twice, counted twice, without a trailing slash.
    QCOMPARE(ListedPaths(*window), QStringList({dir.filePath("Photos"), dir.filePath("Photos")}));
    QCOMPARE(window->TotalEstimatedSize, qint64(2 * 1230));
  }

  void fileManagerDropShowsTheEstimateWithThousands() {
    QTemporaryDir scratch;
    const QDir dir(scratch.path());
    // A sparse file has the full length without over a gigabyte being written. 1,294,537,032 /
    // 1,048,576 is about 1234.567, shown rounded and with a thousands separator as 1,234.57.
    guitest::MakeSparseFile(dir.filePath("big.bin"), 1'294'537'032);
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    window->show();

    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(dir.filePath("big.bin"))});
    const QPoint at = window->files->viewport()->rect().center();
    // The events go to the viewport, the widget that receives drags in an item view, so this
    // covers the list's own event handling and not just the window's filesDragOver and
    // filesDragDrop.
    QDragEnterEvent enter(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->files->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->files->viewport(), &drop);
    QVERIFY(drop.isAccepted());

    QCOMPARE(ListedPaths(*window), QStringList({dir.filePath("big.bin")}));
    QCOMPARE(window->lblSize->text(), QString("Total Estimated Size: 1,234.57 MB"));
  }

  void refusesWhatIsNotALocalFile() {
    QTemporaryDir scratch;
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    QMimeData text;
    text.setText("hello");
    QMimeData remote;
    remote.setUrls({QUrl("https://example.org/a.iso")});
    QVERIFY(!window->filesDragOver(nullptr, &text));
    QVERIFY(!window->filesDragOver(nullptr, &remote));
    // Sent without a drag enter before it, so the drop itself has to turn down the remote URL; the
    // earlier refusals of filesDragOver do not help here.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->files->viewport(), &drop);
    QCOMPARE(window->files->count(), 0);
  }

  // The sizes 4000, 700 and 50 differ enough that the total tells which of them are still counted:
  // 4750 at first, 4050 once only the folder's 700 are taken off.
  void doubleClickRemovesEntries() {
    QTemporaryDir scratch;
    const QDir dir(scratch.path());
    dir.mkpath("keep");
    guitest::WriteFile(dir.filePath("keep/k.bin"), QByteArray(700, 'k'));
    guitest::WriteFile(dir.filePath("gone.bin"), QByteArray(4000, 'g'));
    guitest::WriteFile(dir.filePath("stays.bin"), QByteArray(50, 's'));
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(dir.filePath("gone.bin")), QUrl::fromLocalFile(dir.filePath("keep")),
                     QUrl::fromLocalFile(dir.filePath("stays.bin"))});
    window->filesDragDrop(nullptr, &dropped);
    QVERIFY(WaitForCounts(*window));
    QCOMPARE(window->TotalEstimatedSize, qint64(4750));
    window->show();
    // The clicks below aim at item rectangles, which need a window that is laid out and on screen.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // A file deleted since the drop: the entry goes, the estimate stays.
    QVERIFY(QFile::remove(dir.filePath("gone.bin")));
    const QRect first = window->files->visualItemRect(window->files->item(0));
    QTest::mouseClick(window->files->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseDClick(window->files->viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(ListedPaths(*window), QStringList({dir.filePath("keep"), dir.filePath("stays.bin")}));
    QCOMPARE(window->TotalEstimatedSize, qint64(4750));

    // A folder that still exists takes its size with it.
    const QRect folder = window->files->visualItemRect(window->files->item(0));
    QTest::mouseClick(window->files->viewport(), Qt::LeftButton, {}, folder.center());
    QTest::mouseDClick(window->files->viewport(), Qt::LeftButton, {}, folder.center());
    QVERIFY(WaitForCounts(*window));
    QCOMPARE(ListedPaths(*window), QStringList({dir.filePath("stays.bin")}));
    QCOMPARE(window->TotalEstimatedSize, qint64(4050));
  }

  // Add takes the browser's selection (or the tree's folder); Delete and
  // Backspace remove the selected entries with their sizes; Undo puts the
  // last removal back where it was, Clear All included.
  void addDeleteAndUndo() {
    QTemporaryDir scratch;
    const QDir dir(scratch.path());
    guitest::WriteFile(dir.filePath("a.txt"), QByteArray(100, 'a'));
    guitest::WriteFile(dir.filePath("b.txt"), QByteArray(20, 'b'));
    guitest::WriteFile(dir.filePath("c.txt"), QByteArray(3, 'c'));
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    window->show();
    // Key events and shortcuts depend on the focus, which a window has only while it is active.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    window->browser->ShowFolder(dir.path());
    QVERIFY(WaitForListed(*window, {"a.txt", "b.txt", "c.txt"}));
    window->browser->SelectInList({"a.txt", "b.txt", "c.txt"});
    QTest::mouseClick(window->btnAdd, Qt::LeftButton);
    const QStringList all = {dir.filePath("a.txt"), dir.filePath("b.txt"), dir.filePath("c.txt")};
    QCOMPARE(ListedPaths(*window), all);
    // 100 + 20 + 3 = 123. The sizes are chosen so that a total names its files: 103 is a and c, 20
    // is b alone.
    QCOMPARE(window->TotalEstimatedSize, qint64(123));
    QVERIFY(!window->btnRemove->isEnabled());  // nothing selected

    window->files->setFocus();
    window->files->setCurrentRow(1);
    QTest::keyClick(window->files, Qt::Key_Delete);
    QCOMPARE(ListedPaths(*window), QStringList({all[0], all[2]}));
    QCOMPARE(window->TotalEstimatedSize, qint64(103));
    // The middle entry was removed, so comparing with the whole list shows that Undo puts it back
    // at row 1 and not at the end.
    QTest::keyClick(window->files, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ListedPaths(*window), all);
    QCOMPARE(window->TotalEstimatedSize, qint64(123));

    window->files->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    // Select adds row 2 to the selection without dropping row 0. This leaves a gap at row 1, so
    // the undo below has to restore two separate places.
    window->files->setCurrentRow(2, QItemSelectionModel::Select);
    QTest::keyClick(window->files, Qt::Key_Backspace);
    QCOMPARE(ListedPaths(*window), QStringList({all[1]}));
    QCOMPARE(window->TotalEstimatedSize, qint64(20));
    QVERIFY(window->actUndoRemove->isEnabled());
    window->actUndoRemove->trigger();
    QCOMPARE(ListedPaths(*window), all);
    // Both removals so far have been undone, so nothing is left to put back.
    QVERIFY(!window->actUndoRemove->isEnabled());

    QTest::mouseClick(window->btnClearLayout, Qt::LeftButton);
    QCOMPARE(window->files->count(), 0);
    window->actUndoRemove->trigger();
    QCOMPARE(ListedPaths(*window), all);
    QCOMPARE(window->TotalEstimatedSize, qint64(123));

    // Insert in the browser's list adds its selection; nothing else does.
    window->browser->SelectInList({"c.txt"});
    window->browser->fileList->setFocus();
    QTest::keyClick(window->browser->fileList, Qt::Key_Insert);
    // c.txt is already listed, so this is a second entry at row 3. value() gives an empty string
    // when the row is missing, which fails the comparison instead of reading past the end.
    QCOMPARE(ListedPaths(*window).value(3), all[2]);
    window->files->setFocus();
    QTest::keyClick(window->files, Qt::Key_Insert);
    QCOMPARE(window->files->count(), 4);
  }

  void clearAllEmptiesListAndEstimate() {
    QTemporaryDir scratch;
    const QDir dir(scratch.path());
    dir.mkpath("tree");
    guitest::WriteFile(dir.filePath("tree/t.bin"), QByteArray(10, 't'));
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(dir.filePath("tree"))});
    window->filesDragDrop(nullptr, &dropped);
    // Clear All is pressed without waiting for the folder's count. Were a late result still added,
    // the total checked at the end would be 10 instead of 0.
    QTest::mouseClick(window->btnClearLayout, Qt::LeftButton);
    QCOMPARE(window->files->count(), 0);
    QCOMPARE(window->TotalEstimatedSize, qint64(0));
    // An empty compilation shows a single space, not a size of zero.
    QCOMPARE(window->lblSize->text(), QString(" "));
    // A count still running when the list was cleared does not come back.
    QVERIFY(WaitForCounts(*window));
    QCOMPARE(window->TotalEstimatedSize, qint64(0));
    QCOMPARE(window->lblSize->text(), QString(" "));
  }

  void viewStylesAndPlaces() {
    QTemporaryDir scratch;
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    QCOMPARE(window->sComboBox1->currentText(), QString("Icons"));
    // The window starts with Icons, so that style comes last: each step then changes the selection
    // and the final one switches back to Icons from another style.
    const struct {
      const char* item;
      app::TViewStyle style;
      QWidget* view;
      QListView::ViewMode mode;
    } styles[] = {
        {"List", app::TViewStyle::List, window->browser->fileList, QListView::ListMode},
        {"Report", app::TViewStyle::Report, window->browser->fileDetails, QListView::ListMode},
        {"SmallIcons", app::TViewStyle::SmallIcons, window->browser->fileList, QListView::ListMode},
        {"Icons", app::TViewStyle::Icons, window->browser->fileList, QListView::IconMode},
    };
    // Every style drags (a list view turns dragging off with its mode).
    QVERIFY(window->browser->fileList->dragEnabled());
    for (const auto& s : styles) {
      window->sComboBox1->setCurrentText(s.item);
      QCOMPARE(window->browser->ViewStyle(), s.style);
      QCOMPARE(window->browser->fileView->currentWidget(), s.view);
      // The mode is compared only for fileList; the one in the Report row is not used. List and
      // SmallIcons share both widget and mode, so ViewStyle() alone tells them apart here.
      if (s.view == window->browser->fileList) QCOMPARE(window->browser->fileList->viewMode(), s.mode);
      auto* view = qobject_cast<QAbstractItemView*>(s.view);
      QVERIFY2(view->dragEnabled() && view->dragDropMode() == QAbstractItemView::DragOnly, s.item);
      QVERIFY(window->filesDragOver(view, nullptr));
    }
    // One unit system with the size texts: MB of 1,048,576 bytes.
    QCOMPARE(app::SizeText(300), QString("300 bytes"));
    // 12,595 / 1024 is about 12.2998, rounded to one decimal place, while 300 stays below 1024 and
    // is given in bytes.
    QCOMPARE(app::SizeText(12'595), QString("12.3 KB"));
    QCOMPARE(app::SizeText(1'294'537'032), QString("1,234.57 MB"));
    const QStringList places = app::TShellBrowser::Places();
    QCOMPARE(places.value(0), QDir::homePath());
    QCOMPARE(places.value(1), QString("/"));
    // Choosing a place shows it in the tree and the list.
    window->browser->folderCombo->setCurrentIndex(1);
    // QComboBox emits activated only when the user chooses, not on setCurrentIndex, so the test
    // emits it itself. Index 1 is taken to be the second place, "/".
    emit window->browser->folderCombo->activated(1);
    QCOMPARE(window->browser->CurrentFolder(), QString("/"));
  }
};

// Supplies a main() with the application object that widgets need, and runs the private slots in
// the order they are declared.
QTEST_MAIN(CompilationTest)
#include "compilation_test.moc"
