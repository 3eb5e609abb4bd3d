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
  lblSummary->setText(QString("Not every reader will see the disc as the compilation is: %1 names are cut or "
                              "renamed in some view, %2 folders or files are left out.%3 Burn anyway?")
                          .arg(report.Names.size())
                          .arg(report.LeftOut.size())
                          .arg(report.Fits() ? QString() : QString(" The image does not fit on the medium.")));
  QStringList lines;
  for (const std::string& line : engine::CheckReportLines(report)) lines << QString::fromStdString(line);
  txtReport->setPlainText(lines.join('\n'));
  btnCancel->setFocus();
}

void TfrmCheck::btnCopyClick() { QApplication::clipboard()->setText(txtReport->toPlainText()); }

}  // namespace app
