/*
 * Checks an ISO image against a published checksum before it is burnt and reads the disc back
 * afterwards. SetImage and ShowExpected settle and show what to compare with; btnBurnClick has
 * RunDigest digest the image on a worker thread, and ImageDigested accepts the dialog only on a
 * match. With nothing to compare with, the dialog accepts at once. A match is kept in matched_
 * until the main window's writeDone, which leads through CheckDisc and RunDigest to DiscDigested.
 * phase_ says which digest is running and must be set before RunDigest, since it picks the handler
 * of the result.
 */
#include "app/BurnIso.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app/Main.h"
#include "workflow/DiscRead.h"

namespace app {

namespace {

// Texts from the workflow code are taken as UTF-8, while paths handed to it use the file system's
// own encoding, so the two helpers are not inverses of each other.
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string ToLocal(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

TfrmBurnIso::TfrmBurnIso(TfrmMain& main) : QDialog(&main), main_(main) {
  setWindowTitle(tr("Burn ISO Image"));
  lblImage = new QLabel(this);
  lblImage->setAccessibleName(tr("Image file"));
  lblImage->setWordWrap(true);
  lblImage->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblStatus = new QLabel(this);
  lblStatus->setAccessibleName(tr("Checksum status"));
  lblStatus->setWordWrap(true);
  lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
  edtChecksum = new QLineEdit(this);
  edtChecksum->setAccessibleName(tr("Checksum"));
  edtChecksum->setAccessibleDescription(tr("A checksum file (SHA256SUMS, x.iso.sha256, ...) or a digest pasted here"));
  edtChecksum->setPlaceholderText(tr("a sums file or a pasted digest"));
  edtChecksum->setClearButtonEnabled(true);
  btnChooseSums = new QPushButton(tr("C&hoose Sums File..."), this);
  btnChooseSums->setAccessibleName(tr("Choose a checksum file"));
  chkSkip = new QCheckBox(tr("&Skip the checksum check"), this);
  chkSkip->setAccessibleDescription(tr("Burns the image without comparing it with a published checksum"));
  pbCheck = new QProgressBar(this);
  pbCheck->setAccessibleName(tr("Checksum progress"));
  // Progress is counted in thousandths, because byte counts of a disc image can exceed the bar's
  // int range.
  pbCheck->setRange(0, 1000);
  pbCheck->setValue(0);
  auto* buttons = new QDialogButtonBox(this);
  btnBurn = buttons->addButton(tr("&Burn"), QDialogButtonBox::AcceptRole);
  btnCancel = buttons->addButton(QDialogButtonBox::Cancel);
  btnBurn->setDefault(true);
  // Burn checks first; it accepts by itself once the image may be burnt.
  disconnect(buttons, &QDialogButtonBox::accepted, this, nullptr);
  connect(btnBurn, &QPushButton::clicked, this, &TfrmBurnIso::btnBurnClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmBurnIso::reject);
  connect(btnChooseSums, &QPushButton::clicked, this, &TfrmBurnIso::ChooseSumsFile);
  connect(edtChecksum, &QLineEdit::textChanged, this, &TfrmBurnIso::ShowExpected);
  connect(chkSkip, &QCheckBox::toggled, this, &TfrmBurnIso::ShowExpected);

  auto* form = new QFormLayout;
  form->addRow(tr("Image:"), lblImage);
  auto* sums = new QHBoxLayout;
  sums->addWidget(edtChecksum, 1);
  sums->addWidget(btnChooseSums);
  auto* caption = new QLabel(tr("Chec&ksum:"), this);
  caption->setBuddy(edtChecksum);
  form->addRow(caption, sums);
  form->addRow(chkSkip);
  auto* column = new QVBoxLayout(this);
  column->addLayout(form);
  column->addWidget(lblStatus);
  column->addWidget(pbCheck);
  column->addStretch();
  column->addWidget(buttons);
  resize(560, 240);

  // After the recording of a checked image the disc is read back.
  connect(&main_, &TfrmMain::writeDone, this, [this](bool failed) {
    // A moved-from optional still counts as holding a value, so the reset is what really empties
    // matched_. It happens before the tests below: a failed or test write uses the digest up too,
    // and a later recording cannot be compared with an earlier image.
    const std::optional<workflow::TExpectedDigest> expected = std::move(matched_);
    matched_.reset();
    if (!expected || failed) return;
    if (main_.kvnd->TestWrite()) {
      main_.AddLog(">>> " + tr("Nothing to read back after a test write."));
      return;
    }
    CheckDisc(*expected);
  });
  // A refused job drops the digest as well, or the next writeDone would start a read-back for an
  // image that was not recorded.
  connect(&main_, &TfrmMain::jobRefused, this, [this] { matched_.reset(); });
}

// The worker writes into this object's members, so the object must outlive it. cancel_ is set
// first to keep the wait short.
TfrmBurnIso::~TfrmBurnIso() {
  cancel_ = true;
  if (worker_) worker_->wait();
}

void TfrmBurnIso::SetImage(const QString& image) {
  image_ = image;
  lblImage->setText(image);
  edtChecksum->clear();
  chkSkip->setChecked(false);
  pbCheck->setValue(0);
  // Clearing the field above may already have run ShowExpected with the previous image's beside_.
  // The call below shows the new one, and is also needed when the field and the box were unchanged
  // and sent no signal.
  beside_ = workflow::FindChecksumBeside(ToLocal(image));
  ShowExpected();
  btnBurn->setEnabled(true);
}

void TfrmBurnIso::ChooseSumsFile() {
  const QString file = QFileDialog::getOpenFileName(this, tr("Choose a Checksum File"), QFileInfo(image_).path(),
                                                    tr("Checksum files (*SUMS *.sha256 *.sha512 *.sha1 *.md5 *.txt);;"
                                                       "All Files (*)"));
  // Setting the text triggers ShowExpected through textChanged. A cancelled dialog returns an
  // empty name and leaves the field as it was.
  if (!file.isEmpty()) edtChecksum->setText(file);
}

// The skip box wins over the field, and the field over the sums file found beside the image. An
// empty result has two meanings: with problem empty there is nothing to check against, with
// problem filled the given checksum is unusable. Callers must test problem to tell them apart.
std::optional<workflow::TExpectedDigest> TfrmBurnIso::Expected(QString& problem) const {
  problem.clear();
  if (chkSkip->isChecked()) return std::nullopt;
  const QString given = edtChecksum->text().trimmed();
  if (given.isEmpty()) return beside_;
  workflow::TExpectedDigest expected;
  std::string error;
  if (!workflow::ExpectedDigestFor(ToLocal(given), ToLocal(image_), expected, error)) {
    problem = FromUtf8(error);
    return std::nullopt;
  }
  return expected;
}

void TfrmBurnIso::ShowExpected() {
  // While a digest runs, the status and the bar belong to it; edits made meanwhile are read at the
  // next call.
  if (phase_ != TPhase::Idle) return;
  // A mismatch turns Burn off; changing the checksum or the skip box turns it on again here.
  btnBurn->setEnabled(true);
  pbCheck->setValue(0);
  QString problem;
  const std::optional<workflow::TExpectedDigest> expected = Expected(problem);
  if (chkSkip->isChecked()) {
    lblStatus->setText(tr("The image is burnt without a checksum check."));
  } else if (!problem.isEmpty()) {
    lblStatus->setText(tr("This checksum cannot be used: %1").arg(problem));
  } else if (!expected) {
    lblStatus->setText(tr("No checksum found beside the image: pick a sums file or paste a digest, or burn "
                          "without a check."));
  } else {
    const QString words = FromUtf8(workflow::DigestWords(*expected, ToLocal(image_)));
    lblStatus->setText(edtChecksum->text().trimmed().isEmpty()
                           ? tr("%1 found beside the image: the image is checked against the %2 before burning.")
                                 .arg(FromUtf8(expected->Source), words)
                           : tr("The image is checked against the %1 before burning.").arg(words));
  }
}

void TfrmBurnIso::btnBurnClick() {
  if (phase_ != TPhase::Idle) return;
  QString problem;
  checking_ = Expected(problem);
  // This test must come before the next one: checking_ is empty here too, and a mistyped digest
  // would otherwise burn the image unchecked.
  if (!problem.isEmpty()) {
    lblStatus->setText(tr("This checksum cannot be used: %1").arg(problem));
    return;
  }
  if (!checking_) {
    accept();
    return;
  }
  phase_ = TPhase::Image;
  btnBurn->setEnabled(false);
  lblStatus->setText(tr("Computing the %1 of %2...")
                         .arg(workflow::DigestName(checking_->Entry.Algorithm), QFileInfo(image_).fileName()));
  // The path and the algorithm are copied for the worker, so it reads neither widgets nor members
  // that the window's thread may change.
  const std::string path = ToLocal(image_);
  const workflow::TDigestAlgorithm algorithm = checking_->Entry.Algorithm;
  RunDigest([this, path, algorithm](std::string& error) {
    return workflow::DigestFile(
        path, algorithm, [this](uint64_t done, uint64_t total) {
          done_ = done;
          total_ = total;
        }, &cancel_, error);
  });
}

// Runs a digest on a thread of its own while the window shows its progress.
void TfrmBurnIso::RunDigest(std::function<std::optional<std::string>(std::string& error)> digest) {
  // The last run's state is cleared before the thread starts. cancel_, done_ and total_ are atomic
  // because both threads use them during the run; result_ and error_ need no lock, as the window
  // reads them only after the thread has finished.
  cancel_ = false;
  done_ = total_ = 0;
  result_.reset();
  error_.clear();
  worker_ = QThread::create([this, digest] { result_ = digest(error_); });
  // As a child of worker_, the timer is deleted with it, yet it fires in the window's thread,
  // where the QThread object itself lives.
  auto* refresh = new QTimer(worker_);
  refresh->setInterval(100);
  connect(refresh, &QTimer::timeout, this, [this] {
    // total_ is 0 until the first progress report, so the test also prevents a division by zero.
    // With 350 of 700 units done the bar gets 350 * 1000 / 700 = 500, half of its range.
    if (total_ > 0) pbCheck->setValue(static_cast<int>(done_ * 1000 / total_));
  });
  // Runs in the window's thread because this is the receiver. The finished signal comes while the
  // thread is still winding down, so wait() precedes the delete. worker_ is nulled before the
  // result is handled, so that neither a handler nor the destructor meets a dangling pointer.
  connect(worker_, &QThread::finished, this, [this, refresh] {
    refresh->stop();
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
    if (phase_ == TPhase::Image) {
      ImageDigested(result_, error_);
    } else {
      DiscDigested(result_, error_);
    }
  });
  refresh->start();
  worker_->start();
}

void TfrmBurnIso::ImageDigested(const std::optional<std::string>& digest, const std::string& error) {
  phase_ = TPhase::Idle;
  btnBurn->setEnabled(true);
  // No digest means stopped or unreadable; cancel_ keeps its value until the next RunDigest and
  // tells which.
  if (!digest) {
    lblStatus->setText(cancel_ ? tr("The check was stopped; nothing was written.")
                               : tr("The image could not be read: %1; nothing was written.").arg(FromUtf8(error)));
    return;
  }
  const QString words = FromUtf8(workflow::DigestWords(*checking_, ToLocal(image_)));
  pbCheck->setValue(1000);
  // The digests are compared as text, so both must be written in the same letter case.
  if (*digest != checking_->Entry.Hex) {
    lblStatus->setText(tr("MISMATCH - not burnt: %1 does not match the %2 (expected %3, the image has %4). The "
                          "image is damaged or not the one published.")
                           .arg(QFileInfo(image_).fileName(), words, FromUtf8(checking_->Entry.Hex), FromUtf8(*digest)));
    main_.AddLog(LogTimePrefix() + " >>> " + tr("ISO IMAGE NOT BURNT: it does not match the %1.").arg(words));
    // Burn stays off until the image, the checksum or the skip box changes, as the same click
    // would only fail again.
    btnBurn->setEnabled(false);
    return;
  }
  lblStatus->setText(tr("Verified against %1.").arg(FromUtf8(checking_->Source)));
  main_.AddLog(">>> " + tr("%1 matches the %2").arg(QFileInfo(image_).fileName(), words));
  // Stored before accept(), so that code run by the acceptance already finds the digest for the
  // read-back.
  matched_ = checking_;
  accept();
}

void TfrmBurnIso::CheckDisc(const workflow::TExpectedDigest& expected) {
  checking_ = expected;
  phase_ = TPhase::Disc;
  // Paired with the call in DiscDigested, which is reached on success, failure and cancellation
  // alike.
  main_.SetDiscJobRunning(true);
  btnBurn->setEnabled(false);
  lblStatus->setText(tr("Reading the disc back to compare it with the %1...")
                         .arg(FromUtf8(workflow::DigestWords(expected, ToLocal(image_)))));
  pbCheck->setValue(0);
  show();
  // Only the image's length is digested, because bytes the disc returns beyond its end would
  // change the digest. A file that is gone by now gives 0.
  const uint64_t bytes = static_cast<uint64_t>(std::max<qint64>(QFileInfo(image_).size(), 0));
  engine::TKorvendPro& kvnd = *main_.kvnd;
  const workflow::TDigestAlgorithm algorithm = expected.Entry.Algorithm;
  RunDigest([this, &kvnd, bytes, algorithm](std::string& error) {
    return workflow::DigestDisc(
        kvnd, bytes, algorithm, [this](uint64_t done, uint64_t total) {
          done_ = done;
          total_ = total;
        }, &cancel_, error);
  });
}

void TfrmBurnIso::DiscDigested(const std::optional<std::string>& digest, const std::string& error) {
  phase_ = TPhase::Idle;
  main_.SetDiscJobRunning(false);
  const std::string words = workflow::DigestWords(*checking_, ToLocal(image_));
  // Stays false when the read-back was stopped or failed, so discChecked(false) does not by itself
  // mean that the contents differ.
  bool matches = false;
  QString text;
  if (!digest) {
    text = cancel_ ? tr("The read-back was stopped: the disc was not checked.")
                   : tr("The disc could not be checked: %1").arg(FromUtf8(error));
  } else if (*digest != checking_->Entry.Hex) {
    text = tr("The disc does NOT match the %1: it reads back as %2.").arg(FromUtf8(words), FromUtf8(*digest));
  } else {
    matches = true;
    pbCheck->setValue(1000);
    text = tr("Disc matches %1").arg(FromUtf8(words));
  }
  lblStatus->setText(text);
  main_.AddLog(LogTimePrefix() + " >>> " + text);
  // Sent last, when phase_ is Idle again and the result is shown and logged, so a listener finds
  // CheckingDisc() false.
  emit discChecked(matches);
}

// Cancel, Escape and the window's close button end up here. During a digest they only ask the
// worker to stop and the window stays open to show the outcome; closing it takes a second request
// once phase_ is Idle.
void TfrmBurnIso::reject() {
  if (phase_ == TPhase::Disc || phase_ == TPhase::Image) {
    cancel_ = true;  // the worker ends soon and reports it
    return;
  }
  QDialog::reject();
}

}  // namespace app
