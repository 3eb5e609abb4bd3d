#include "app/Browser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTimer>

#include <algorithm>

namespace app {
namespace {

constexpr int kSizeColumn = 1;

// Sizes in the units of the rest of the window: KB of 1,024 bytes and MB
// of 1,048,576, not the model's own KiB and MiB.
//
// The model reads a file's size when it lists the folder and again only
// when the folder itself changes (a file added, removed or renamed): a file
// still being written when the folder was listed (a copy under way) would
// keep the size it had then. Its size is read anew each time it is shown,
// and RefreshSizes has the views show them again.
class TFileModel : public QFileSystemModel {
 public:
  using QFileSystemModel::QFileSystemModel;

  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || index.column() != kSizeColumn || isDir(index)) {
      return QFileSystemModel::data(index, role);
    }
    const QFileInfo now(filePath(index));
    return SizeText(now.exists() ? now.size() : size(index));
  }

  // The size cells of root's children are shown again: the views ask only
  // for the cells they show.
  void RefreshSizes(const QModelIndex& root) {
    const int rows = rowCount(root);
    if (rows > 0) emit dataChanged(index(0, kSizeColumn, root), index(rows - 1, kSizeColumn, root), {Qt::DisplayRole});
  }
};

// How often the sizes of the folder shown are read again.
constexpr int kSizeRefreshMs = 1000;

void MakeDragSource(QAbstractItemView* view) {
  view->setDragEnabled(true);
  view->setDragDropMode(QAbstractItemView::DragOnly);
  view->setDefaultDropAction(Qt::CopyAction);
}

}  // namespace

TShellBrowser::TShellBrowser(QWidget* parent) : QObject(parent) {
  folderModel_ = new QFileSystemModel(this);
  folderModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  folderModel_->setRootPath("/");
  folderModel_->setIconProvider(&iconProvider_);
  fileModel_ = new TFileModel(this);
  fileModel_->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);
  fileModel_->setIconProvider(&iconProvider_);

  folderCombo = new QComboBox(parent);
  folderCombo->setAccessibleName(tr("Place"));
  folderCombo->view()->setAccessibleName(tr("Places"));
  for (const QString& place : Places()) {
    const QString caption = place == QDir::homePath() ? tr("Home (%1)").arg(place)
                            : place == "/"            ? tr("File System (/)")
                                                      : place;
    folderCombo->addItem(caption, place);
  }

  folderTree = new QTreeView(parent);
  folderTree->setAccessibleName(tr("Folders"));
  folderTree->setModel(folderModel_);
  for (int column = 1; column < folderModel_->columnCount(); ++column) folderTree->hideColumn(column);
  folderTree->setHeaderHidden(true);
  folderTree->setSelectionMode(QAbstractItemView::SingleSelection);
  folderTree->setSortingEnabled(true);
  folderTree->sortByColumn(0, Qt::AscendingOrder);
  MakeDragSource(folderTree);

  fileView = new QStackedWidget(parent);
  fileList = new QListView(fileView);
  fileList->setAccessibleName(tr("Files"));
  fileList->setAccessibleDescription(tr("The files of the chosen folder; drag them into the compilation"));
  fileList->setModel(fileModel_);
  fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fileList->setResizeMode(QListView::Adjust);
  fileList->setWordWrap(true);
  MakeDragSource(fileList);
  fileDetails = new QTreeView(fileView);
  fileDetails->setAccessibleName(tr("Files"));
  fileDetails->setAccessibleDescription(tr("The files of the chosen folder; drag them into the compilation"));
  fileDetails->setModel(fileModel_);
  fileDetails->setSelectionModel(fileList->selectionModel());
  fileDetails->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fileDetails->setRootIsDecorated(false);
  fileDetails->setItemsExpandable(false);
  fileDetails->setSortingEnabled(true);
  fileDetails->sortByColumn(0, Qt::AscendingOrder);
  fileDetails->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  MakeDragSource(fileDetails);
  fileView->addWidget(fileList);
  fileView->addWidget(fileDetails);
  fileModel_->sort(0, Qt::AscendingOrder);

  connect(folderCombo, &QComboBox::activated, this, &TShellBrowser::folderComboChange);
  connect(folderTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { folderTreeCurrentChanged(current); });
  connect(fileList, &QListView::activated, this, &TShellBrowser::fileListActivated);
  connect(fileDetails, &QTreeView::activated, this, &TShellBrowser::fileListActivated);

  SetViewStyle(TViewStyle::Icons);
  ShowFolder(QDir::homePath());
  auto* sizeRefresh = new QTimer(this);
  sizeRefresh->setInterval(kSizeRefreshMs);
  connect(sizeRefresh, &QTimer::timeout, this, [this] {
    if (fileView->isVisible()) RefreshSizes();
  });
  sizeRefresh->start();
}

