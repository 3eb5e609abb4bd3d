/*
 * Drives a disc job through its phases. Start checks the choices and reads on a worker thread;
 * ReadEnded, back on the window's thread, judges the outcome. A save then ends in ReportSave,
 * while a copy goes on to RecordCopy, which hands the image to the main window and waits for its
 * signal in CopyRecorded. Once a job runs, its outcomes pass through End, which returns to Idle,
 * removes the copy's image and emits jobEnded. While the thread runs, the window takes progress
 * from the atomic counters; the outcome and targetProblem_ are read only after it has finished.
 */
#include "app/DiscJobs.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include <algorithm>

#include "app/Main.h"
#include "workflow/DiscCopy.h"
#include "workflow/MediaText.h"
#include "workflow/RecordingJob.h"

namespace app {

namespace {

// Bad runs and the files of each the report names one by one.
constexpr size_t kRangesNamed = 50;
constexpr size_t kFilesNamed = 20;
constexpr int kRefreshMs = 200;

// A sector holds 2048 bytes and a megabyte is 1048576, so 512 sectors make 1.0.
double SectorsToMegabytes(uint64_t sectors) { return static_cast<double>(sectors) * 2048.0 / 1048576.0; }

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// What the read has done, handed from its thread to the window's timer.
class TfrmDiscJob::TProgressCounter : public workflow::TReadProgress {
 public:
  // The three stores are separate, so the window may for one tick see a new Done beside an old
  // Total; the numbers serve display only, and ShowProgress caps the bar.
  void Progress(uint64_t done, uint64_t total, uint64_t bad) override {
    Done = done;
    Total = total;
    Bad = bad;
  }
  void Step(const std::string&) override {}
  std::atomic<uint64_t> Done{0}, Total{0}, Bad{0};
};

TfrmDiscJob::TfrmDiscJob(TfrmMain& main, TKind kind)
    : QDialog(&main), main_(main), kind_(kind), counter_(std::make_unique<TProgressCounter>()) {
  setWindowTitle(kind == TKind::SaveImage ? tr("Save Disc as Image") : tr("Copy Disc"));
  BuildControls();
  refresh_ = new QTimer(this);
  refresh_->setInterval(kRefreshMs);
  connect(refresh_, &QTimer::timeout, this, &TfrmDiscJob::ShowProgress);
  // The main window's signals count only while this dialog's copy is being recorded; in the other
  // phases they concern some other job and are ignored.
  connect(&main_, &TfrmMain::writeDone, this, [this](bool failed) {
    if (phase_ == TPhase::Recording) CopyRecorded(failed);
  });
  connect(&main_, &TfrmMain::jobRefused, this, [this] {
    if (phase_ == TPhase::Recording) CopyRecorded(true);
  });
}

TfrmDiscJob::~TfrmDiscJob() {
  // Cancel comes before the wait, which would otherwise last until the read is through. The wait
  // must finish before the members go, because the thread uses read_ and targetProblem_ through
  // this object.
  if (read_) read_->Cancel();
  if (reader_) reader_->wait();
  // A copy dropped before End ran still has its image in the cache folder.
  if (!copyImage_.empty()) QFile::remove(QFile::decodeName(copyImage_.c_str()));
}

// Makes only the controls the kind needs. Those of the other kind stay null, so code shared by
// both kinds must test the pointer or kind_ first.
void TfrmDiscJob::BuildControls() {
  auto* form = new QFormLayout;
  cbSource = new QComboBox(this);
  cbSource->setAccessibleName(tr("Source drive"));
  cbSource->setAccessibleDescription(tr("The drive holding the disc to read"));
  form->addRow(tr("S&ource drive:"), cbSource);
  if (kind_ == TKind::SaveImage) {
    auto* row = new QHBoxLayout;
    edtImage = new QLineEdit(this);
    edtImage->setAccessibleName(tr("Image file"));
    edtImage->setAccessibleDescription(tr("The ISO image file the disc is read into"));
    btnBrowse = new QPushButton(tr("&Browse..."), this);
    btnBrowse->setAccessibleName(tr("Choose the image file"));
    row->addWidget(edtImage, 1);
    row->addWidget(btnBrowse);
    // QFormLayout gives a label its buddy only when the field is a widget. This field is a layout,
    // so the label is made by hand to keep its shortcut leading to the edit line.
    auto* caption = new QLabel(tr("&Image file:"), this);
    caption->setBuddy(edtImage);
    form->addRow(caption, row);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmDiscJob::ChooseImageFile);
  } else {
    cbTarget = new QComboBox(this);
    cbTarget->setAccessibleName(tr("Target drive"));
    cbTarget->setAccessibleDescription(
        tr("The drive that records the copy; the source drive itself asks for a blank disc after the read"));
    form->addRow(tr("&Target drive:"), cbTarget);
  }
  spnRetries = new QSpinBox(this);
  spnRetries->setRange(0, 100);
  spnRetries->setValue(2);
  spnRetries->setAccessibleName(tr("Retries"));
  spnRetries->setAccessibleDescription(tr("Further tries of a sector that does not read"));
  form->addRow(tr("&Retries per sector:"), spnRetries);
  if (kind_ == TKind::CopyDisc) {
    chkIgnoreErrors = new QCheckBox(tr("I&gnore read errors (record unreadable sectors as zeros)"), this);
    chkIgnoreErrors->setAccessibleDescription(
        tr("Without it, a source with sectors that cannot be read is not copied"));
    form->addRow(chkIgnoreErrors);
  } else {
    auto* note = new QLabel(tr("Sectors that cannot be read are zero-filled and listed in a map beside the image; "
                               "saving again to the same file reads only those."),
                            this);
    note->setWordWrap(true);
    form->addRow(note);
  }
  pbProgress = new QProgressBar(this);
  pbProgress->setAccessibleName(tr("Progress"));
  // The bar counts in thousandths; ShowProgress scales the sector counts to fit.
  pbProgress->setRange(0, 1000);
  pbProgress->setValue(0);
  lblProgress = new QLabel(this);
  lblProgress->setAccessibleName(tr("Progress details"));
  txtReport = new QPlainTextEdit(this);
  txtReport->setReadOnly(true);
  txtReport->setAccessibleName(tr("Report"));
  txtReport->setAccessibleDescription(tr("How the job ended: bad sectors, the files they hit, the SHA-256"));
  txtReport->setMinimumHeight(120);
  auto* buttons = new QDialogButtonBox(this);
  // Buttons of the action role neither accept nor reject the dialog, so it stays open while the
  // job runs.
  btnStart = buttons->addButton(kind_ == TKind::SaveImage ? tr("&Save") : tr("Cop&y"), QDialogButtonBox::ActionRole);
  btnAbort = buttons->addButton(tr("&Abort"), QDialogButtonBox::ActionRole);
  btnClose = buttons->addButton(QDialogButtonBox::Close);
  btnAbort->setEnabled(false);
  btnStart->setDefault(true);
  connect(btnStart, &QPushButton::clicked, this, &TfrmDiscJob::Start);
  connect(btnAbort, &QPushButton::clicked, this, &TfrmDiscJob::Abort);
  connect(btnClose, &QPushButton::clicked, this, &TfrmDiscJob::reject);

