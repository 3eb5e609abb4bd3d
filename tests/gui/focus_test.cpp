// The focus ring: in both looks, tabbing through the main window puts a
// 2 px ring in the highlight colour around each control that takes the
// focus, drawn over the window (what the user sees, read from the pixels).
#include <QSplitter>
#include <QtTest>

#include "GuiSupport.h"
#include "app/FocusRing.h"
#include "app/Looks.h"

class FocusTest : public QObject {
  Q_OBJECT

 private slots:
  void ringFollowsTheFocusInBothLooks() {
    QTemporaryDir scratch;
    auto window = guitest::MainWindowWithDrive(scratch.filePath("disc.img"), "dvd+rw", scratch.path());
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    for (app::TLook look : {app::TLook::Desktop, app::TLook::Ombrel}) {
      app::ApplyLook(look);
      window->cbDrives->setFocus(Qt::TabFocusReason);
      QSet<QWidget*> ringed;
      for (int step = 0; step < 30; ++step) {
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        app::TFocusRing* ring = app::CurrentFocusRing();
        QVERIFY2(ring && ring->Target() == focused && ring->isVisible(), focused->metaObject()->className());
        QCOMPARE(ring->parentWidget(), focused->window());
        QCOMPARE(ring->geometry(), QRect(focused->mapTo(focused->window(), QPoint(0, 0)), focused->size()));
        // The ring's pixels: the middle of the control's left edge and of
        // its top edge, one pixel in, are the highlight colour.
        const QImage shot = window->grab().toImage();
        const QColor highlight = ring->palette().color(QPalette::Active, QPalette::Highlight);
        const QRect edge(focused->mapTo(window.get(), QPoint(0, 0)), focused->size());
        for (const QPoint at : {QPoint(edge.left() + 1, edge.center().y()), QPoint(edge.center().x(), edge.top() + 1)}) {
          QVERIFY2(shot.pixelColor(at) == highlight,
                   qPrintable(QString("%1 at %2,%3: %4")
                                  .arg(focused->metaObject()->className())
                                  .arg(at.x())
                                  .arg(at.y())
                                  .arg(shot.pixelColor(at).name())));
        }
        ringed << focused;
        QTest::keyClick(focused, Qt::Key_Tab);
      }
      // The controls of the whole window were reached: the drive list, the
      // compilation, the disc tree, the label and the browser among them.
      for (QWidget* control : std::initializer_list<QWidget*>{window->cbDrives, window->files, window->discTree,
                                                             window->edtLabel, window->browser->folderTree}) {
        QVERIFY2(ringed.contains(control), control->metaObject()->className());
      }
      // The ring took no pane of the splitter that holds the list and the tree.
      QCOMPARE(qobject_cast<QSplitter*>(window->discTree->parentWidget())->count(), 2);
    }
  }
};

QTEST_MAIN(FocusTest)
#include "focus_test.moc"