void TShellBrowser::RefreshSizes() { static_cast<TFileModel*>(fileModel_)->RefreshSizes(fileList->rootIndex()); }

QStringList TShellBrowser::Places() {
  QStringList places{QDir::homePath(), "/"};
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    const QString root = volume.rootPath();
    // Disks and discs the user mounted; not the system's own mounts.
    if (!volume.isValid() || !volume.isReady() || places.contains(root)) continue;
    if (!volume.device().startsWith("/dev/")) continue;
    if (root.startsWith("/boot") || root.startsWith("/snap/") || root == "/efi") continue;
    places << root;
  }
  return places;
}

void TShellBrowser::ShowFolder(const QString& folder) {
  const QString path = QDir(folder).absolutePath();
  // The folder shown chosen again: its sizes are read anew, the selection stays.
  if (path == currentFolder_) {
    RefreshSizes();
    return;
  }
  currentFolder_ = path;
  const QModelIndex treeIndex = folderModel_->index(path);
  if (treeIndex.isValid() && folderTree->currentIndex() != treeIndex) {
    folderTree->setCurrentIndex(treeIndex);
    folderTree->scrollTo(treeIndex);
  }
  const QModelIndex listRoot = fileModel_->setRootPath(path);
  fileList->setRootIndex(listRoot);
  fileDetails->setRootIndex(listRoot);
  fileList->clearSelection();
  const int place = folderCombo->findData(path);
  if (place >= 0) folderCombo->setCurrentIndex(place);
  emit folderShown(path);
}

void TShellBrowser::folderComboChange(int index) { ShowFolder(folderCombo->itemData(index).toString()); }

void TShellBrowser::folderTreeCurrentChanged(const QModelIndex& current) {
  if (current.isValid()) ShowFolder(folderModel_->filePath(current));
}

void TShellBrowser::fileListActivated(const QModelIndex& index) {
  if (fileModel_->isDir(index)) ShowFolder(fileModel_->filePath(index));
}

QString SizeText(qint64 bytes) {
  if (bytes < 1024) return QCoreApplication::translate("app::TShellBrowser", "%1 bytes").arg(bytes);
  if (bytes < 1048576) return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1) + " KB";
  return QLocale(QLocale::English).toString(static_cast<double>(bytes) / 1048576.0, 'f', 2) + " MB";
}

QString TShellBrowser::PathOf(const QModelIndex& index) {
  const auto* model = qobject_cast<const QFileSystemModel*>(index.model());
  return model ? model->filePath(index) : QString();
}

QString TShellBrowser::SelectedTreeFolder() const {
  const QModelIndexList selected = folderTree->selectionModel()->selectedRows();
  if (selected.isEmpty()) return QString();
  return folderModel_->filePath(selected.first());
}

std::vector<TShellBrowser::TEntry> TShellBrowser::SelectedListEntries() const {
  QModelIndexList selected = fileList->selectionModel()->selectedRows();
  std::sort(selected.begin(), selected.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<TEntry> entries;
  for (const QModelIndex& index : selected) {
    entries.push_back(TEntry{fileModel_->filePath(index), fileModel_->isDir(index)});
  }
  return entries;
}

void TShellBrowser::SelectInList(const QStringList& names) {
  QItemSelectionModel* selection = fileList->selectionModel();
  selection->clearSelection();
  const QDir folder(currentFolder_);
  for (const QString& name : names) {
    const QModelIndex index = fileModel_->index(folder.filePath(name));
    if (index.isValid()) selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

void TShellBrowser::SetViewStyle(TViewStyle style) {
  style_ = style;
  // A list view's mode and movement turn its dragging off when static:
  // every style drags into the compilation again once set.
  const auto keepDragging = qScopeGuard([this] { MakeDragSource(fileList); });
  if (style == TViewStyle::Report) {
    fileView->setCurrentWidget(fileDetails);
    return;
  }
  fileView->setCurrentWidget(fileList);
  fileList->setWrapping(true);
  fileList->setMovement(QListView::Static);
  if (style == TViewStyle::Icons) {
    // Large icons with the name below, row after row.
    fileList->setViewMode(QListView::IconMode);
    fileList->setFlow(QListView::LeftToRight);
    fileList->setIconSize(QSize(32, 32));
    fileList->setGridSize(QSize(100, 76));
    return;
  }
  // Small icons with the name beside them: row after row (SmallIcons) or
  // column after column (List).
  fileList->setViewMode(QListView::ListMode);
  fileList->setFlow(style == TViewStyle::List ? QListView::TopToBottom : QListView::LeftToRight);
  fileList->setIconSize(QSize(16, 16));
  fileList->setGridSize(style == TViewStyle::List ? QSize() : QSize(170, 22));
}

}  // namespace app
