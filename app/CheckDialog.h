// What Burn shows before it writes, when the check finds names that some
// view of the disc cuts or renames, or folders and files it leaves out:
// the findings as text the user can read, select and copy, and the choice
// to burn anyway or not at all.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <vector>

#include "engine/krvCheck.h"
#include "workflow/SourceCheck.h"

namespace app {

class TfrmCheck : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmCheck(QWidget* parent = nullptr);

  QLabel* lblSummary;
  QPlainTextEdit* txtReport;  // read-only, one finding a line, wrapped
  QCheckBox* chkShortNames;   // the ISO 9660 view's short names shown too
  QPushButton* btnCopy;
  QPushButton* btnBurnAnyway;  // accepts
  QPushButton* btnCancel;      // rejects

  // Fills the dialog with a check's findings.
  void ShowReport(const engine::TCheckReport& report);
  // Fills it with the folders and files the compilation would miss, each
  // with its reason.
  void ShowLeftOuts(const std::vector<workflow::LeftOut>& leftOuts);

 public slots:
  void btnCopyClick();

 private:
  void ShowFindings();

  engine::TCheckReport report_;
};

// The check's findings in plain words, one sentence for each view with
// changed names, for what is left out and for a disc that is too small.
QStringList PlainFindings(const engine::TCheckReport& findings);

}  // namespace app
