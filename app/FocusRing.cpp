#include "app/FocusRing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPainter>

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
  if (target_) target_->removeEventFilter(this);
  target_ = TakesRing(target) ? target : nullptr;
  if (!target_) {
    hide();
    return;
  }
  target_->installEventFilter(this);
  if (parentWidget() != target_->parentWidget()) setParent(target_->parentWidget());
  Place();
}

void TFocusRing::Place() {
  if (!target_ || !target_->isVisible()) {
    hide();
    return;
  }
  // Over the control's own edge, above it and its neighbours, so that no
  // parent's edge cuts the ring off.
  setGeometry(target_->geometry());
  raise();
  show();
  update();
}

bool TFocusRing::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_) {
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
