#include "app/CheckDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace app {

TfrmCheck::TfrmCheck(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Before burning");
  setModal(true);
  lblSummary = new QLabel(this);
  lblSummary->setWordWrap(true);
  txtReport = new QPlainTextEdit(this);
  txtReport->setReadOnly(true);
  txtReport->setLineWrapMode(QPlainTextEdit::NoWrap);
  txtReport->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  txtReport->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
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
  layout->addLayout(buttons);

  connect(btnCopy, &QPushButton::clicked, this, &TfrmCheck::btnCopyClick);
  connect(btnBurnAnyway, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(760, 420);
}

void TfrmCheck::ShowReport(const engine::TCheckReport& report) {
  QStringList findings;
  if (!report.Names.empty()) {
    findings << (report.Names.size() == 1 ? QString("1 name is cut or renamed in some view")
                                          : QString("%1 names are cut or renamed in some view").arg(report.Names.size()));
  }
  if (!report.LeftOut.empty()) {
    findings << (report.LeftOut.size() == 1 ? QString("1 folder or file is left out")
                                            : QString("%1 folders or files are left out").arg(report.LeftOut.size()));
  }
  if (!report.Fits()) findings << "the image does not fit on the medium";
  if (!report.LaidOut) findings << "the image cannot be laid out";
  btnBurnAnyway->setText("Burn anyway");
  lblSummary->setText("Not every reader will see the disc as the compilation is: " + findings.join("; ") +
                      ". Burn anyway?");
  QStringList lines;
  for (const std::string& line : engine::CheckReportLines(report)) lines << QString::fromStdString(line);
  txtReport->setPlainText(lines.join('\n'));
  btnCancel->setFocus();
}

void TfrmCheck::ShowLeftOuts(const std::vector<workflow::LeftOut>& leftOuts) {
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
