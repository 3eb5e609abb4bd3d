#include "app/Widgets.h"

#include <QLayout>

namespace app {

void FixWindowSize(QWidget* window, int designWidth, int designHeight) {
  QSize size(designWidth, designHeight);
  if (QLayout* layout = window->layout()) {
    layout->activate();
    size = size.expandedTo(layout->minimumSize());
  }
  window->setFixedSize(size);
}

}  // namespace app
