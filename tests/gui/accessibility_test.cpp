// What a screen reader gets from the application: every window and dialog
// walked through Qt's accessibility interfaces, no control a user can
// reach without a name, descriptions where a control's purpose is not
// plain from its name, and the compilation, the log and the bars told as
// what they are, with their values.
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QComboBox>
#include <QMenuBar>
#include <QMimeData>
#include <QtTest>

#include "GuiSupport.h"
#include "app/CheckDialog.h"
#include "app/ComboBoxAccessible.h"
#include "app/DiscJobs.h"
#include "app/Info.h"
#include "app/Infos.h"
#include "app/Options.h"

namespace {

// Roles a user acts on or reads a value from.
bool Interactive(QAccessible::Role role) {
  switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::Table:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ProgressBar:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Link:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
      return true;
    default:
      return false;
  }
}

// Items of views are named by their data: the walk stops at the view.
bool HoldsItems(QAccessible::Role role) {
  return role == QAccessible::List || role == QAccessible::Tree || role == QAccessible::Table ||
         role == QAccessible::ScrollBar;
}

// The interactive controls without a name under iface, each with its path.
void FindUnnamed(QAccessibleInterface* iface, const QString& path, QStringList& unnamed, int& controls) {
  if (!iface || iface->state().invisible) return;
  const QString name = iface->text(QAccessible::Name);
  const QString here = path + "/" + (name.isEmpty() ? QString("<%1>").arg(iface->role()) : name);
  if (Interactive(iface->role())) {
    ++controls;
    QObject* object = iface->object();
    if (name.trimmed().isEmpty()) {
      unnamed << here + " (" + (object ? QString(object->metaObject()->className()) : QString("?")) + ")";
    }
  }
  if (HoldsItems(iface->role())) return;
  for (int i = 0; i < iface->childCount(); ++i) FindUnnamed(iface->child(i), here, unnamed, controls);
}

QStringList UnnamedIn(QWidget* window, int& controls) {
  QStringList unnamed;
  controls = 0;
  FindUnnamed(QAccessible::queryAccessibleInterface(window), window->windowTitle(), unnamed, controls);
  return unnamed;
}

