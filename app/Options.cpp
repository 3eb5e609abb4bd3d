/*
 * Builds the options dialog and keeps its values in the controls themselves, so there is no
 * separate settings record to keep in step. The constructor creates and lays out every control,
 * then connects the buttons and the look list. Showing the dialog offers a default boot image when
 * the path is empty. Cancel undoes nothing by itself: RememberSettings has to run before the user
 * edits, and RestoreSettings puts that snapshot back. The look stands apart, because it is applied
 * the moment it is chosen and is not in the snapshot.
 */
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

namespace {

// A button that opens a file chooser; what it chooses is its tip and name.
QToolButton* BrowseButton(QWidget* parent, const QString& what) {
  auto* button = new QToolButton(parent);
  button->setIcon(GlyphIcon(TGlyph::Browse));
  button->setToolTip(what);
  // The button shows only a glyph, so this name is what a screen reader has to announce.
  button->setAccessibleName(what);
  return button;
}

}  // namespace

// Initial values are set before the signals are connected at the end, so filling the controls runs
// none of the handlers. Widgets and dialogs made here belong to the dialog through Qt's parent
// links and need no delete.
TfrmOptions::TfrmOptions(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Options"));
  setModal(true);

  auto* group = new QGroupBox(this);
  auto* checks = new QVBoxLayout(group);
  // Each call appends to the same vertical layout, so the order of the calls below is the order on
  // screen.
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
  // Read-only keeps the user from typing a path; it changes through the file chooser or through
  // setText from code.
  edtBootImage->setReadOnly(true);
  edtBootImage->setAccessibleName(tr("Boot image file"));
  SpeedButton1 = BrowseButton(this, tr("Choose the boot image"));
  cbBootEmulation = new QComboBox(this);
  cbBootEmulation->addItems({tr("Automatic"), tr("No emulation"), tr("Floppy")});
  cbBootEmulation->setAccessibleName(tr("Boot emulation"));
  cbBootEmulation->setToolTip(tr("Floppy images emulate their floppy; boot loaders of any other size load "
                                 "without emulation"));
  edtBootLoadSize = new QSpinBox(this);
  // The range admits every nonzero 16-bit value, so a load size of 0 cannot be entered.
  edtBootLoadSize->setRange(1, 65535);
  edtBootLoadSize->setValue(4);
  edtBootLoadSize->setAccessibleName(tr("Boot load size in sectors"));
  chkBootInfoTable = new QCheckBox(tr("Boot information table"), this);
  chkBootInfoTable->setToolTip(tr("Boot loaders such as ISOLINUX read it; it is written into the disc's copy only"));
  edtBootCatalog = new QLineEdit(this);
  edtBootCatalog->setPlaceholderText(tr("hidden"));
  edtBootCatalog->setAccessibleName(tr("Boot catalog file on the disc"));
  edtBootCatalog->setToolTip(tr("Where the boot catalog shows as a file of the disc (such as /isolinux/boot.cat), "
                                "in place of a file of that name; empty keeps it hidden"));
  chkEfiBootImage = new QCheckBox(tr("EFI Boot Image"), this);
  edtEfiBootImage = new QLineEdit(this);
  edtEfiBootImage->setReadOnly(true);
  edtEfiBootImage->setAccessibleName(tr("EFI boot image file"));
  btnEfiBootImage = BrowseButton(this, tr("Choose the EFI boot image"));
  chkHybrid = new QCheckBox(tr("Hybrid image (boots from a USB stick too)"), this);
  edtHybridMBR = new QLineEdit(this);
  edtHybridMBR->setReadOnly(true);
  edtHybridMBR->setPlaceholderText(tr("none"));
  edtHybridMBR->setAccessibleName(tr("MBR boot code file"));
  edtHybridMBR->setToolTip(tr("Boot code for the hybrid image's MBR, such as ISOLINUX's isohdpfx.bin"));
  btnHybridMBR = BrowseButton(this, tr("Choose the MBR boot code"));
  cbLook = new QComboBox(this);
  // The order matters: the current look's enum value is used as the index below, and cbLookChange
  // reads index 0 as Desktop. A new look needs changes in both places.
  cbLook->addItems({tr("Desktop"), tr("Ombrel")});
  cbLook->setAccessibleName(tr("Look"));
  cbLook->view()->setAccessibleName(tr("Looks"));
  // Set before currentIndexChanged is connected, so opening the dialog does not apply the look
  // again.
  cbLook->setCurrentIndex(static_cast<int>(CurrentLook()));

  dlg = new QFileDialog(this, tr("Boot Image"));
  dlg->setNameFilter(tr("All Files (*)"));
  dlg->setFileMode(QFileDialog::ExistingFile);
  dlg->setAcceptMode(QFileDialog::AcceptOpen);

  // Made without a parent; adding the row to the form hands over its ownership, as with the other
  // two rows.
  auto* bootRow = new QHBoxLayout;
  bootRow->addWidget(edtBootImage, 1);
  bootRow->addWidget(SpeedButton1);
  auto* right = new QFormLayout;
  right->addRow(tr("Volume Label:"), edtVolumeID);
  right->addRow(tr("Cache Size (MB):"), edtCacheSize);
  right->addRow(chkBootImage);
  right->addRow(bootRow);
  right->addRow(tr("Emulation:"), cbBootEmulation);
  right->addRow(tr("Load size (sectors):"), edtBootLoadSize);
  right->addRow(chkBootInfoTable);
  right->addRow(tr("Catalog file:"), edtBootCatalog);
  auto* efiRow = new QHBoxLayout;
  efiRow->addWidget(edtEfiBootImage, 1);
  efiRow->addWidget(btnEfiBootImage);
  right->addRow(chkEfiBootImage);
  right->addRow(efiRow);
  right->addRow(chkHybrid);
  auto* mbrRow = new QHBoxLayout;
  mbrRow->addWidget(edtHybridMBR, 1);
  mbrRow->addWidget(btnHybridMBR);
  right->addRow(tr("MBR code:"), mbrRow);
  right->addRow(tr("Look:"), cbLook);

  auto* columns = new QHBoxLayout;
  columns->addWidget(group);
  // Only this column has a stretch factor, so extra width goes to the path and text fields and not
  // to the check boxes.
  columns->addLayout(right, 1);
  buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns, 1);
  layout->addWidget(buttons);
  // Both slots only close the dialog with a result and leave the edited values in the controls.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  connect(SpeedButton1, &QToolButton::clicked, this, &TfrmOptions::SpeedButton1Click);
  connect(btnEfiBootImage, &QToolButton::clicked, this, &TfrmOptions::btnEfiBootImageClick);
  connect(btnHybridMBR, &QToolButton::clicked, this, &TfrmOptions::btnHybridMBRClick);
  connect(cbLook, &QComboBox::currentIndexChanged, this, &TfrmOptions::cbLookChange);
  FixWindowSize(this, 460, 330);
}

