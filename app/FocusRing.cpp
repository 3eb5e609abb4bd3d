#include "app/FocusRing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace app {
namespace {

constexpr int kRingWidth = 2;

QPointer<TFocusRing>& Ring() {
  static QPointer<TFocusRing> ring;
  return ring;
}

// A control a ring belongs on: one that takes the focus and is shown inside
// a window (a window itself shows its focus by being active).
bool TakesRing(const QWidget* widget) {
  return widget && !widget->isWindow() && widget->parentWidget() && widget->focusPolicy() != Qt::NoFocus;
}

}  // namespace

TFocusRing::TFocusRing(QWidget* target) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  Follow(target);
}

void TFocusRing::Follow(QWidget* target) {
  for (QWidget* watched : watched_) {
    if (watched) watched->removeEventFilter(this);
  }
  watched_.clear();
  target_ = TakesRing(target) ? target : nullptr;
  if (!target_) {
    hide();
    return;
  }
  // The ring lives in the control's window, not beside the control: a
  // splitter would take a new child for a pane of its own. It follows the
  // control and every widget between it and the window, any of which may
  // move it.
  if (parentWidget() != target_->window()) setParent(target_->window());
  for (QWidget* widget = target_; widget && widget != target_->window(); widget = widget->parentWidget()) {
    widget->installEventFilter(this);
    watched_.push_back(widget);
  }
  Place();
}

void TFocusRing::Place() {
  if (!target_ || !target_->isVisible()) {
    hide();
    return;
  }
  // Over the control's own edge, above everything else of the window, so
  // that no parent's edge cuts the ring off.
  setGeometry(QRect(target_->mapTo(parentWidget(), QPoint(0, 0)), target_->size()));
  raise();
  show();
  update();
}

bool TFocusRing::eventFilter(QObject* watched, QEvent* event) {
  if (std::find(watched_.begin(), watched_.end(), watched) != watched_.end()) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ZOrderChange:
        Place();
        break;
      case QEvent::ParentChange:
        Follow(target_);
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TFocusRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(palette().color(QPalette::Active, QPalette::Highlight), kRingWidth);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const qreal inset = kRingWidth / 2.0;
  painter.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}

void InstallFocusRing() {
  static bool installed = false;
  if (installed || !qApp) return;
  installed = true;
  QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
    QPointer<TFocusRing>& ring = Ring();
    // A ring goes with the window that held it; a new one is made then.
    if (!ring) {
      if (!TakesRing(now)) return;
      ring = new TFocusRing(now);
      return;
    }
    ring->Follow(now);
  });
}

TFocusRing* CurrentFocusRing() {
  TFocusRing* ring = Ring();
  return ring && ring->Target() ? ring : nullptr;
}

}  // namespace app
