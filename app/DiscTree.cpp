#include "app/DiscTree.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPalette>

#include <algorithm>

#include "app/Browser.h"

namespace app {

struct TDiscTreeModel::TNode {
  enum TKind { Disc, Folder, File, Link };
  uint64_t Id = 0;
  TNode* Parent = nullptr;
  TKind Kind = File;
  QString Name;
  QString Key;  // the name case-folded: the order a reader lists names in
  QString Source;
  int64_t Size = -1;  // bytes; -1 while a folder is counted
  bool Listed = false;  // a folder's children have been read
  bool OnDisc = false;  // recorded on the disc already, kept by the recording
  TNodes Children;      // in the order of Less
};

namespace {

// More changes than this at scattered places of the root are applied as a
// reset of the model, which costs one pass instead of one move per place.
constexpr size_t kMostScatteredRuns = 64;

template <typename Node>
bool Less(const Node& a, const Node& b) {
  if (const int byKey = a.Key.compare(b.Key); byKey != 0) return byKey < 0;
  if (const int byName = a.Name.compare(b.Name); byName != 0) return byName < 0;
  return a.Id < b.Id;
}

template <typename Node>
bool PtrLess(const std::unique_ptr<Node>& a, const std::unique_ptr<Node>& b) {
  return Less(*a, *b);
}

}  // namespace

TDiscTreeModel::TDiscTreeModel(QObject* parent)
    : QAbstractItemModel(parent), counter_(new TFolderSizeCounter(this)) {
  disc_ = std::make_unique<TNode>();
  disc_->Kind = TNode::Disc;
  disc_->Listed = true;
  disc_->Size = 0;
  connect(counter_, &TFolderSizeCounter::allCounted, this, &TDiscTreeModel::sizesCounted);
}

TDiscTreeModel::~TDiscTreeModel() = default;

void TDiscTreeModel::Follow(QAbstractItemModel* list) {
  if (list_) list_->disconnect(this);
  list_ = list;
  connect(list, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
    for (int row = first; row <= last; ++row) pending_.push_back({true, list_->index(row, 0).data().toString()});
    ScheduleApply();
  });
  connect(list, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
    for (int row = first; row <= last; ++row) pending_.push_back({false, list_->index(row, 0).data().toString()});
    ScheduleApply();
  });
  // A text changed in place or the list emptied: read anew.
  auto resetLater = [this] {
    resetPending_ = true;
    ScheduleApply();
  };
  connect(list, &QAbstractItemModel::modelReset, this, resetLater);
  connect(list, &QAbstractItemModel::dataChanged, this, resetLater);
  Reset();
}

void TDiscTreeModel::SetLabel(const QString& label) {
  disc_->Name = label;
  const QModelIndex disc = DiscIndex();
  emit dataChanged(disc, disc, {Qt::DisplayRole});
}

void TDiscTreeModel::ScheduleApply() {
  if (applyScheduled_) return;
  applyScheduled_ = true;
  QMetaObject::invokeMethod(this, &TDiscTreeModel::ApplyPendingChanges, Qt::QueuedConnection);
}

void TDiscTreeModel::ApplyPendingChanges() {
  applyScheduled_ = false;
  if (resetPending_) {
    Reset();
    return;
  }
  if (pending_.empty()) return;
  const std::vector<TChange> changes = std::move(pending_);
  pending_.clear();
  // An entry added and taken again within one batch (a row moved) needs
  // no node; the rest are nodes to make or to drop.
  std::vector<QString> added;
  QMultiHash<QString, size_t> addedAt;
  // The present entries by path, gathered at the first removal only: a
  // batch of additions costs nothing per entry already there.
  QMultiHash<QString, TNode*> present;
  bool presentKnown = false;
  std::vector<TNode*> removed;
  for (const TChange& change : changes) {
    // A path listed more than once is one entry: only its first listing
    // makes a node and only its last removal drops it.
    if (change.Added) {
      if (++listed_[change.Path] > 1) continue;
      addedAt.insert(change.Path, added.size());
      added.push_back(change.Path);
      continue;
    }
    if (const auto count = listed_.find(change.Path); count != listed_.end() && --count.value() > 0) continue;
    listed_.remove(change.Path);
    if (const auto at = addedAt.find(change.Path); at != addedAt.end()) {
      added[at.value()].clear();
      addedAt.erase(at);
      continue;
    }
    if (!presentKnown) {
      for (const auto& node : disc_->Children) present.insert(node->Source, node.get());
      presentKnown = true;
    }
    if (const auto node = present.find(change.Path); node != present.end()) {
      removed.push_back(node.value());
      present.erase(node);
    }
  }
  ApplyRemovals(std::move(removed));
  TNodes nodes;
  for (const QString& path : added) {
    if (!path.isEmpty()) nodes.push_back(MakeNode(disc_.get(), path, QFileInfo(path).fileName()));
  }
  ApplyAdditions(std::move(nodes));
}

