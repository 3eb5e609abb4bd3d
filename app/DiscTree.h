// The compilation as the disc will hold it: one top item for the disc
// (its label and the size of what it will hold), under it each entry of
// the compilation list (a folder with its whole tree, a file in the root),
// names sorted as a reader lists them, with sizes.
//
// The model follows the compilation list's model: rows added, removed or
// reset there reach it in batches, one per turn of the event loop, so that
// a drop of many thousands of files is merged in once instead of row by
// row. A folder's content is read only when the view asks for it (it is
// expanded), and folder sizes are counted on a worker.
//
// The same source path given twice is one entry, as the engine's
// compilation takes it once. What an appendable disc already holds (the
// session the recording imports) is shown too, told apart from the new
// entries: it is no entry of the list, so nothing removes it.
#pragma once

#include <QAbstractItemModel>
#include <QFileIconProvider>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/SizeCount.h"

namespace app {

class TDiscTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum TColumn { NameColumn, SizeColumn, ColumnCount };

  explicit TDiscTreeModel(QObject* parent = nullptr);
  ~TDiscTreeModel() override;

  // Follows list, whose rows' display texts are the source paths of the
  // compilation's entries; what it holds now is taken at once.
  void Follow(QAbstractItemModel* list);
  // The disc's label shown on the top item.
  void SetLabel(const QString& label);
  // Applies the changes of the list noted so far (done by itself on the
  // next turn of the event loop).
  void ApplyPendingChanges();

  // The index of the disc's top item.
  QModelIndex DiscIndex() const;
  // The source path of an entry; empty for the disc's top item and for
  // what is on the disc already.
  QString SourcePath(const QModelIndex& index) const;
  // What the disc in the drive already holds and the recording keeps:
  // paths on the disc ("/Docs/a.txt"), each folder before what it holds.
  // Replaces what was shown before; an empty list shows none.
  struct TOnDisc {
    QString Path;
    bool Folder = false;
    bool Link = false;
    int64_t Size = 0;
    bool operator==(const TOnDisc&) const = default;
  };
  void SetOnDisc(const std::vector<TOnDisc>& entries);
  // Whether the entry is on the disc already (not a new one).
  bool IsOnDisc(const QModelIndex& index) const;
  // Bytes of the files already on the disc (they take no new room).
  int64_t OnDiscSize() const { return onDiscSize_; }
  // Bytes the disc will hold from the entries whose sizes are known.
  int64_t TotalSize() const { return total_; }
  // True while folder sizes are still being counted.
  bool Counting() const { return counter_->Busy(); }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 signals:
  // Every folder size asked for so far has been counted.
  void sizesCounted();

 private:
  struct TNode;
  using TNodes = std::vector<std::unique_ptr<TNode>>;
  // A change of the list not yet applied: a source path added or removed.
  struct TChange {
    bool Added;
    QString Path;
  };

  std::unique_ptr<TNode> MakeNode(TNode* parent, const QString& path, const QString& name);
  void CountFolder(TNode* node);
  void FolderCounted(uint64_t id, int64_t size);
  void AddToSizes(TNode* node, int64_t bytes);
  void Forget(TNode* node);
  int RowOf(const TNode* node) const;
  QModelIndex IndexOf(TNode* node, int column = NameColumn) const;
  TNode* NodeOf(const QModelIndex& index) const;
  void ScheduleApply();
  // The list's entries as they stand now, read anew.
  void Reset();
  void ApplyRemovals(std::vector<TNode*> removed);
  void ApplyAdditions(TNodes added);

  QAbstractItemModel* list_ = nullptr;
  std::unique_ptr<TNode> disc_;
  std::vector<TChange> pending_;
  bool applyScheduled_ = false;
  bool resetPending_ = false;
  // Every node by its number, for the sizes that come back from the worker.
  QHash<uint64_t, TNode*> byId_;
  // How often each source path is in the list: the node goes with the last.
  QHash<QString, int> listed_;
  int64_t onDiscSize_ = 0;
  std::vector<TOnDisc> onDiscShown_;
  void DropOnDisc();
  uint64_t nextId_ = 1;
  int64_t total_ = 0;
  TFolderSizeCounter* counter_;
  QFileIconProvider icons_;
};

}  // namespace app