// Resolved against the program's own folder, so the working directory has no influence. The path
// is returned whether or not the file exists; FormShow checks that.
QString TfrmOptions::DefaultBootImage() {
  return QDir(QCoreApplication::applicationDirPath()).filePath("DosBootimage.IMA");
}

void TfrmOptions::showEvent(QShowEvent* event) {
  // Runs at every show event, not just the first, which is harmless because a path already present
  // is kept. It comes before the base class so the field is filled when the dialog appears.
  FormShow();
  QDialog::showEvent(event);
}

// The boot image the engine holds stays; else the default one is offered
// only when it is there.
void TfrmOptions::FormShow() {
  if (edtBootImage->text().isEmpty() && QFileInfo::exists(DefaultBootImage())) {
    // Only the path is filled in; chkBootImage keeps its state, so the default image is offered
    // but not switched on.
    edtBootImage->setText(DefaultBootImage());
  }
}

// Check boxes and line edits are found by type, so new ones join the snapshot by themselves. A new
// combo or spin box needs its own entry here and a matching line in RestoreSettings. Calling this
// again replaces the earlier snapshot.
void TfrmOptions::RememberSettings() {
  remembered_.clear();
  for (QCheckBox* box : findChildren<QCheckBox*>()) remembered_.push_back({box, box->isChecked(), {}, 0});
  for (QLineEdit* edit : findChildren<QLineEdit*>()) {
    // The spin box's own line edit follows its value.
    if (qobject_cast<QSpinBox*>(edit->parent())) continue;
    remembered_.push_back({edit, false, edit->text(), 0});
  }
  // For these two only the last field counts. cbLook has no entry, so a look chosen meanwhile
  // survives a restore.
  remembered_.push_back({cbBootEmulation, false, {}, cbBootEmulation->currentIndex()});
  remembered_.push_back({edtBootLoadSize, false, {}, edtBootLoadSize->value()});
}

// The control's type or identity decides which field is used. With a load size of 4 remembered and
// 8 entered since, both casts give null for the spin box, the combo comparison fails, and the last
// line sets 4 again. The snapshot is kept, so restoring twice is fine; before any RememberSettings
// it is empty and nothing changes.
void TfrmOptions::RestoreSettings() {
  for (const TRemembered& r : remembered_) {
    if (auto* box = qobject_cast<QCheckBox*>(r.Control)) box->setChecked(r.Checked);
    if (auto* edit = qobject_cast<QLineEdit*>(r.Control)) edit->setText(r.Text);
    if (r.Control == cbBootEmulation) cbBootEmulation->setCurrentIndex(r.Value);
    if (r.Control == edtBootLoadSize) edtBootLoadSize->setValue(r.Value);
  }
}

// Reuses the one dialog made in the constructor. Cancelling keeps the old path, and choosing a
// file does not tick chkBootImage.
void TfrmOptions::SpeedButton1Click() {
  dlg->selectFile(edtBootImage->text());
  if (dlg->exec() == QDialog::Accepted && !dlg->selectedFiles().isEmpty()) {
    edtBootImage->setText(dlg->selectedFiles().first());
  }
}

// Shared by the EFI image and the MBR code. Accepting a file also ticks the toggle, since choosing
// one implies wanting it; cancelling leaves both the path and the toggle as they were.
void TfrmOptions::ChooseFileFor(QLineEdit* edit, QCheckBox* toggle, const QString& title) {
  QFileDialog chooser(this, title);
  chooser.setNameFilter(tr("All Files (*)"));
  chooser.setFileMode(QFileDialog::ExistingFile);
  chooser.selectFile(edit->text());
  if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty()) {
    edit->setText(chooser.selectedFiles().first());
    toggle->setChecked(true);
  }
}

void TfrmOptions::btnEfiBootImageClick() { ChooseFileFor(edtEfiBootImage, chkEfiBootImage, tr("EFI Boot Image")); }

void TfrmOptions::btnHybridMBRClick() { ChooseFileFor(edtHybridMBR, chkHybrid, tr("MBR Boot Code")); }

// Takes effect at once, without waiting for OK. Any index other than 0 selects Ombrel.
void TfrmOptions::cbLookChange(int index) { ApplyLook(index == 0 ? TLook::Desktop : TLook::Ombrel); }

}  // namespace app