void TDiscTreeModel::Reset() {
  resetPending_ = false;
  pending_.clear();
  counter_->Cancel();
  beginResetModel();
  // What is on the disc stays; the list's entries are made anew.
  TNodes kept;
  for (auto& node : disc_->Children) {
    if (node->OnDisc) {
      kept.push_back(std::move(node));
    } else {
      Forget(node.get());
    }
  }
  disc_->Children = std::move(kept);
  total_ = 0;
  listed_.clear();
  if (list_) {
    for (int row = 0; row < list_->rowCount(); ++row) {
      const QString path = list_->index(row, 0).data().toString();
      if (++listed_[path] > 1) continue;
      disc_->Children.push_back(MakeNode(disc_.get(), path, QFileInfo(path).fileName()));
    }
  }
  std::sort(disc_->Children.begin(), disc_->Children.end(), PtrLess<TNode>);
  disc_->Size = total_ + onDiscSize_;
  endResetModel();
}

std::unique_ptr<TDiscTreeModel::TNode> TDiscTreeModel::MakeNode(TNode* parent, const QString& path,
                                                                const QString& name) {
  auto node = std::make_unique<TNode>();
  node->Id = nextId_++;
  node->Parent = parent;
  node->Source = path;
  // A folder added as "/" keeps its path as its name.
  node->Name = name.isEmpty() ? path : name;
  node->Key = node->Name.toCaseFolded();
  const QFileInfo info(path);
  if (info.isSymLink()) {
    node->Kind = TNode::Link;
    node->Size = 0;
  } else if (info.isDir()) {
    node->Kind = TNode::Folder;
    CountFolder(node.get());
  } else {
    node->Kind = TNode::File;
    node->Size = info.exists() ? info.size() : 0;
    if (parent == disc_.get()) AddToSizes(node.get(), node->Size);
  }
  byId_.insert(node->Id, node.get());
  return node;
}

void TDiscTreeModel::CountFolder(TNode* node) {
  counter_->Count(QFile::encodeName(node->Source).toStdString(),
                  [this, id = node->Id](int64_t size) { FolderCounted(id, size); });
}

void TDiscTreeModel::FolderCounted(uint64_t id, int64_t size) {
  TNode* node = byId_.value(id);
  if (!node) return;  // removed meanwhile
  node->Size = size;
  const QModelIndex cell = IndexOf(node, SizeColumn);
  emit dataChanged(cell, cell, {Qt::DisplayRole});
  AddToSizes(node, size);
}

// Only the entries of the root add up to the disc: what lies below a
// folder is counted in the folder's size already.
void TDiscTreeModel::AddToSizes(TNode* node, int64_t bytes) {
  if (node->Parent != disc_.get() || bytes == 0) return;
  total_ += bytes;
  disc_->Size = total_ + onDiscSize_;
  const QModelIndex disc = DiscIndex().siblingAtColumn(SizeColumn);
  emit dataChanged(disc, disc, {Qt::DisplayRole});
}

// Drops node and everything below it from the numbering; the sizes of an
// entry of the root leave the total.
void TDiscTreeModel::Forget(TNode* node) {
  if (node->Parent == disc_.get() && !node->OnDisc && node->Size > 0) total_ -= node->Size;
  std::vector<TNode*> stack{node};
  while (!stack.empty()) {
    TNode* next = stack.back();
    stack.pop_back();
    byId_.remove(next->Id);
    for (auto& child : next->Children) stack.push_back(child.get());
  }
}

void TDiscTreeModel::ApplyRemovals(std::vector<TNode*> removed) {
  if (removed.empty()) return;
  std::vector<int> rows;
  rows.reserve(removed.size());
  for (TNode* node : removed) rows.push_back(RowOf(node));
  std::sort(rows.begin(), rows.end());
  size_t runs = 1;
  for (size_t i = 1; i < rows.size(); ++i) runs += rows[i] != rows[i - 1] + 1 ? 1 : 0;
  TNodes& children = disc_->Children;
  const bool reset = runs > kMostScatteredRuns;
  if (reset) beginResetModel();
  // From the last run up, so that the rows of the runs above stay true.
  size_t end = rows.size();
  while (end > 0) {
    size_t begin = end - 1;
    while (begin > 0 && rows[begin - 1] == rows[begin] - 1) --begin;
    const int first = rows[begin], last = rows[end - 1];
    if (!reset) beginRemoveRows(DiscIndex(), first, last);
    for (int row = first; row <= last; ++row) Forget(children[static_cast<size_t>(row)].get());
    children.erase(children.begin() + first, children.begin() + last + 1);
    if (!reset) endRemoveRows();
    end = begin;
  }
  disc_->Size = total_ + onDiscSize_;
  if (reset) {
    endResetModel();
  } else {
    const QModelIndex disc = DiscIndex().siblingAtColumn(SizeColumn);
    emit dataChanged(disc, disc, {Qt::DisplayRole});
  }
}

