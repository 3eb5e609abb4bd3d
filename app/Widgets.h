// Small widget kinds the windows need beyond Qt's own: a label that acts
// on a click, and a combo box that says when its list is about to open.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>

namespace app {

class TClickLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
    QLabel::mouseReleaseEvent(event);
  }
};

class TDropDownCombo : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;

  void showPopup() override {
    emit dropDown();
    QComboBox::showPopup();
  }

 signals:
  // Before the list opens, each time: handlers may refill the items.
  void dropDown();
};

// Fits a fixed window to at least the size its design gives, more when
// the fonts of the desktop need it.
void FixWindowSize(QWidget* window, int designWidth, int designHeight);

}  // namespace app
