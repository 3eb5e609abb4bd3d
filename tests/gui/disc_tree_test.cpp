// The compilation as the disc will hold it: the tree beside the compilation
// list follows adds, removals, undo, Clear All, project files and the disc
// label, shows folders with their content and sizes, and takes a large
// batch of entries in one step instead of one rebuild per entry.
#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

#include "GuiSupport.h"
#include "WindowOnMedium.h"
#include "app/Options.h"
#include "support/RunTool.h"

namespace {

// The names of the children of parent in the tree, in the order shown.
QStringList Names(const QAbstractItemModel& model, const QModelIndex& parent) {
  QStringList names;
  for (int row = 0; row < model.rowCount(parent); ++row) names << model.index(row, 0, parent).data().toString();
  return names;
}

QString SizeShown(const QModelIndex& index) {
  return index.siblingAtColumn(app::TDiscTreeModel::SizeColumn).data().toString();
}

QModelIndex Child(const QAbstractItemModel& model, const QModelIndex& parent, const QString& name) {
  for (int row = 0; row < model.rowCount(parent); ++row) {
    if (model.index(row, 0, parent).data().toString() == name) return model.index(row, 0, parent);
  }
  return {};
}

// The names the list's entries get on the disc, in a reader's order.
QStringList ListedAsOnDisc(const app::TfrmMain& window) {
  std::vector<std::pair<QString, QString>> keyed;  // case-folded, as given
  for (int i = 0; i < window.files->count(); ++i) {
    const QString name = QFileInfo(window.files->item(i)->text()).fileName();
    keyed.emplace_back(name.toCaseFolded(), name);
  }
  std::sort(keyed.begin(), keyed.end());
  QStringList names;
  for (const auto& [folded, name] : keyed) names << name;
  return names;
}

bool WaitForSizes(app::TfrmMain& window) {
  QCoreApplication::processEvents();
  if (!window.discModel->Counting()) return true;
  QSignalSpy counted(window.discModel, &app::TDiscTreeModel::sizesCounted);
  return counted.wait(10000);
}

}  // namespace

class DiscTreeTest : public QObject {
  Q_OBJECT

 private slots:
  void followsTheCompilationWithSizes() {
    guitest::TWindowOnMedium w("disc.img:dvd+rw");
    w.Write("src/Zeta.txt", QByteArray(200, 'z'));
    w.Write("src/alpha.txt", QByteArray(100, 'a'));
    w.Write("src/Photos/b.jpg", QByteArray(1000, 'b'));
    w.Write("src/Photos/a.jpg", QByteArray(30, 'a'));
    w.Write("src/Photos/deep/.hidden", QByteArray(5, 'h'));
    const QDir src(w.Scratch.filePath("src"));
    app::TfrmMain& window = *w.Window;
    const QAbstractItemModel& model = *window.discModel;
    w.Drop({src.filePath("Zeta.txt"), src.filePath("Photos"), src.filePath("alpha.txt")});
    QVERIFY(WaitForSizes(window));

    const QModelIndex disc = window.discModel->DiscIndex();
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(disc.data().toString(), QString("My Volume"));
    QCOMPARE(Names(model, disc), QStringList({"alpha.txt", "Photos", "Zeta.txt"}));
    QCOMPARE(SizeShown(Child(model, disc, "Photos")), QString("1.0 KB"));
    QCOMPARE(SizeShown(Child(model, disc, "Zeta.txt")), QString("200 bytes"));
    QCOMPARE(window.discModel->TotalSize(), qint64(1335));
    QCOMPARE(SizeShown(disc), QString("1.3 KB"));

    // A folder shows what it holds when opened, hidden entries included,
    // each subfolder with the size of its own tree.
    const QModelIndex photos = Child(model, disc, "Photos");
    QVERIFY(model.hasChildren(photos));
    window.discTree->expand(photos);
    QVERIFY(WaitForSizes(window));
    QCOMPARE(Names(model, photos), QStringList({"a.jpg", "b.jpg", "deep"}));
    QCOMPARE(SizeShown(Child(model, photos, "deep")), QString("5 bytes"));
    window.discTree->expand(Child(model, photos, "deep"));
    QCOMPARE(Names(model, Child(model, photos, "deep")), QStringList({".hidden"}));
    QCOMPARE(window.discModel->SourcePath(Child(model, photos, "b.jpg")), src.filePath("Photos/b.jpg"));

    // Remove, undo, Clear All and its undo.
    window.files->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);  // Zeta.txt
    window.RemoveSelectedEntries();
    QCoreApplication::processEvents();
    QCOMPARE(Names(model, disc), QStringList({"alpha.txt", "Photos"}));
    QCOMPARE(window.discModel->TotalSize(), qint64(1135));
    window.UndoRemove();
    QCoreApplication::processEvents();
    QCOMPARE(Names(model, disc), QStringList({"alpha.txt", "Photos", "Zeta.txt"}));
    window.btnClearLayout->click();
    QCoreApplication::processEvents();
    QCOMPARE(model.rowCount(disc), 0);
    QCOMPARE(window.discModel->TotalSize(), qint64(0));
    window.UndoRemove();
    QVERIFY(WaitForSizes(window));
    QCOMPARE(Names(model, disc), QStringList({"alpha.txt", "Photos", "Zeta.txt"}));
    QCOMPARE(window.discModel->TotalSize(), qint64(1335));

