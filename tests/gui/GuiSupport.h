// What the GUI tests share: a scratch folder, a main window with a virtual
// drive, answering the modal dialogs the window opens, and waiting for the
// window's signals.
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

#include "app/BurnIso.h"
#include "app/Main.h"

namespace guitest {

// Makes a file of size bytes (sparse) or with the given content.
void WriteFile(const QString& path, const QByteArray& content);
void MakeSparseFile(const QString& path, qint64 size);

// The main window with one virtual drive whose medium is medium (a new
// file gets profile), no machine drive nodes looked at.
std::unique_ptr<app::TfrmMain> MainWindowWithDrive(const QString& medium, const QString& profile,
                                                   const QString& deviceFolder);
// Index of the drive entry for the medium file, -1 when not listed.
int DriveEntryIndex(const app::TfrmMain& window, const QString& medium);

// Answers the next modal dialog of kind T with answer(dialog) once it is
// open (the answer accepts or rejects it). Runs inside the dialog's loop.
void AnswerNextDialog(std::function<void(QWidget* dialog)> answer);
// Accepts the next file dialog with the given file.
void AcceptNextFileDialog(const QString& file);
void RejectNextDialog();
// Answers Burn ISO's window (the image and its checksum) once it is open,
// after the file dialog before it.
void AnswerNextBurnIsoWindow(std::function<void(app::TfrmBurnIso& window)> answer);
// Presses Burn in Burn ISO's window: burns once the checksum, if any, matched.
void BurnInNextBurnIsoWindow();
// Answers the next message box with the button captioned caption (its
// mnemonic ignored).
void ClickInNextMessageBox(const QString& caption);

// Runs the event loop until the window logs a line starting with start
// (after a time prefix when prefixed); false on timeout.
bool WaitForLogLine(app::TfrmMain& window, const QString& text, int timeoutMs = 60000);

// Runs the event loop until the recording job's preparation (which runs
// off the GUI thread after Burn or Burn ISO) has ended: the recording then
// runs, or the reason it did not start is in the log. False on timeout.
bool WaitForPreparation(app::TfrmMain& window, int timeoutMs = 120000);

// The log line without its time prefix "hh:mm:ss:zzz"; empty when it has none.
QString WithoutTimePrefix(const QString& line);

}  // namespace guitest