  auto* column = new QVBoxLayout(this);
  column->addLayout(form);
  column->addWidget(pbProgress);
  column->addWidget(lblProgress);
  column->addWidget(txtReport, 1);
  column->addWidget(buttons);
  resize(560, 400);
}

void TfrmDiscJob::FillDrives() {
  const auto fill = [this](QComboBox* combo) {
    combo->clear();
    // The last entry of the main window's list is the image file, so a list of three gives drives
    // 0 and 1. Each item carries its index in that list as data, and the same number later selects
    // the drive in the engine.
    for (int i = 0; i + 1 < main_.cbDrives->count(); ++i) combo->addItem(main_.cbDrives->itemText(i), i);
    // With the image entry chosen there is no drive to take over, and the box stays on its first
    // item.
    if (!main_.IsImageFileEntrySelected()) combo->setCurrentIndex(main_.cbDrives->currentIndex());
  };
  fill(cbSource);
  if (cbTarget) {
    fill(cbTarget);
    // A second drive, where there is one, is the likelier target.
    if (cbTarget->count() > 1) cbTarget->setCurrentIndex(cbSource->currentIndex() == 0 ? 1 : 0);
  }
}

// An empty box has no valid data and gives -1, which Start refuses.
int TfrmDiscJob::SourceDrive() const { return cbSource->currentData().isValid() ? cbSource->currentData().toInt() : -1; }
// Also -1 for a save, which has no target box.
int TfrmDiscJob::TargetDrive() const {
  return cbTarget && cbTarget->currentData().isValid() ? cbTarget->currentData().toInt() : -1;
}

void TfrmDiscJob::ChooseImageFile() {
  const QString file = QFileDialog::getSaveFileName(this, tr("Save Disc as Image"), edtImage->text(),
                                                    tr("ISO9660 Image Files (*.iso)"));
  if (!file.isEmpty()) edtImage->setText(file);
}

void TfrmDiscJob::SetChoicesEnabled(bool enabled) {
  // The list may hold nulls for controls of the other kind. Abort is left out because it is
  // enabled exactly when these are not.
  for (QWidget* w : std::initializer_list<QWidget*>{cbSource, cbTarget, edtImage, btnBrowse, spnRetries, chkIgnoreErrors,
                                                    btnStart, btnClose}) {
    if (w) w->setEnabled(enabled);
  }
  btnAbort->setEnabled(!enabled);
}

// Every refusal returns before phase_ changes, so a false leaves the dialog idle and emits no
// jobEnded. True means only that the read has begun; its result comes with jobEnded.
bool TfrmDiscJob::Start() {
  if (Running()) return false;
  txtReport->clear();
  lblProgress->clear();
  pbProgress->setValue(0);
  if (main_.Busy()) {
    txtReport->setPlainText(tr("The drives are busy with another job: wait for its end."));
    return false;
  }
  const int source = SourceDrive();
  if (source < 0) {
    txtReport->setPlainText(tr("There is no drive to read from."));
    return false;
  }
  workflow::TReadRequest request;
  request.Retries = spnRetries->value();
  if (kind_ == TKind::SaveImage) {
    if (edtImage->text().trimmed().isEmpty()) {
      txtReport->setPlainText(tr("Choose the image file to save the disc into."));
      return false;
    }
    request.ImageFile = QFile::encodeName(edtImage->text().trimmed()).toStdString();
    // A map beside the image is what an earlier save could not read: taken up again.
    request.Resume = QFileInfo::exists(QFile::decodeName(workflow::TDiscReadJob::MapFileFor(request.ImageFile).c_str()));
  } else {
    std::string error;
    copyImage_ = workflow::CopyImagePath(error);
    if (copyImage_.empty()) {
      txtReport->setPlainText(FromUtf8(error));
      return false;
    }
    request.ImageFile = copyImage_;
  }
  main_.cbDrives->setCurrentIndex(source);
  main_.SetDiscJobRunning(true);
  SetChoicesEnabled(false);
  phase_ = TPhase::Reading;
  // With Total at zero ShowProgress leaves the display alone until the new read reports, so no
  // numbers of an earlier job show up.
  counter_->Done = counter_->Total = counter_->Bad = 0;
  // Asked once, before the worker thread starts to use the engine.
  unitKBs_ = workflow::ReadRateOf1x(main_.kvnd->GetMediaType());
  // The job object outlives End, since the reports draw on its outcome; it is replaced only here,
  // when no thread uses it any more.
  read_ = std::make_unique<workflow::TDiscReadJob>(*main_.kvnd, request, *counter_);
  targetProblem_.clear();
  const int target = TargetDrive();
  // When source and target are one drive, the target cannot be checked yet because the source disc
  // is still in it; RecordCopy does so after the change of discs.
  const bool secondDrive = kind_ == TKind::CopyDisc && target != source;
  engine::TKorvendPro& kvnd = *main_.kvnd;
  // The drive numbers are captured as copies, because the boxes belong to the window's thread. An
  // early return also ends the thread, so ReadEnded runs in each case and must tell from the
  // outcome what happened.
  reader_ = QThread::create([this, &kvnd, source, target, secondDrive] {
    if (!read_->Plan()) return;
    // A target in a drive of its own is checked before anything is read.
    if (secondDrive) {
      // One engine object serves both drives, one selected at a time. The source must be selected
      // again before Run, or the read would go to the target.
      kvnd.SelectDevice(static_cast<uint8_t>(target));
      targetProblem_ = workflow::TargetProblem(kvnd, read_->Outcome().Sectors);
      kvnd.SelectDevice(static_cast<uint8_t>(source));
      if (!targetProblem_.empty()) return;
    }
    read_->Run();
  });
  // Connected before the thread starts, so that even a read that fails at once is noticed. With
  // this dialog as receiver the slot runs on the window's thread.
  connect(reader_, &QThread::finished, this, &TfrmDiscJob::ReadEnded);
  clock_.start();
  refresh_->start();
  reader_->start();
  return true;
}

void TfrmDiscJob::ShowProgress() {
  if (phase_ == TPhase::Recording) {
    // The recording is the engine's work, so its own counts are shown here and not those of the
    // read.
    const int64_t total = main_.kvnd->GetSectorsToWrite(), done = main_.kvnd->GetSectorsWritten();
    pbProgress->setValue(total > 0 ? static_cast<int>(done * 1000 / total) : 0);
    lblProgress->setText(tr("Recording the copy: %1 of %2 MB").arg(FormatMegabytes(SectorsToMegabytes(done)),
                                                                  FormatMegabytes(SectorsToMegabytes(total))));
    return;
  }
  const uint64_t done = counter_->Done, total = counter_->Total, bad = counter_->Bad;
  // No report has come yet, and the division below needs a total.
  if (total == 0) return;
  // For example, 83250 of 333000 sectors give 250, a quarter of the bar.
  pbProgress->setValue(static_cast<int>(std::min<uint64_t>(done * 1000 / total, 1000)));
  // At least one millisecond, so the speed never divides by zero.
  const double seconds = static_cast<double>(std::max<qint64>(clock_.elapsed(), 1)) / 1000.0;
  // A sector is 2 KB, so 4500 sectors in 2 seconds make 4500 KB/s. This is the average since
  // Start, with the planning and the check of a second drive included.
  const double speedKBs = static_cast<double>(done) * 2.0 / seconds;
  QString text = tr("Read %1 of %2 MB").arg(FormatMegabytes(SectorsToMegabytes(done)),
                                            FormatMegabytes(SectorsToMegabytes(total)));
  if (const QString rate = SpeedAndTimeLeftText(static_cast<int64_t>(done), static_cast<int64_t>(total), speedKBs, unitKBs_);
      !rate.isEmpty()) {
    text += " - " + rate;
  }
  if (bad > 0) text += " - " + tr("bad sectors: %1").arg(bad);
  lblProgress->setText(text);
}

void TfrmDiscJob::ReadEnded() {
  // The finished signal is sent from the thread just before it ends, and deleting a QThread that
  // still runs aborts the program.
  reader_->wait();
  delete reader_;
  reader_ = nullptr;
  // Shows the last counts, which may have come after the timer's latest tick.
  ShowProgress();
  const workflow::TReadOutcome& o = read_->Outcome();
  // Asked first: the read was planned but never run, so its outcome alone would not give this
  // reason.
  if (!targetProblem_.empty()) {
    End(true, tr("Nothing copied: %1; nothing was read.").arg(FromUtf8(targetProblem_)));
    return;
  }
  if (!o.Started || !o.Error.empty()) {
    End(true, (kind_ == TKind::SaveImage ? tr("The disc could not be read: %1") : tr("Nothing copied: %1"))
                  .arg(FromUtf8(o.Error)));
    return;
  }
  // A save keeps what it has when aborted or when sectors are bad, so ReportSave handles both. For
  // a copy each of them is a reason to stop, below.
  if (kind_ == TKind::SaveImage) {
    ReportSave(o);
    return;
  }
  if (o.Cancelled) {
    End(true, tr("The copy was aborted while reading; nothing was written."));
    return;
  }
  // The box has been disabled since Start, so this is still the choice the job began with.
  if (o.BadSectors > 0 && !chkIgnoreErrors->isChecked()) {
    End(true, tr("Sectors of the source that cannot be read: %1; nothing was written.").arg(o.BadSectors) + "\n" +
                  BadRangesText(o));
    return;
  }
  RecordCopy();
}

QString TfrmDiscJob::BadRangesText(const workflow::TReadOutcome& o) const {
  QStringList lines;
  // With 53 runs, 50 are listed and a last line tells of 3 more; a run hitting 25 files names 20
  // and adds "and 5 more".
  for (size_t i = 0; i < o.BadRanges.size() && i < kRangesNamed; ++i) {
    const workflow::TBadRange& range = o.BadRanges[i];
    QString line = "  " + FromUtf8(workflow::SectorRangeText(range));
    QStringList names;
    for (size_t f = 0; f < range.Files.size() && f < kFilesNamed; ++f) names << FromUtf8(range.Files[f]);
    if (range.Files.size() > kFilesNamed) names << tr("and %1 more").arg(range.Files.size() - kFilesNamed);
    if (!names.isEmpty()) line += ": " + names.join(' ');
    lines << line;
  }
  if (o.BadRanges.size() > kRangesNamed) lines << tr("  and %1 more runs").arg(o.BadRanges.size() - kRangesNamed);
  return lines.join('\n');
}

void TfrmDiscJob::ReportSave(const workflow::TReadOutcome& o) {
  const QString image = edtImage->text().trimmed();
  if (o.Cancelled) {
    // An aborted save counts as failed, yet image and map stay: Start finds the map and sets
    // Resume when the same file is chosen again.
    End(true, tr("Reading was aborted: %1 is partial and %2 lists what is missing; save to the same file again "
                 "to go on from there.")
                  .arg(image, FromUtf8(o.MapFile)));
    return;
  }
  // The path goes in last, since a later arg call would take a percent sign with a digit in a file
  // name for a place to fill.
  QString text = tr("Read %1 (%2 sectors from sector %3) into %4.")
                     .arg(FromUtf8(workflow::FormatBlocksAsMegabytes(o.Sectors)))
                     .arg(o.Sectors)
                     .arg(o.Start)
                     .arg(image);
  if (o.BadSectors > 0) {
    text += "\n" + tr("Sectors that could not be read, zero-filled in the image: %1").arg(o.BadSectors) + "\n" +
            BadRangesText(o) + "\n" +
            tr("The image is incomplete on purpose: %1 lists the sectors missing; saving to the same file again "
               "tries them again.")
                .arg(FromUtf8(o.MapFile));
  }
  text += "\nSHA-256 " + FromUtf8(o.Sha256);
  // An image with gaps is kept but reported as failed, because the job did not get everything.
  End(o.BadSectors > 0, text);
}

// The image read is recorded onto the target: a second drive at once; the
// source drive once the user has put a blank disc in.
void TfrmDiscJob::RecordCopy() {
  const int source = SourceDrive(), target = TargetDrive();
  // The read's claim on the main window ends here, before the window is asked to record. End
  // releases it only when the phase is still Reading, so it is not released twice.
  main_.SetDiscJobRunning(false);
  if (target == source) {
    // The question below runs its own event loop, so the window stays alive meanwhile. This phase
    // keeps Running() true, and a second Start is refused.
    phase_ = TPhase::WaitingForBlank;
    main_.kvnd->EjectMedia(false);
    QMessageBox ask(QMessageBox::Question, windowTitle(),
                    tr("The source disc is read. Take it out, put a blank disc into the drive and close the tray."),
                    QMessageBox::NoButton, this);
    QPushButton* goOn = ask.addButton(tr("Write the Copy"), QMessageBox::AcceptRole);
    ask.addButton(QMessageBox::Cancel);
    ask.setDefaultButton(goOn);
    ask.exec();
    // Compared with the one button that goes on, so that closing the question or pressing Escape
    // counts as Cancel.
    if (ask.clickedButton() != goOn) {
      End(true, tr("No blank disc was put in; nothing was written."));
      return;
    }
    workflow::MakeDriveReady(*main_.kvnd);
    // The check a second drive had before the read; here it can be made only now that the blank
    // disc is in.
    if (const std::string problem = workflow::TargetProblem(*main_.kvnd, read_->Outcome().Sectors); !problem.empty()) {
      End(true, tr("Nothing written: %1.").arg(FromUtf8(problem)));
      return;
    }
  }
  main_.cbDrives->setCurrentIndex(target);
  // Set before the call, so that a writeDone or jobRefused sent from within it already finds the
  // copy recording.
  phase_ = TPhase::Recording;
  if (!main_.RecordImageFile(QFile::decodeName(copyImage_.c_str()), /*verify=*/true)) {
    End(true, tr("The copy could not be recorded now: the drive is busy."));
  }
}

// Reached through writeDone or jobRefused. The size, bad sectors and SHA-256 are those of the
// read, still held by read_.
void TfrmDiscJob::CopyRecorded(bool failed) {
  const workflow::TReadOutcome& o = read_->Outcome();
  QString text = failed ? tr("The copy failed: the main window's log says why.")
                        : tr("Disc copied: %1, verified.").arg(FromUtf8(workflow::FormatBlocksAsMegabytes(o.Sectors)));
  if (o.BadSectors > 0) text += "\n" + tr("Unreadable sectors recorded as zeros:") + "\n" + BadRangesText(o);
  text += "\nSHA-256 " + FromUtf8(o.Sha256);
  End(failed, text);
}

void TfrmDiscJob::End(bool failed, const QString& summary) {
  // Kept before the phase is reset, because it decides whether the main window still has to be
  // released.
  const bool wasReading = phase_ == TPhase::Reading;
  phase_ = TPhase::Idle;
  refresh_->stop();
  if (wasReading) main_.SetDiscJobRunning(false);
  // Only a copy sets copyImage_, so an image the user saved is never removed here.
  if (!copyImage_.empty()) {
    QFile::remove(QFile::decodeName(copyImage_.c_str()));
    copyImage_.clear();
  }
  txtReport->setPlainText(summary);
  // The log takes the first line alone; the list of bad runs and the SHA-256 stay in the report.
  main_.AddLog(LogTimePrefix() + " >>> " + summary.section('\n', 0, 0));
  SetChoicesEnabled(true);
  // Emitted last, when the dialog is idle and its controls are enabled, so a receiver may start
  // the next job at once.
  emit jobEnded(failed);
}

// Only asks for the stop. The job ends later, through ReadEnded or the main window's signal, and
// the dialog counts as running until then.
void TfrmDiscJob::Abort() {
  if (phase_ == TPhase::Reading && read_) {
    read_->Cancel();
  } else if (phase_ == TPhase::Recording) {
    main_.btnAbortBurnClick();
  }
}

// Closed while it runs, the window only hides: the job goes on, and the
// menu entry shows it again.
void TfrmDiscJob::reject() {
  // Close is disabled during a job, but Escape and the window's own close button still lead here.
  if (Running()) {
    hide();
    return;
  }
  QDialog::reject();
}

}  // namespace app
