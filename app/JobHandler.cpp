#include "app/JobHandler.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <thread>

#include "app/CheckDialog.h"
#include "app/Main.h"
#include "app/Options.h"
#include "workflow/MediaText.h"

namespace app {
namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

QString StepText(workflow::TStep step) {
  switch (step) {
    case workflow::TStep::InspectMedium:
      return QCoreApplication::translate("app::TAppJobHandler", " LOOKING AT THE DISC ");
    case workflow::TStep::ReadDisc:
      return QCoreApplication::translate("app::TAppJobHandler", " IMPORTING SESSION ");
    case workflow::TStep::AddFiles:
      return QCoreApplication::translate("app::TAppJobHandler", " ADDING FILES ");
    case workflow::TStep::StoreIdenticalOnce:
      return QCoreApplication::translate("app::TAppJobHandler", " GEN. SM. REF ");
    case workflow::TStep::Check:
      return QCoreApplication::translate("app::TAppJobHandler", " CHECKING NAMES ");
    case workflow::TStep::Layout:
      return QCoreApplication::translate("app::TAppJobHandler", " PREPARING ");
  }
  return QCoreApplication::translate("app::TAppJobHandler", " PREPARING ");
}

bool TAppJobHandler::AskOnGuiThread(const std::function<bool()>& ask) {
  if (dismissed_) return false;
  if (QThread::currentThread() == window_.thread()) return ask();
  bool answer = false;
  QMetaObject::invokeMethod(
      &window_, [&] { answer = !dismissed_ && ask(); }, Qt::BlockingQueuedConnection);
  return answer;
}

void TAppJobHandler::ShowOnGuiThread(std::function<void()> show) {
  QMetaObject::invokeMethod(&window_, std::move(show), Qt::QueuedConnection);
}

void TAppJobHandler::StepBegins(workflow::TStep step) {
  ShowOnGuiThread([this, step] { window_.ShowPreparationStep(StepText(step)); });
}

void TAppJobHandler::Tell(const std::string& line) {
  ShowOnGuiThread([this, text = FromUtf8(line)] { window_.AddLog(LogTimePrefix() + " >>> " + text); });
}

void TAppJobHandler::Warn(const std::string& line) {
  ShowOnGuiThread([this, text = FromUtf8(line)] { window_.AddLog(LogTimePrefix() + " >>> WARNING: " + text); });
}

void TAppJobHandler::Imported(const engine::TImportOutcome& imported) {
  ShowOnGuiThread([this, files = imported.Files, folders = imported.Folders] {
    window_.AddLog(LogTimePrefix() + " >>> IMPORTED SESSION: " + QString::number(files) + " FILES, " +
                   QString::number(folders) + " FOLDERS.");
  });
}

void TAppJobHandler::StoredIdenticalOnce(int64_t savedBytes) {
  ShowOnGuiThread([this, savedBytes] {
    window_.AddLog(LogTimePrefix() + " >>> SMART REFERENCE GENERATION DONE, SAVES " +
                   QString::number(savedBytes / 1048576) + " MB");
  });
}

bool TAppJobHandler::AskForMedium(const std::string& problem) {
  return AskOnGuiThread([this, text = FromUtf8(problem)] {
    QMessageBox box(QMessageBox::Warning, window_.windowTitle(),
                    QCoreApplication::translate("app::TAppJobHandler", "Insert a disc into %1.").arg(window_.cbDrives->currentText()),
                    QMessageBox::Retry | QMessageBox::Cancel, &window_);
    box.setInformativeText(QCoreApplication::translate("app::TAppJobHandler", "The drive says: %1").arg(text));
    box.setDefaultButton(QMessageBox::Retry);
    return box.exec() == QMessageBox::Retry;
  });
}

bool TAppJobHandler::AskOverwriteDvdRw(uint32_t usedBlocks) {
  return AskOnGuiThread([this, usedBlocks] {
    QMessageBox box(QMessageBox::Question, window_.windowTitle(),
                    QCoreApplication::translate("app::TAppJobHandler", "The disc holds %1 of data, which burning overwrites.")
                        .arg(FromUtf8(workflow::FormatBlocksAsMegabytes(usedBlocks))),
                    QMessageBox::NoButton, &window_);
    box.setInformativeText(QCoreApplication::translate("app::TAppJobHandler", "Overwrite the data on the disc?"));
    QPushButton* overwrite = box.addButton(QCoreApplication::translate("app::TAppJobHandler", "Overwrite"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == overwrite;
  });
}

bool TAppJobHandler::AskRecordWithoutLeftOuts(const std::vector<workflow::LeftOut>& leftOuts) {
  return AskOnGuiThread([this, &leftOuts] {
    window_.frmCheck->ShowLeftOuts(leftOuts);
    return window_.frmCheck->exec() == QDialog::Accepted;
  });
}

bool TAppJobHandler::AskRecordDespiteCheck(const engine::TCheckReport& report) {
  return AskOnGuiThread([this, &report] {
    window_.frmCheck->chkShortNames->setChecked(window_.frmOptions->chkShortNames->isChecked());
    window_.frmCheck->ShowReport(report);
    return window_.frmCheck->exec() == QDialog::Accepted;
  });
}

// The GUI thread drains the component's message window; the preparation's
// thread only waits.
void TAppJobHandler::WaitForEngine(engine::TKorvendPro&, std::chrono::milliseconds wait) {
  std::this_thread::sleep_for(wait);
}

}  // namespace app
