// The options dialog: the recording settings handed to the engine before
// each recording, and the look of the application.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>

#include <vector>

namespace app {

class TfrmOptions : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmOptions(QWidget* parent = nullptr);

  QCheckBox* chkTestWrite;
  QCheckBox* chkUDFBridge;
  QCheckBox* chkFinalizeDisc;
  QCheckBox* chkJolietFS;
  QCheckBox* chkRockRidge;
  QCheckBox* chkUnderrunProtection;
  QCheckBox* sCheckRename;
  QCheckBox* sCheckEject;
  QCheckBox* chkVerify;     // read the recorded data back after a burn
  QCheckBox* chkKeepFiles;  // appending keeps the files already on the disc
  QCheckBox* chkFollowLinks;  // take what symbolic links point to instead of the links
  QCheckBox* chkCheckNames;  // Burn first shows what would be cut, renamed or left out
  QCheckBox* chkShortNames;  // the check counts the ISO 9660 view's 8.3 names too
  QLineEdit* edtVolumeID;
  QLineEdit* edtCacheSize;
  QCheckBox* chkBootImage;
  QLineEdit* edtBootImage;
  QToolButton* SpeedButton1;
  // Boot loaders, UEFI and hybrid images.
  QComboBox* cbBootEmulation;  // automatic, none, floppy (workflow::TBootEmulation's order)
  QSpinBox* edtBootLoadSize;   // 512-byte sectors the BIOS loads
  QCheckBox* chkBootInfoTable;
  QLineEdit* edtBootCatalog;   // the catalog as a file of the disc; empty: hidden
  QCheckBox* chkEfiBootImage;
  QLineEdit* edtEfiBootImage;
  QToolButton* btnEfiBootImage;
  QCheckBox* chkHybrid;
  QLineEdit* edtHybridMBR;     // MBR boot code of a hybrid image; empty: none
  QToolButton* btnHybridMBR;
  QFileDialog* dlg;
  QComboBox* cbLook;
  QDialogButtonBox* buttons;  // OK applies, Cancel and the close box discard

  // What the controls show when the dialog opens, and back to it on Cancel.
  void RememberSettings();
  void RestoreSettings();
  // Lets the user pick a file for edit; a file picked ticks toggle.
  void ChooseFileFor(QLineEdit* edit, QCheckBox* toggle, const QString& title);

  // The boot image offered by default: beside the program file.
  static QString DefaultBootImage();

 public slots:
  void FormShow();
  void SpeedButton1Click();
  void btnEfiBootImageClick();
  void btnHybridMBRClick();
  void cbLookChange(int index);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct TRemembered {
    QWidget* Control;
    bool Checked;
    QString Text;
    int Value;  // a combo box's index, a spin box's value
  };
  std::vector<TRemembered> remembered_;
};

}  // namespace app