QAccessibleInterface* Of(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT

  QTemporaryDir scratch_;
  std::unique_ptr<app::TfrmMain> window_;

 private slots:
  void initTestCase() {
    app::InstallComboBoxAccessibility();
    window_ = guitest::MainWindowWithDrive(scratch_.filePath("disc.img"), "cdr", scratch_.path());
    guitest::WriteFile(scratch_.filePath("a.txt"), "a");
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(scratch_.filePath("a.txt"))});
    window_->filesDragDrop(nullptr, &dropped);
    window_->show();
  }

  void everyWindowNamesEveryControl_data() {
    QTest::addColumn<QString>("which");
    for (const char* which : {"main", "options", "media infos", "check", "about", "save disc", "copy disc", "burn iso"}) {
      QTest::newRow(which) << which;
    }
  }
  void everyWindowNamesEveryControl() {
    QFETCH(QString, which);
    QWidget* window = window_.get();
    if (which == "options") window = window_->frmOptions;
    if (which == "media infos") {
      window_->FillMediaInfos();
      window = window_->FrmInfos;
    }
    if (which == "check") {
      engine::TCheckReport report;
      report.LaidOut = true;
      report.Names.push_back({engine::TCheckView::Joliet, "a", "b", true});
      window_->frmCheck->ShowReport(report);
      window = window_->frmCheck;
    }
    if (which == "about") window = window_->frmInfo;
    if (which == "save disc") window = window_->frmSaveDisc;
    if (which == "copy disc") window = window_->frmCopyDisc;
    if (which == "burn iso") {
      window_->frmBurnIso->SetImage(scratch_.filePath("a.txt"));
      window = window_->frmBurnIso;
    }
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    int controls = 0;
    const QStringList unnamed = UnnamedIn(window, controls);
    if (window != window_.get()) window->hide();
    QVERIFY2(unnamed.isEmpty(), qPrintable("controls without a name:\n" + unnamed.join('\n')));
    // The about box has its links alone (labels that open the web site).
    QVERIFY2(controls >= 3 || which == "about", qPrintable(QString("only %1 controls found").arg(controls)));
  }

  // The menus: every entry named, in every menu of the menu bar.
  void everyMenuEntryIsNamed() {
    for (QAction* entry : window_->menuBar()->actions()) {
      QVERIFY(!entry->text().remove('&').isEmpty());
      for (QAction* item : entry->menu()->actions()) {
        QVERIFY2(item->isSeparator() || !item->text().remove('&').isEmpty(), qPrintable(entry->text()));
      }
    }
  }

  // The parts a user listens to most: what they are, what they hold, and
  // the bars' values.
  void theCompilationLogAndBarsAnnounceThemselves() {
    QAccessibleInterface* compilation = Of(window_->files);
    QCOMPARE(compilation->role(), QAccessible::List);
    QCOMPARE(compilation->text(QAccessible::Name), QString("Compilation"));
    QVERIFY(!compilation->text(QAccessible::Description).isEmpty());
    QCOMPARE(compilation->childCount(), 1);
    QVERIFY(compilation->child(0)->text(QAccessible::Name).endsWith("a.txt"));

    QAccessibleInterface* log = Of(window_->Memo1);
    QCOMPARE(log->text(QAccessible::Name), QString("Log"));
    QVERIFY(!log->text(QAccessible::Description).isEmpty());
    window_->AddLog(" >>> WRITE DONE.");
    QVERIFY(log->textInterface());
    QVERIFY(log->textInterface()->text(0, log->textInterface()->characterCount()).contains("WRITE DONE."));

    for (QWidget* bar : {static_cast<QWidget*>(window_->pb), static_cast<QWidget*>(window_->pbCapacity),
                         static_cast<QWidget*>(window_->scs), static_cast<QWidget*>(window_->dbs)}) {
      QAccessibleInterface* iface = Of(bar);
      QCOMPARE(iface->role(), QAccessible::ProgressBar);
      QVERIFY(!iface->text(QAccessible::Name).isEmpty());
      QVERIFY2(iface->valueInterface(), qPrintable(iface->text(QAccessible::Name)));
    }
    // The capacity bar says the compilation's share of the disc.
    QVERIFY(!Of(window_->pbCapacity)->text(QAccessible::Value).isEmpty());
    QVERIFY(!Of(window_->cbDrives)->text(QAccessible::Description).isEmpty());
  }

  // A combo box is named for what it is (Qt's own interface names it by its
  // current item on Linux); what it holds is its value, its list its child.
  void comboBoxesAreNamedForWhatTheyAreNotWhatTheyHold() {
    int boxes = 0;
    for (QWidget* window : {static_cast<QWidget*>(window_.get()), static_cast<QWidget*>(window_->frmOptions)}) {
      for (QComboBox* box : window->findChildren<QComboBox*>()) {
        if (box->window() != window) continue;  // inside a file dialog of its own
        ++boxes;
        QAccessibleInterface* iface = Of(box);
        const QString name = iface->text(QAccessible::Name);
        QCOMPARE(iface->role(), QAccessible::ComboBox);
        QVERIFY2(!box->accessibleName().isEmpty(), qPrintable("no name of its own: " + name));
        QCOMPARE(name, box->accessibleName());
        QVERIFY2(box->findText(name) < 0, qPrintable("named by an item: " + name));
        QCOMPARE(iface->text(QAccessible::Value), box->currentText());
        QCOMPARE(iface->child(0)->object(), box->view());
        QCOMPARE(iface->indexOfChild(iface->child(0)), 0);
      }
    }
    QVERIFY2(boxes >= 5, qPrintable(QString("%1 combo boxes").arg(boxes)));
  }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