    // The label of the main window names the disc; a project opened
    // brings its entries and its label.
    window.edtLabel->selectAll();
    QTest::keyClicks(window.edtLabel, "Holiday");
    QCOMPARE(disc.data().toString(), QString("Holiday"));
    const QString project = w.Scratch.filePath("two.ombrel");
    window.files->setCurrentRow(2, QItemSelectionModel::ClearAndSelect);
    window.RemoveSelectedEntries();
    QVERIFY(window.SaveProject(project));
    window.btnClearLayout->click();
    window.edtLabel->setText("Other");
    QVERIFY(window.OpenProject(project));
    QVERIFY(WaitForSizes(window));
    QCOMPARE(disc.data().toString(), QString("Holiday"));
    QCOMPARE(Names(model, disc), ListedAsOnDisc(window));
    QCOMPARE(Names(model, disc).size(), 2);
  }

  // A disc the recording appends to shows what it holds (both sessions'
  // files, as the import takes them) told apart from the new entries and
  // out of reach of removal; a path listed twice is one entry until its
  // last listing goes.
  void appendableDiscShowsWhatItHolds() {
    // Two sessions recorded by the command line before the window starts.
    const auto recordTwoSessions = [](guitest::TWindowOnMedium& m) {
      const QDir src(m.Scratch.filePath("src"));
      QVERIFY(src.mkpath("one/Old/sub") && src.mkpath("two"));
      guitest::MakeSparseFile(src.filePath("one/Old/big.bin"), 3 * 1048576);
      guitest::WriteFile(src.filePath("one/Old/sub/b.txt"), QByteArray(50, 'b'));
      guitest::WriteFile(src.filePath("one/first.txt"), QByteArray(10, 'f'));
      guitest::WriteFile(src.filePath("two/second.txt"), QByteArray(20, 's'));
      const auto burn = [&m](const QStringList& paths) {
        std::vector<std::string> args = {"--virtual-drive", (m.Medium + ":dvd+r").toStdString(), "burn", "-d",
                                         m.Medium.toStdString()};
        for (const QString& path : paths) args.push_back(path.toStdString());
        return testing_support::RunCli(args);
      };
      const testing_support::ToolResult first = burn({src.filePath("one/Old"), src.filePath("one/first.txt")});
      QVERIFY2(first.Status == 0, first.Output.c_str());
      const testing_support::ToolResult second = burn({src.filePath("two/second.txt")});
      QVERIFY2(second.Status == 0, second.Output.c_str());
    };
    guitest::TWindowOnMedium w("two.img", recordTwoSessions);
    QVERIFY(!QTest::currentTestFailed());
    app::TfrmMain& window = *w.Window;
    const QAbstractItemModel& model = *window.discModel;
    const QModelIndex disc = window.discModel->DiscIndex();
    const QString added = w.Write("new.txt", QByteArray(100, 'n'));
    w.Drop({added, added});
    QVERIFY(WaitForSizes(window));
    QCOMPARE(window.files->count(), 2);
    QCOMPARE(Names(model, disc), QStringList({"first.txt", "new.txt", "Old", "second.txt"}));
    const QModelIndex old = Child(model, disc, "Old");
    QVERIFY(window.discModel->IsOnDisc(old));
    QVERIFY(window.discModel->IsOnDisc(Child(model, disc, "second.txt")));
    QVERIFY(!window.discModel->IsOnDisc(Child(model, disc, "new.txt")));
    QVERIFY(old.data(Qt::ForegroundRole).isValid());
    QVERIFY(!Child(model, disc, "new.txt").data(Qt::ForegroundRole).isValid());
    QCOMPARE(window.discModel->SourcePath(old), QString());
    window.discTree->expand(old);
    QCOMPARE(Names(model, old), QStringList({"big.bin", "sub"}));
    QCOMPARE(Names(model, Child(model, old, "sub")), QStringList({"b.txt"}));
    QCOMPARE(SizeShown(old), QString("3.00 MB"));
    QCOMPARE(window.discModel->OnDiscSize(), qint64(3 * 1048576 + 80));
    QCOMPARE(window.discModel->TotalSize(), qint64(100));  // the entry listed twice counts once
    QVERIFY2(window.pbCapacity->format().contains("(+3.00 MB on disc)"),
             qPrintable(window.pbCapacity->format()));

    // One listing of the path goes: the entry stays; the other goes too.
    window.files->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    window.RemoveSelectedEntries();
    QCoreApplication::processEvents();
    QVERIFY(Child(model, disc, "new.txt").isValid());
    window.files->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    window.RemoveSelectedEntries();
    QCoreApplication::processEvents();
    QVERIFY(!Child(model, disc, "new.txt").isValid());
    window.btnClearLayout->click();
    QCoreApplication::processEvents();
    // Clear All keeps the disc's files.
    QCOMPARE(Names(model, disc), QStringList({"first.txt", "Old", "second.txt"}));

    // Without "Keep files already on the disc" the new session starts afresh.
    window.frmOptions->chkKeepFiles->setChecked(false);
    window.RefreshMediumRoom();
    QCOMPARE(model.rowCount(disc), 0);
  }

  // A drop of many entries reaches the tree as one insertion; a single
  // entry added afterwards is one row inserted, not a rebuild; removals
  // scattered over the list leave the tree as the list is.
  void largeCompilationsChangeInSteps() {
    QTemporaryDir scratch;
    auto window = guitest::MainWindowWithDrive(QString(), QString(), scratch.path());
    QAbstractItemModel& model = *window->discModel;
    const QModelIndex disc = window->discModel->DiscIndex();
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    constexpr int kEntries = 100'000;
    QStringList paths;
    for (int i = 0; i < kEntries; ++i) paths << scratch.filePath(QString("f%1").arg(i * 7919 % kEntries, 6, 10, QChar('0')));
    window->files->addItems(paths);
    QCoreApplication::processEvents();
    QCOMPARE(model.rowCount(disc), kEntries);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(model.index(0, 0, disc).data().toString(), QString("f000000"));
    QCOMPARE(model.index(kEntries - 1, 0, disc).data().toString(), QString("f099999"));

    window->files->addItem(scratch.filePath("f050000b"));
    QCoreApplication::processEvents();
    QCOMPARE(inserted.size(), 2);
    QCOMPARE(inserted.last().at(1).toInt(), 50'001);
    QCOMPARE(reset.size(), 0);

    // Every third entry of the first 3,000 rows of the list goes, then
    // one row moves (taken and put back elsewhere in one turn).
    for (int row = 3000 - 3; row >= 0; row -= 3) delete window->files->takeItem(row);
    QListWidgetItem* moved = window->files->takeItem(10);
    window->files->insertItem(0, moved);
    QCoreApplication::processEvents();
    QCOMPARE(model.rowCount(disc), window->files->count());
    QCOMPARE(Names(model, disc), ListedAsOnDisc(*window));
  }
};

QTEST_MAIN(DiscTreeTest)
#include "disc_tree_test.moc"
