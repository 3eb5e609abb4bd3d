/*
 * Builds main windows for GUI tests, prepares their files and drives the modal dialogs they open.
 * A modal dialog holds up its caller in a nested event loop, so the answering functions only start
 * a 10 ms timer and return; call them before the action that opens the dialog. The timer then
 * finds the active modal widget from inside that loop and acts on it. The waiting functions
 * instead run the event loop themselves until the window reports progress or time runs out.
 */
#include "GuiSupport.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <utility>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QPointer>
#include <QTimer>

namespace guitest {

void WriteFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot create %s", qPrintable(path));
  file.write(content);
}

void MakeSparseFile(const QString& path, qint64 size) {
  // resize sets the length without writing data, so large images cost little time, and the content
  // reads as zeros.
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(size)) {
    qFatal("cannot create %s", qPrintable(path));
  }
}

std::unique_ptr<app::TfrmMain> MainWindowWithDrive(const QString& medium, const QString& profile,
                                                   const QString& deviceFolder) {
  app::TStartOptions options;
  // An empty medium gives a window without a virtual drive; "m.img" with profile "p" gives the
  // spec "m.img:p", and with no profile just "m.img".
  if (!medium.isEmpty()) {
    const QString spec = profile.isEmpty() ? medium : medium + ":" + profile;
    options.VirtualDrives.push_back(spec.toStdString());
  }
  options.DeviceFolder = deviceFolder.toStdString();
  options.SystemDrives = false;  // the machine's drives would change what the tests see
  return std::make_unique<app::TfrmMain>(options);
}

int DriveEntryIndex(const app::TfrmMain& window, const QString& medium) {
  // The last entry of the list is left out of the search. The colon in the comparison keeps
  // "a.iso" from matching an entry for "a.iso2".
  for (int i = 0; i < window.cbDrives->count() - 1; ++i) {
    if (window.cbDrives->itemText(i).startsWith(medium + ":")) return i;
  }
  return -1;
}

void AnswerNextDialog(std::function<void(QWidget* dialog)> answer) {
  // Checked from the event loop of the dialog itself, once it is modal.
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    // Stopped before answering, since the answer may run an event loop of its own in which another
    // tick would answer twice. deleteLater, because the timer is still emitting its signal here.
    timer->stop();
    timer->deleteLater();
    answer(modal);
  });
  timer->start();
}

void AnswerNextBurnIsoWindow(std::function<void(app::TfrmBurnIso& window)> answer) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    // Another modal widget, such as the file dialog before this window, gives null here and the
    // polling goes on.
    auto* window = qobject_cast<app::TfrmBurnIso*>(QApplication::activeModalWidget());
    if (!window || !window->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    answer(*window);
  });
  timer->start();
}

void BurnInNextBurnIsoWindow() {
  AnswerNextBurnIsoWindow([](app::TfrmBurnIso& window) { window.btnBurn->click(); });
}

void AcceptNextFileDialog(const QString& file) {
  // The answer is given again on every tick until the dialog has closed:
  // QFileDialog::accept may refuse a name it cannot judge yet.
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  // Shared between ticks: whether a dialog was answered, and which. The flag tells "none yet" from
  // "already destroyed", as the QPointer is null in both cases.
  auto answered = std::make_shared<std::pair<bool, QPointer<QFileDialog>>>();
  QObject::connect(timer, &QTimer::timeout, [timer, file, answered] {
    // Done once the answered dialog has closed or is gone with its window.
    if (answered->first && (!answered->second || !answered->second->isVisible())) {
      timer->stop();
      timer->deleteLater();
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    auto* fileDialog = qobject_cast<QFileDialog*>(modal);
    if (!fileDialog) qFatal("expected a file dialog, found %s", modal->metaObject()->className());
    *answered = {true, fileDialog};
    fileDialog->selectFile(file);
    // selectFile leaves the name field alone while it has the focus.
    if (auto* name = fileDialog->findChild<QLineEdit*>("fileNameEdit")) name->setText(file);
    // As the user would: the name is typed, the dialog closes accepted (its
    // own check would refuse a folder that does not exist yet).
    fileDialog->QDialog::accept();
  });
  timer->start();
}

void RejectNextDialog() {
  AnswerNextDialog([](QWidget* dialog) {
    if (auto* box = qobject_cast<QDialog*>(dialog)) box->reject();
  });
}

void ClickInNextMessageBox(const QString& caption) {
  AnswerNextDialog([caption](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    if (!box) qFatal("expected a message box, found %s", dialog->metaObject()->className());
    for (QAbstractButton* button : box->buttons()) {
      // The mnemonic is dropped from the button's text, so "&Yes" matches the caption "Yes".
      if (button->text().remove('&') == caption) return button->click();
    }
    qFatal("the message box has no button %s", qPrintable(caption));
  });
}

// The whole line must equal text, with or without its time prefix. Lines logged before the call
// count too. Each new line starts the timeout afresh, so it limits the silence between lines, not
// the total wait.
bool WaitForLogLine(app::TfrmMain& window, const QString& text, int timeoutMs) {
  auto has = [&] {
    for (const QString& line : window.LogLines()) {
      if (line == text || WithoutTimePrefix(line) == text) return true;
    }
    return false;
  };
  QSignalSpy added(&window, &app::TfrmMain::logLineAdded);
  while (!has()) {
    if (!added.wait(timeoutMs)) return false;
  }
  return true;
}

QString WithoutTimePrefix(const QString& line) {
  static const QRegularExpression prefix("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d");
  // "12:34:56:789Done" matches 12 characters and leaves "Done".
  const QRegularExpressionMatch match = prefix.match(line);
  return match.hasMatch() ? line.mid(match.capturedLength()) : QString();
}

bool WaitForPreparation(app::TfrmMain& window, int timeoutMs) {
  QElapsedTimer waited;
  waited.start();
  // Returns true at once when no preparation is running, so call it after the recording was
  // started. qWait keeps events flowing meanwhile.
  while (window.Preparing()) {
    if (waited.elapsed() > timeoutMs) return false;
    QTest::qWait(5);
  }
  return true;
}

}  // namespace guitest
