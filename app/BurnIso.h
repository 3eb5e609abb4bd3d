// Burn ISO's window: the image chosen and its published checksum. A sums
// file beside the image (SHA256SUMS, x.iso.sha256, ...) is found by itself;
// another can be picked or a digest pasted, or the check skipped. Burn
// digests the image first (with progress) and refuses it on a mismatch,
// the medium untouched; after the recording the disc is read back for the
// image's length and its digest compared ("Disc matches SHA-256 of x.iso
// from SHA256SUMS").
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "workflow/ChecksumFile.h"

namespace app {

class TfrmMain;

class TfrmBurnIso : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmBurnIso(TfrmMain& main);
  ~TfrmBurnIso() override;

  QLabel* lblImage;
  QLabel* lblStatus;           // the checksum's status
  QLineEdit* edtChecksum;      // a sums file or a digest; empty: the one found beside the image
  QPushButton* btnChooseSums;  // picks a sums file
  QCheckBox* chkSkip;          // burns without a check
  QProgressBar* pbCheck;
  QPushButton* btnBurn;
  QPushButton* btnCancel;

  // The image Burn ISO chose; looks for a sums file beside it.
  void SetImage(const QString& image);
  // Checks the image (unless skipped or nothing to check against) and
  // accepts when it may be burnt; a mismatch refuses it here.
  void btnBurnClick();
  // What the image is checked against; none when skipped or nothing is known.
  std::optional<workflow::TExpectedDigest> Expected(QString& problem) const;
  QString Image() const { return image_; }
  // After the recording: reads the disc back and compares it with what
  // the image was checked against; shown here and in the main window's log.
  void CheckDisc(const workflow::TExpectedDigest& expected);
  bool CheckingDisc() const { return phase_ == TPhase::Disc; }
  // The expected digest the image matched, for the read-back after the recording.
  const std::optional<workflow::TExpectedDigest>& Matched() const { return matched_; }

 signals:
  // The disc was read back: matches or not (or could not be read).
  void discChecked(bool matches);

 protected:
  void reject() override;

 private:
  enum class TPhase { Idle, Image, Disc };
  void ChooseSumsFile();
  void ShowExpected();
  void RunDigest(std::function<std::optional<std::string>(std::string& error)> digest);
  void ImageDigested(const std::optional<std::string>& digest, const std::string& error);
  void DiscDigested(const std::optional<std::string>& digest, const std::string& error);

  TfrmMain& main_;
  QString image_;
  std::optional<workflow::TExpectedDigest> beside_;
  std::optional<workflow::TExpectedDigest> checking_;
  std::optional<workflow::TExpectedDigest> matched_;
  TPhase phase_ = TPhase::Idle;
  QThread* worker_ = nullptr;
  std::atomic<bool> cancel_{false};
  std::atomic<uint64_t> done_{0}, total_{0};
  std::optional<std::string> result_;
  std::string error_;
};

}  // namespace app
