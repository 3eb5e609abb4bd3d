#include "app/CheckDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <vector>

#include "workflow/RecordingJob.h"

namespace app {

TfrmCheck::TfrmCheck(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Before burning");
  setModal(true);
  lblSummary = new QLabel(this);
  lblSummary->setWordWrap(true);
  txtReport = new QPlainTextEdit(this);
  txtReport->setReadOnly(true);
  txtReport->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  txtReport->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  txtReport->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  txtReport->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  chkShortNames = new QCheckBox("Show the short ISO 9660 names too (8.3 names older systems show)", this);
  btnCopy = new QPushButton("Copy", this);
  btnBurnAnyway = new QPushButton("Burn anyway", this);
  btnCancel = new QPushButton("Cancel", this);
  // Nothing is written unless asked for explicitly.
  btnCancel->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnCopy);
  buttons->addStretch();
  buttons->addWidget(btnBurnAnyway);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblSummary);
  layout->addWidget(txtReport, 1);
  layout->addWidget(chkShortNames);
  layout->addLayout(buttons);

  connect(chkShortNames, &QCheckBox::toggled, this, &TfrmCheck::ShowFindings);
  connect(btnCopy, &QPushButton::clicked, this, &TfrmCheck::btnCopyClick);
  connect(btnBurnAnyway, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(760, 420);
}

namespace {

QString Count(size_t n, const char* one, const char* many) {
  return n == 1 ? QString("1 %1").arg(one) : QString("%1 %2").arg(n).arg(many);
}

// Who reads each view, in the words of its readers.
QString ReadersOf(engine::TCheckView view) {
  switch (view) {
    case engine::TCheckView::Joliet:
      return "Windows (Joliet) will show";
    case engine::TCheckView::RockRidge:
      return "Linux and macOS (Rock Ridge) will show";
    case engine::TCheckView::UDF:
      return "Players and systems that read UDF will show";
    case engine::TCheckView::ISO9660:
      break;
  }
  return "Old systems and players that read only ISO 9660 will show";
}

}  // namespace

QStringList PlainFindings(const engine::TCheckReport& findings) {
  QStringList sentences;
  for (const engine::TCheckView view : {engine::TCheckView::Joliet, engine::TCheckView::RockRidge,
                                        engine::TCheckView::UDF, engine::TCheckView::ISO9660}) {
    const auto changed = static_cast<size_t>(std::count_if(
        findings.Names.begin(), findings.Names.end(), [view](const engine::TCheckedName& n) { return n.View == view; }));
    if (changed == 0) continue;
    sentences << ReadersOf(view) + " " + Count(changed, "name", "names") +
                     (view == engine::TCheckView::ISO9660 ? " in short form; the files themselves are whole."
                                                          : " shortened or changed; the files themselves are whole.");
  }
  if (!findings.LeftOut.empty()) {
    sentences << Count(findings.LeftOut.size(), "folder or file", "folders or files") +
                     " will not be on the disc at all.";
  }
  for (const engine::TCheckView view : {engine::TCheckView::Joliet, engine::TCheckView::UDF,
                                        engine::TCheckView::ISO9660}) {
    const auto missing = static_cast<size_t>(
        std::count_if(findings.Links.begin(), findings.Links.end(), [view](const engine::TCheckedLink& l) {
          return std::find(l.Missing.begin(), l.Missing.end(), view) != l.Missing.end();
        }));
    if (missing == 0) continue;
    sentences << ReadersOf(view).replace(" will show", " will not show") + " " +
                     Count(missing, "symbolic link", "symbolic links") +
                     " (to a folder, or to what is not on the disc); views that hold links keep them.";
  }
  if (!findings.LaidOut) {
    sentences << "The disc cannot be made: " + QString::fromStdString(findings.LayoutError);
  } else if (!findings.Fits()) {
    sentences << "The files do not fit on the disc.";
  }
  return sentences;
}

void TfrmCheck::ShowReport(const engine::TCheckReport& report) {
  report_ = report;
  btnBurnAnyway->setText("Burn anyway");
  chkShortNames->setVisible(true);
  ShowFindings();
  btnCancel->setFocus();
}

void TfrmCheck::ShowFindings() {
  const engine::TCheckReport seen = workflow::FindingsReadersSee(report_, chkShortNames->isChecked());
  lblSummary->setText("Not every computer will see the disc as your compilation is:\n\u2022 " +
                      PlainFindings(seen).join("\n\u2022 ") + "\n\nBurn anyway?");
  const bool shortNamesHidden = seen.Names.size() < report_.Names.size();
  QStringList lines;
  for (const std::string& line : engine::CheckReportLines(seen)) {
    // The names the view changes are left out here, not kept.
    if (shortNamesHidden && line == "ISO 9660: every name kept") {
      lines << "ISO 9660: short 8.3 names where needed, as expected (tick the box below to list them)";
      continue;
    }
    lines << QString::fromStdString(line);
  }
  txtReport->setPlainText(lines.join('\n'));
}

void TfrmCheck::ShowLeftOuts(const std::vector<workflow::LeftOut>& leftOuts) {
  chkShortNames->setVisible(false);
  const QString count = leftOuts.size() == 1 ? QString("1 folder or file") : QString("%1 folders or files").arg(leftOuts.size());
  btnBurnAnyway->setText("Burn without them");
  lblSummary->setText(count + " of the compilation cannot be put on the disc, so the disc would not hold everything "
                      "you gave. Burn without them?");
  QStringList lines;
  for (const workflow::LeftOut& leftOut : leftOuts) {
    lines << QString::fromStdString((leftOut.OnDisc ? "cannot keep (already on the disc): " : "left out: ") +
                                    leftOut.Path + ": " + leftOut.Reason);
  }
  txtReport->setPlainText(lines.join('\n'));
  btnCancel->setFocus();
}

void TfrmCheck::btnCopyClick() { QApplication::clipboard()->setText(txtReport->toPlainText()); }

}  // namespace app
