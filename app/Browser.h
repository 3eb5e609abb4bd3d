// The built-in file browser the user drags from: a combo box of places
// (home, the file system root, mounted volumes), a tree of folders and a
// list of the folder's folders and files, all three linked.
#pragma once

#include <QComboBox>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QListView>
#include <QStackedWidget>
#include <QStringList>
#include <QTreeView>
#include <QWidget>

namespace app {

enum class TViewStyle { Icons, List, Report, SmallIcons };

// A file's size as the browser shows it: "512 bytes", "12.3 KB", "1,234.57 MB".
QString SizeText(qint64 bytes);

class TShellBrowser : public QObject {
  Q_OBJECT
 public:
  explicit TShellBrowser(QWidget* parent);

  QComboBox* folderCombo;
  QTreeView* folderTree;
  QStackedWidget* fileView;  // fileList for three styles, fileDetails for Report
  QListView* fileList;
  QTreeView* fileDetails;

  // The places of the combo box: home, "/", then mounted volumes.
  static QStringList Places();

  // Shows folder in all three: the tree's current folder, the list's
  // content and, when it is a place, the combo box's item.
  void ShowFolder(const QString& folder);
  // Shows the sizes of the folder's files as the file system has them now
  // (done every second while the list is visible).
  void RefreshSizes();
  QString CurrentFolder() const { return currentFolder_; }

  // The path of an entry of the tree or of the list.
  static QString PathOf(const QModelIndex& index);
  // The folder selected in the tree; empty when none.
  QString SelectedTreeFolder() const;
  // The entries selected in the list, in list order, with whether each is a folder.
  struct TEntry {
    QString Path;
    bool IsFolder = false;
  };
  std::vector<TEntry> SelectedListEntries() const;
  // Selects the named entries of the current folder in the list.
  void SelectInList(const QStringList& names);

  void SetViewStyle(TViewStyle style);
  TViewStyle ViewStyle() const { return style_; }

  // True when source is one of the browser's views (a drag started there).
  bool IsTreeSource(const QObject* source) const { return source == folderTree; }
  bool IsListSource(const QObject* source) const { return source == fileList || source == fileDetails; }

 signals:
  // The list shows folder's content (its loading may still go on).
  void folderShown(const QString& folder);

 private:
  void folderComboChange(int index);
  void folderTreeCurrentChanged(const QModelIndex& current);
  void fileListActivated(const QModelIndex& index);

  // Icons from the style where the desktop has no icon theme (a plain
  // window manager), as Qt's own file dialog shows them.
  QFileIconProvider iconProvider_;
  QFileSystemModel* folderModel_;
  QFileSystemModel* fileModel_;
  QString currentFolder_;
  TViewStyle style_ = TViewStyle::Icons;
};

}  // namespace app