void TDiscTreeModel::ApplyAdditions(TNodes added) {
  if (added.empty()) return;
  std::sort(added.begin(), added.end(), PtrLess<TNode>);
  TNodes& children = disc_->Children;
  // Where each new node goes among the present ones; equal places make one run.
  std::vector<size_t> places;
  places.reserve(added.size());
  for (const auto& node : added) {
    places.push_back(static_cast<size_t>(
        std::upper_bound(children.begin(), children.end(), node, PtrLess<TNode>) - children.begin()));
  }
  size_t distinct = 1;
  for (size_t i = 1; i < places.size(); ++i) distinct += places[i] != places[i - 1] ? 1 : 0;
  if (distinct > kMostScatteredRuns) {
    beginResetModel();
    TNodes merged;
    merged.reserve(children.size() + added.size());
    std::merge(std::make_move_iterator(children.begin()), std::make_move_iterator(children.end()),
               std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()),
               std::back_inserter(merged), PtrLess<TNode>);
    children = std::move(merged);
    endResetModel();
    return;
  }
  // From the last place up, so that the places before stay true.
  size_t end = added.size();
  while (end > 0) {
    size_t begin = end - 1;
    while (begin > 0 && places[begin - 1] == places[begin]) --begin;
    const int first = static_cast<int>(places[begin]);
    beginInsertRows(DiscIndex(), first, first + static_cast<int>(end - begin) - 1);
    children.insert(children.begin() + first, std::make_move_iterator(added.begin() + static_cast<long>(begin)),
                    std::make_move_iterator(added.begin() + static_cast<long>(end)));
    endInsertRows();
    end = begin;
  }
}

int TDiscTreeModel::RowOf(const TNode* node) const {
  if (!node->Parent) return 0;
  const TNodes& siblings = node->Parent->Children;
  const auto at = std::lower_bound(siblings.begin(), siblings.end(), node,
                                   [](const std::unique_ptr<TNode>& a, const TNode* b) { return Less(*a, *b); });
  return static_cast<int>(at - siblings.begin());
}

QModelIndex TDiscTreeModel::IndexOf(TNode* node, int column) const {
  return createIndex(RowOf(node), column, node);
}

TDiscTreeModel::TNode* TDiscTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<TNode*>(index.internalPointer()) : nullptr;
}

QModelIndex TDiscTreeModel::DiscIndex() const { return createIndex(0, NameColumn, disc_.get()); }

void TDiscTreeModel::DropOnDisc() {
  TNodes& children = disc_->Children;
  const auto onDisc = std::stable_partition(children.begin(), children.end(),
                                            [](const std::unique_ptr<TNode>& node) { return !node->OnDisc; });
  for (auto node = onDisc; node != children.end(); ++node) Forget(node->get());
  children.erase(onDisc, children.end());
  onDiscSize_ = 0;
}

void TDiscTreeModel::SetOnDisc(const std::vector<TOnDisc>& entries) {
  // Shown again after every job and medium check: unchanged, the view
  // keeps its open folders.
  if (entries == onDiscShown_) return;
  onDiscShown_ = entries;
  beginResetModel();
  DropOnDisc();
  // The folders made so far by their paths; an entry whose folder is not
  // (yet) there is not shown, whatever order the list comes in.
  QHash<QString, TNode*> folders;
  folders.insert(QString(), disc_.get());
  std::vector<TNode*> made;
  made.reserve(entries.size());
  for (const TOnDisc& entry : entries) {
    const qsizetype slash = entry.Path.lastIndexOf('/');
    if (slash < 0 || slash + 1 == entry.Path.size()) continue;
    TNode* parent = folders.value(entry.Path.left(slash));
    if (!parent || folders.contains(entry.Path)) continue;
    auto node = std::make_unique<TNode>();
    node->Id = nextId_++;
    node->Parent = parent;
    node->Name = entry.Path.mid(slash + 1);
    node->Key = node->Name.toCaseFolded();
    node->Kind = entry.Folder ? TNode::Folder : entry.Link ? TNode::Link : TNode::File;
    node->Size = entry.Folder || entry.Link ? 0 : std::max<int64_t>(entry.Size, 0);
    node->Listed = true;
    node->OnDisc = true;
    if (entry.Folder) folders.insert(entry.Path, node.get());
    byId_.insert(node->Id, node.get());
    made.push_back(node.get());
    parent->Children.push_back(std::move(node));
  }
  // Folder sizes from the bottom up: each folder came before what it holds.
  for (auto node = made.rbegin(); node != made.rend(); ++node) {
    if ((*node)->Parent == disc_.get()) {
      onDiscSize_ += (*node)->Size;
    } else {
      (*node)->Parent->Size += (*node)->Size;
    }
  }
  for (TNode* node : made) {
    if (node->Kind == TNode::Folder) std::sort(node->Children.begin(), node->Children.end(), PtrLess<TNode>);
  }
  std::sort(disc_->Children.begin(), disc_->Children.end(), PtrLess<TNode>);
  disc_->Size = total_ + onDiscSize_;
  endResetModel();
}

