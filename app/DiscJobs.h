// "Save Disc as Image..." and "Copy Disc...": a disc read into an image
// file with retries and a map of the sectors that would not read, or read
// and recorded onto another disc (in a second drive, or in the same drive
// after a change of disc), over the workflows the command line runs
// (workflow/DiscRead.h, workflow/DiscCopy.h). The read runs on a thread of
// its own; the recording of a copy is the main window's Burn ISO job.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>

#include "workflow/DiscRead.h"

namespace app {

class TfrmMain;

class TfrmDiscJob : public QDialog {
  Q_OBJECT
 public:
  enum class TKind { SaveImage, CopyDisc };
  TfrmDiscJob(TfrmMain& main, TKind kind);
  ~TfrmDiscJob() override;

  TKind Kind() const { return kind_; }
  // Takes the drives of the main window's list (without its image entry),
  // the drive chosen there first.
  void FillDrives();

  QComboBox* cbSource;
  QComboBox* cbTarget = nullptr;     // a copy: the drive to record on
  QLineEdit* edtImage = nullptr;     // a save: the image file
  QPushButton* btnBrowse = nullptr;  // a save: picks the image file
  QSpinBox* spnRetries;
  QCheckBox* chkIgnoreErrors = nullptr;  // a copy: records what could be read, zero-filled gaps included
  QProgressBar* pbProgress;
  QLabel* lblProgress;  // done, speed as a multiple of 1x and in MB/s, time left
  QPlainTextEdit* txtReport;
  QPushButton* btnStart;
  QPushButton* btnAbort;
  QPushButton* btnClose;

  // Starts the job with the choices shown; false (with the reason shown)
  // when it cannot start.
  bool Start();
  // Stops the read (the map of a save is kept) or asks the main window to
  // abort the recording of a copy.
  void Abort();
  bool Running() const { return phase_ != TPhase::Idle; }
  // The report shown at the end.
  QString ReportText() const { return txtReport->toPlainText(); }

 signals:
  // The job ended; failed when it did not do all it was to do.
  void jobEnded(bool failed);

 protected:
  void reject() override;

 private:
  enum class TPhase { Idle, Reading, WaitingForBlank, Recording };
  class TProgressCounter;

  void BuildControls();
  void ChooseImageFile();
  void ShowProgress();
  void ReadEnded();
  void ReportSave(const workflow::TReadOutcome& outcome);
  void RecordCopy();
  void CopyRecorded(bool failed);
  void End(bool failed, const QString& summary);
  void SetChoicesEnabled(bool enabled);
  QString BadRangesText(const workflow::TReadOutcome& outcome) const;
  int SourceDrive() const;
  int TargetDrive() const;

  TfrmMain& main_;
  TKind kind_;
  TPhase phase_ = TPhase::Idle;
  std::unique_ptr<TProgressCounter> counter_;
  std::unique_ptr<workflow::TDiscReadJob> read_;
  QThread* reader_ = nullptr;
  std::string targetProblem_;  // a second drive's disc that cannot take the copy
  std::string copyImage_;      // the copy's image in the cache folder
  QTimer* refresh_;
  QElapsedTimer clock_;
  double unitKBs_ = 0;
};

}  // namespace app
