/*
 * Qt asks the installed factory whenever it needs an accessible interface for an object; a null
 * answer sends it on to other factories. The interface holds no state of its own: its answers are
 * read from the box, its view and its edit line when asked. childCount, child and indexOfChild
 * share one numbering, 0 for the popup list and 1 for the edit line, and must change together.
 */
#include "app/ComboBoxAccessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace app {
namespace {

class TComboBoxAccessible : public QAccessibleWidget {
 public:
  explicit TComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return CurrentText();
    const QString text = QAccessibleWidget::text(kind);
    if (kind == QAccessible::Name && text.isEmpty()) return CurrentText();
    return text;
  }

  // The popup list, and the edit line of an editable box.
  int childCount() const override { return Box()->lineEdit() ? 2 : 1; }
  QAccessibleInterface* child(int index) const override {
    if (index == 0) return QAccessible::queryAccessibleInterface(Box()->view());
    if (index == 1 && Box()->lineEdit()) return QAccessible::queryAccessibleInterface(Box()->lineEdit());
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    if (child->object() == Box()->view()) return 0;
    if (Box()->lineEdit() && child->object() == Box()->lineEdit()) return 1;
    return -1;
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.expanded = Box()->view()->isVisible();
    state.editable = Box()->isEditable();
    return state;
  }

  QStringList actionNames() const override {
    // Names added here need a branch in doAction, which passes the rest to the base class.
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == showMenuAction() || action == pressAction()) {
      Box()->showPopup();
    } else {
      QAccessibleWidget::doAction(action);
    }
  }

 private:
  // The cast holds because the constructor takes nothing but a QComboBox.
  QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
  QString CurrentText() const { return Box()->lineEdit() ? Box()->lineEdit()->text() : Box()->currentText(); }
};

QAccessibleInterface* ComboBoxFactory(const QString& className, QObject* object) {
  // Qt tries the object's own class name and then those of its base classes, so a subclass of
  // QComboBox arrives here too.
  if (className != QLatin1String("QComboBox")) return nullptr;
  auto* box = qobject_cast<QComboBox*>(object);
  return box ? new TComboBoxAccessible(box) : nullptr;
}

}  // namespace

void InstallComboBoxAccessibility() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(ComboBoxFactory);
}

}  // namespace app
