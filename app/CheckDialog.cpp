/*
 * Asks, before anything is written, whether to burn despite what was found; the answer is the
 * dialog's accept or reject. It is filled in one of two ways. ShowReport keeps a check report,
 * which ShowFindings filters and shows as sentences from PlainFindings above the detailed lines,
 * again at each toggle of the short names box. ShowLeftOuts uses the same widgets for a list of
 * items that cannot go on the disc, so each way in sets the button text and the box's visibility
 * for itself.
 */
#include "app/CheckDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <vector>

#include "workflow/RecordingJob.h"

namespace app {

TfrmCheck::TfrmCheck(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Before burning"));
  setModal(true);
  lblSummary = new QLabel(this);
  lblSummary->setAccessibleName(tr("Summary"));
  lblSummary->setWordWrap(true);
  txtReport = new QPlainTextEdit(this);
  txtReport->setAccessibleName(tr("Findings"));
  txtReport->setReadOnly(true);
  txtReport->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Long paths often have no spaces to break at, so lines may also wrap inside a word.
  txtReport->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  txtReport->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  txtReport->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  chkShortNames = new QCheckBox(tr("Show the short ISO 9660 names too (8.3 names older systems show)"), this);
  btnCopy = new QPushButton(tr("Copy"), this);
  btnBurnAnyway = new QPushButton(tr("Burn anyway"), this);
  btnCancel = new QPushButton(tr("Cancel"), this);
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

  // A toggle only filters the stored report_ anew; the compilation is not checked again.
  connect(chkShortNames, &QCheckBox::toggled, this, &TfrmCheck::ShowFindings);
  connect(btnCopy, &QPushButton::clicked, this, &TfrmCheck::btnCopyClick);
  connect(btnBurnAnyway, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(760, 420);
}

namespace {

// one: the text for a single one; many: for n of them, n as %1.
QString Count(size_t n, const char* one, const char* many) {
  // The texts arrive as untranslated literals, marked with QT_TRANSLATE_NOOP at the call, and are
  // looked up here. With the name texts, 1 gives "1 name" and 3 gives "3 names"; 0 would take the
  // plural form too.
  return n == 1 ? QCoreApplication::translate("app::TfrmCheck", one)
                : QCoreApplication::translate("app::TfrmCheck", many).arg(n);
}

// Who reads each view, in the words of its readers; the sentence that
// says what they do not show adds its own negation where a language puts it.
QString ReadersOf(engine::TCheckView view, bool show) {
  switch (view) {
    case engine::TCheckView::Joliet:
      return show ? QCoreApplication::translate("app::TfrmCheck", "Windows (Joliet) will show") : QCoreApplication::translate("app::TfrmCheck", "Windows (Joliet) will not show");
    case engine::TCheckView::RockRidge:
      return show ? QCoreApplication::translate("app::TfrmCheck", "Linux and macOS (Rock Ridge) will show") : QCoreApplication::translate("app::TfrmCheck", "Linux and macOS (Rock Ridge) will not show");
    case engine::TCheckView::UDF:
      return show ? QCoreApplication::translate("app::TfrmCheck", "Players and systems that read UDF will show")
                  : QCoreApplication::translate("app::TfrmCheck", "Players and systems that read UDF will not show");
    case engine::TCheckView::ISO9660:
      // Leaves the switch for the return below it, which thus also covers a value outside the
      // enumeration.
      break;
  }
  return show ? QCoreApplication::translate("app::TfrmCheck", "Old systems and players that read only ISO 9660 will show")
              : QCoreApplication::translate("app::TfrmCheck", "Old systems and players that read only ISO 9660 will not show");
}

}  // namespace

// Sentences come in a fixed order: changed names by view, items left out, lost links by view, then
// whether the disc can be made at all. A count of zero adds no sentence, so a report without
// findings gives an empty list.
QStringList PlainFindings(const engine::TCheckReport& findings) {
  QStringList sentences;
  for (const engine::TCheckView view : {engine::TCheckView::Joliet, engine::TCheckView::RockRidge,
                                        engine::TCheckView::UDF, engine::TCheckView::ISO9660}) {
    // Names holds one entry per view and name, so a file renamed in both Joliet and UDF counts
    // once in each of the two sentences.
    const auto changed = static_cast<size_t>(std::count_if(
        findings.Names.begin(), findings.Names.end(), [view](const engine::TCheckedName& n) { return n.View == view; }));
    if (changed == 0) continue;
    // ISO 9660 gets its own wording, as short names are normal there. Three changed Joliet names
    // give "Windows (Joliet) will show 3 names shortened or changed; the files themselves are
    // whole."
    sentences << (view == engine::TCheckView::ISO9660 ? QCoreApplication::translate("app::TfrmCheck", "%1 %2 in short form; the files themselves are whole.")
                                                      : QCoreApplication::translate("app::TfrmCheck", "%1 %2 shortened or changed; the files themselves are whole."))
                     .arg(ReadersOf(view, true), Count(changed, QT_TRANSLATE_NOOP("app::TfrmCheck", "1 name"), QT_TRANSLATE_NOOP("app::TfrmCheck", "%1 names")));
  }
  if (!findings.LeftOut.empty()) {
    sentences << QCoreApplication::translate("app::TfrmCheck", "%1 will not be on the disc at all.")
                     .arg(Count(findings.LeftOut.size(), QT_TRANSLATE_NOOP("app::TfrmCheck", "1 folder or file"), QT_TRANSLATE_NOOP("app::TfrmCheck", "%1 folders or files")));
  }
  // Rock Ridge is not in this list because it can store symbolic links itself.
  for (const engine::TCheckView view : {engine::TCheckView::Joliet, engine::TCheckView::UDF,
                                        engine::TCheckView::ISO9660}) {
    // A link counts for each view that its Missing list names. If two links are missing in Joliet
    // and one of them in UDF as well, the sentences say "2 symbolic links" and "1 symbolic link".
    const auto missing = static_cast<size_t>(
        std::count_if(findings.Links.begin(), findings.Links.end(), [view](const engine::TCheckedLink& l) {
          return std::find(l.Missing.begin(), l.Missing.end(), view) != l.Missing.end();
        }));
    if (missing == 0) continue;
    sentences << QCoreApplication::translate("app::TfrmCheck", "%1 %2 (to a folder, or to what is not on the disc); views that hold links keep them.")
                     .arg(ReadersOf(view, false), Count(missing, QT_TRANSLATE_NOOP("app::TfrmCheck", "1 symbolic link"), QT_TRANSLATE_NOOP("app::TfrmCheck", "%1 symbolic links")));
  }
  // Whether the files fit is asked only when the layout succeeded, so at most one of these two
  // sentences appears.
  if (!findings.LaidOut) {
    sentences << QCoreApplication::translate("app::TfrmCheck", "The disc cannot be made: %1").arg(QString::fromStdString(findings.LayoutError));
  } else if (!findings.Fits()) {
    sentences << QCoreApplication::translate("app::TfrmCheck", "The files do not fit on the disc.");
  }
  return sentences;
}

void TfrmCheck::ShowReport(const engine::TCheckReport& report) {
  // A copy is kept because the box can be toggled long after this call has returned.
  report_ = report;
  // The button text and the box are set back here because ShowLeftOuts changes both and the same
  // dialog may be shown again.
  btnBurnAnyway->setText(tr("Burn anyway"));
  chkShortNames->setVisible(true);
  ShowFindings();
  // In a dialog the focused push button is the one Enter presses, so a hasty Enter cancels instead
  // of burning.
  btnCancel->setFocus();
}

void TfrmCheck::ShowFindings() {
  // The summary and the lines both come from this filtered copy, so they agree with each other;
  // report_ stays whole for the next toggle.
  const engine::TCheckReport seen = workflow::FindingsReadersSee(report_, chkShortNames->isChecked());
  // The first bullet is part of the heading and join() puts one before each further sentence, so
  // every sentence gets exactly one.
  lblSummary->setText(tr("Not every computer will see the disc as your compilation is:") + "\n\u2022 " +
                      PlainFindings(seen).join("\n\u2022 ") + "\n\n" + tr("Burn anyway?"));
  // Fewer names than in report_ means that the filter dropped some: with 5 stored and 2 seen, 3
  // are hidden and the text must say so.
  const bool shortNamesHidden = seen.Names.size() < report_.Names.size();
  QStringList lines;
  for (const std::string& line : engine::CheckReportLines(seen)) {
    // The names the view changes are left out here, not kept.
    if (shortNamesHidden && line == "ISO 9660: every name kept") {
      lines << tr("ISO 9660: short 8.3 names where needed, as expected (tick the box below to list them)");
      continue;
    }
    lines << QString::fromStdString(line);
  }
  txtReport->setPlainText(lines.join('\n'));
}

void TfrmCheck::ShowLeftOuts(const std::vector<workflow::LeftOut>& leftOuts) {
  // The box must be out of reach here: toggling it runs ShowFindings, which would replace this
  // list with the findings in report_.
  chkShortNames->setVisible(false);
  const QString count = Count(leftOuts.size(), QT_TRANSLATE_NOOP("app::TfrmCheck", "1 folder or file"), QT_TRANSLATE_NOOP("app::TfrmCheck", "%1 folders or files"));
  btnBurnAnyway->setText(tr("Burn without them"));
  lblSummary->setText(tr("%1 of the compilation cannot be put on the disc, so the disc would not hold everything "
                         "you gave. Burn without them?")
                          .arg(count));
  QStringList lines;
  for (const workflow::LeftOut& leftOut : leftOuts) {
    // OnDisc separates items that an earlier recording already put on the disc and that cannot be
    // kept from those that are merely not added. Each line ends with the path and the reason, as
    // "path: reason".
    lines << (leftOut.OnDisc ? tr("cannot keep (already on the disc): ") : tr("left out: ")) +
                 QString::fromStdString(leftOut.Path + ": " + leftOut.Reason);
  }
  txtReport->setPlainText(lines.join('\n'));
  btnCancel->setFocus();
}

// Copies the list as it is shown now, with the short names only if the box is ticked, and without
// the summary above it.
void TfrmCheck::btnCopyClick() { QApplication::clipboard()->setText(txtReport->toPlainText()); }

}  // namespace app
