#include "app/Options.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/Looks.h"
#include "app/Widgets.h"

namespace app {

TfrmOptions::TfrmOptions(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Options"));
  setModal(true);

  auto* group = new QGroupBox(this);
  auto* checks = new QVBoxLayout(group);
  auto addCheck = [&](const QString& caption, bool checked) {
    auto* box = new QCheckBox(caption, group);
    box->setChecked(checked);
    checks->addWidget(box);
    return box;
  };
  chkTestWrite = addCheck(tr("Test Write"), false);
  chkUDFBridge = addCheck(tr("UDF Bridge"), false);
  chkFinalizeDisc = addCheck(tr("Finalize Disc"), false);
  chkJolietFS = addCheck(tr("Joliet File System"), true);
  chkRockRidge = addCheck(tr("Rock Ridge (Linux names and permissions)"), true);
  chkUnderrunProtection = addCheck(tr("Underrun Protection"), true);
  sCheckRename = addCheck(tr("Rename filenames if needed"), true);
  sCheckEject = addCheck(tr("Eject after complete"), true);
  chkVerify = addCheck(tr("Verify written data"), false);
  chkKeepFiles = addCheck(tr("Keep files already on the disc"), true);
  chkFollowLinks = addCheck(tr("Follow symbolic links (take what they point to)"), false);
  chkCheckNames = addCheck(tr("Check names before burning"), true);
  chkShortNames = addCheck(tr("Warn about short ISO 9660 names too"), false);
  checks->addStretch();

  edtVolumeID = new QLineEdit("My Volume", this);
  edtCacheSize = new QLineEdit("2", this);
  chkBootImage = new QCheckBox(tr("Boot Image"), this);
  edtBootImage = new QLineEdit(this);
  edtBootImage->setReadOnly(true);
  edtBootImage->setAccessibleName(tr("Boot image file"));
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setIcon(GlyphIcon(TGlyph::Browse));
  SpeedButton1->setToolTip(tr("Choose the boot image"));
  SpeedButton1->setAccessibleName(tr("Choose the boot image"));
  cbLook = new QComboBox(this);
  cbLook->addItems({tr("Desktop"), tr("Ombrel")});
  cbLook->setAccessibleName(tr("Look"));
  cbLook->view()->setAccessibleName(tr("Looks"));
  cbLook->setCurrentIndex(static_cast<int>(CurrentLook()));

  dlg = new QFileDialog(this, tr("Boot Image"));
  dlg->setNameFilter(tr("All Files (*)"));
  dlg->setFileMode(QFileDialog::ExistingFile);
  dlg->setAcceptMode(QFileDialog::AcceptOpen);

  auto* bootRow = new QHBoxLayout;
  bootRow->addWidget(edtBootImage, 1);
  bootRow->addWidget(SpeedButton1);
  auto* right = new QFormLayout;
  right->addRow(tr("Volume Label:"), edtVolumeID);
  right->addRow(tr("Cache Size (MB):"), edtCacheSize);
  right->addRow(chkBootImage);
  right->addRow(bootRow);
  right->addRow(tr("Look:"), cbLook);

  auto* columns = new QHBoxLayout;
  columns->addWidget(group);
  columns->addLayout(right, 1);
  buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns, 1);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  connect(SpeedButton1, &QToolButton::clicked, this, &TfrmOptions::SpeedButton1Click);
  connect(cbLook, &QComboBox::currentIndexChanged, this, &TfrmOptions::cbLookChange);
  FixWindowSize(this, 420, 196);
}

QString TfrmOptions::DefaultBootImage() {
  return QDir(QCoreApplication::applicationDirPath()).filePath("DosBootimage.IMA");
}

void TfrmOptions::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

// The boot image the engine holds stays; else the default one is offered
// only when it is there.
void TfrmOptions::FormShow() {
  if (edtBootImage->text().isEmpty() && QFileInfo::exists(DefaultBootImage())) {
    edtBootImage->setText(DefaultBootImage());
  }
}

void TfrmOptions::RememberSettings() {
  remembered_.clear();
  for (QCheckBox* box : findChildren<QCheckBox*>()) remembered_.push_back({box, box->isChecked(), {}});
  for (QLineEdit* edit : findChildren<QLineEdit*>()) remembered_.push_back({edit, false, edit->text()});
}

void TfrmOptions::RestoreSettings() {
  for (const TRemembered& r : remembered_) {
    if (auto* box = qobject_cast<QCheckBox*>(r.Control)) box->setChecked(r.Checked);
    if (auto* edit = qobject_cast<QLineEdit*>(r.Control)) edit->setText(r.Text);
  }
}

void TfrmOptions::SpeedButton1Click() {
  dlg->selectFile(edtBootImage->text());
  if (dlg->exec() == QDialog::Accepted && !dlg->selectedFiles().isEmpty()) {
    edtBootImage->setText(dlg->selectedFiles().first());
  }
}

void TfrmOptions::cbLookChange(int index) { ApplyLook(index == 0 ? TLook::Desktop : TLook::Ombrel); }

}  // namespace app
