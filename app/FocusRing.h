// A clear focus ring for both looks: a 2 px frame in the palette's
// highlight colour over the edge of whichever control has the keyboard
// focus, in every window of the application. Fusion's own focus marks (a
// faint dotted line on a button, a tinted border on a list) are barely
// visible; this ring does not depend on the style drawing one.
#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace app {

class TFocusRing : public QWidget {
  Q_OBJECT
 public:
  explicit TFocusRing(QWidget* target);
  // The control the ring surrounds; none when the focus left every control.
  QWidget* Target() const { return target_; }
  void Follow(QWidget* target);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Place();
  QPointer<QWidget> target_;
  // The control and the widgets between it and its window.
  std::vector<QPointer<QWidget>> watched_;
};

// Makes the ring follow the focus from now on (once per application).
void InstallFocusRing();
// The ring now shown; null before InstallFocusRing or when no control has
// the focus.
TFocusRing* CurrentFocusRing();

}  // namespace app