bool TDiscTreeModel::IsOnDisc(const QModelIndex& index) const {
  const TNode* node = NodeOf(index);
  return node && node->OnDisc;
}

QString TDiscTreeModel::SourcePath(const QModelIndex& index) const {
  const TNode* node = NodeOf(index);
  return node ? node->Source : QString();
}

QModelIndex TDiscTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= ColumnCount) return {};
  if (!parent.isValid()) return row == 0 ? createIndex(0, column, disc_.get()) : QModelIndex();
  const TNode* node = NodeOf(parent);
  if (static_cast<size_t>(row) >= node->Children.size()) return {};
  return createIndex(row, column, node->Children[static_cast<size_t>(row)].get());
}

QModelIndex TDiscTreeModel::parent(const QModelIndex& child) const {
  const TNode* node = NodeOf(child);
  if (!node || !node->Parent) return {};
  return IndexOf(node->Parent);
}

int TDiscTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return 1;
  if (parent.column() != NameColumn) return 0;
  return static_cast<int>(NodeOf(parent)->Children.size());
}

int TDiscTreeModel::columnCount(const QModelIndex&) const { return ColumnCount; }

bool TDiscTreeModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return true;
  if (parent.column() != NameColumn) return false;
  const TNode* node = NodeOf(parent);
  return node->Kind == TNode::Folder ? !node->Listed || !node->Children.empty() : !node->Children.empty();
}

bool TDiscTreeModel::canFetchMore(const QModelIndex& parent) const {
  const TNode* node = NodeOf(parent);
  return node && node->Kind == TNode::Folder && !node->Listed;
}

// A folder's content is read when it is first shown: what it holds now,
// hidden entries included, as the engine takes them; pipes, sockets and
// devices are left out as the disc leaves them out.
void TDiscTreeModel::fetchMore(const QModelIndex& parent) {
  TNode* node = NodeOf(parent);
  if (!canFetchMore(parent)) return;
  node->Listed = true;
  const QFileInfoList entries =
      QDir(node->Source).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  TNodes children;
  children.reserve(static_cast<size_t>(entries.size()));
  for (const QFileInfo& entry : entries) {
    if (!entry.isSymLink() && !entry.isDir() && !entry.isFile()) continue;
    children.push_back(MakeNode(node, entry.filePath(), entry.fileName()));
  }
  if (children.empty()) return;
  std::sort(children.begin(), children.end(), PtrLess<TNode>);
  beginInsertRows(parent.siblingAtColumn(NameColumn), 0, static_cast<int>(children.size()) - 1);
  node->Children = std::move(children);
  endInsertRows();
}

QVariant TDiscTreeModel::data(const QModelIndex& index, int role) const {
  const TNode* node = NodeOf(index);
  if (!node) return {};
  const bool size = index.column() == SizeColumn;
  switch (role) {
    case Qt::DisplayRole:
      if (!size) return node->Kind == TNode::Disc && node->Name.isEmpty() ? tr("(no label)") : node->Name;
      if (node->Kind == TNode::Link) return tr("link");
      return node->Size < 0 ? tr("counting...") : SizeText(node->Size);
    case Qt::DecorationRole:
      if (size) return {};
      switch (node->Kind) {
        case TNode::Disc: return icons_.icon(QAbstractFileIconProvider::Drive);
        case TNode::Folder: return icons_.icon(QAbstractFileIconProvider::Folder);
        default: return icons_.icon(QAbstractFileIconProvider::File);
      }
    case Qt::ToolTipRole:
      if (node->OnDisc) return tr("On the disc already: the recording keeps it");
      return node->Kind == TNode::Disc ? tr("The disc as it will be written") : node->Source;
    case Qt::AccessibleDescriptionRole:
      return node->OnDisc ? tr("on the disc already") : QVariant();
    case Qt::ForegroundRole:
      if (!node->OnDisc) return {};
      return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
    case Qt::FontRole: {
      if (!node->OnDisc) return {};
      QFont font;
      font.setItalic(true);
      return font;
    }
    case Qt::TextAlignmentRole:
      return size ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default:
      return {};
  }
}

QVariant TDiscTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == NameColumn ? tr("On the disc") : tr("Size");
}

}  // namespace app
