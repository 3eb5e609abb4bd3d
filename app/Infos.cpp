#include "app/Infos.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/Widgets.h"

namespace app {
namespace {

// A box that shows a state and cannot be changed by the user.
QCheckBox* ReadOnlyBox(const QString& caption, QWidget* parent) {
  auto* box = new QCheckBox(caption, parent);
  box->setAttribute(Qt::WA_TransparentForMouseEvents);
  box->setFocusPolicy(Qt::NoFocus);
  return box;
}

}  // namespace

TFrmInfos::TFrmInfos(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Infos"));
  setModal(true);

  // Medium and speeds.
  auto* values = new QGridLayout;
  int row = 0;
  auto addValue = [&](const QString& caption) {
    auto* value = new QLabel(this);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(" 99,999,999 KB/s "));
    QFont bold = value->font();
    bold.setBold(true);
    value->setFont(bold);
    value->setAccessibleName(caption);
    values->addWidget(new QLabel(caption, this), row, 0);
    values->addWidget(value, row, 1);
    ++row;
    return value;
  };
  LabelDiscIs = addValue(tr("Disc in drive:"));
  LabelTotalBlocksOnDisc = addValue(tr("Total Size:"));
  LabelFreeBlocksOnDisc = addValue(tr("Free size:"));
  LabelMaxWriteSpeed = addValue(tr("Max write speed:"));
  LabelReadSpeed = addValue(tr("Read speed:"));
  LabelWriteSpeed = addValue(tr("Write speed:"));
  LabelDeviceMaxReadSpeed = addValue(tr("Device Max Read Speed:"));
  LabelDeviceMaxWriteSpeed = addValue(tr("Device Max Write Speed:"));

  auto* statePanel = new QGroupBox(this);
  auto* states = new QVBoxLayout(statePanel);
  CheckTestUnitReady = ReadOnlyBox(tr("Device is ready and media is present"), statePanel);
  CheckErasable = ReadOnlyBox(tr("DISC Erasable"), statePanel);
  CheckWritable = ReadOnlyBox(tr("DISC Writable"), statePanel);
  CheckDC_TEST_WRITE = ReadOnlyBox(tr("Test Write"), statePanel);
  CheckDC_UNDERRUNPROTECTION = ReadOnlyBox(tr("UNDERRUN PROTECTION"), statePanel);
  for (QCheckBox* box : {CheckTestUnitReady, CheckErasable, CheckWritable, CheckDC_TEST_WRITE,
                         CheckDC_UNDERRUNPROTECTION}) {
    states->addWidget(box);
  }

  auto* left = new QVBoxLayout;
  left->addLayout(values);
  left->addWidget(statePanel);
  left->addStretch();

  // What the drive reads and writes: one row per medium kind.
  auto* gridPanel = new QGroupBox(this);
  auto* grid = new QGridLayout(gridPanel);
  grid->setVerticalSpacing(1);
  grid->addWidget(new QLabel(tr("Read"), gridPanel), 0, 1, Qt::AlignCenter);
  grid->addWidget(new QLabel(tr("Write"), gridPanel), 0, 2, Qt::AlignCenter);
  int gridRow = 1;
  auto addRow = [&](const char* caption, QCheckBox*& read, QCheckBox** write) {
    grid->addWidget(new QLabel(caption, gridPanel), gridRow, 0);
    read = ReadOnlyBox("", gridPanel);
    read->setAccessibleName(tr("%1 read").arg(QString(caption).trimmed()));
    grid->addWidget(read, gridRow, 1, Qt::AlignCenter);
    if (write) {
      *write = ReadOnlyBox("", gridPanel);
      (*write)->setAccessibleName(tr("%1 write").arg(QString(caption).trimmed()));
      grid->addWidget(*write, gridRow, 2, Qt::AlignCenter);
    }
    ++gridRow;
  };
  addRow("CDR ", CheckDC_READ_CDR, &CheckDC_WRITE_CDR);
  addRow("CDRW", CheckDC_READ_CDRW, &CheckDC_WRITE_CDRW);
  addRow("DVD RAM", CheckDC_READ_DVDRAM, &CheckDC_WRITE_DVDRAM);
  addRow("DVDR", CheckDC_READ_DVDR, &CheckDC_WRITE_DVDR);
  addRow("DVDRW", CheckDC_READ_DVDRW, &CheckDC_WRITE_DVDRW);
  addRow("DVD+R", CheckDC_READ_DVDPLUSR, &CheckDC_WRITE_DVDPLUSR);
  addRow("DVD+R DL", CheckDC_READ_DVDPLUSRDL, &CheckDC_WRITE_DVDPLUSRDL);
  addRow("DVD+ RW", CheckDC_READ_DVDPLUSRW, &CheckDC_WRITE_DVDPLUSRW);
  addRow("HD DVD ROM", CheckDC_READ_HDDVDROM, nullptr);
  addRow("HD DVD R", CheckDC_READ_HDDVDR, &CheckDC_WRITE_HDDVDR);
  addRow("HD DVD RAM", CheckDC_READ_HDDVDRAM, &CheckDC_WRITE_HDDVDRAM);
  addRow("BD ROM", CheckDC_READ_BDROM, nullptr);
  addRow("BDR", CheckDC_READ_BDR, &CheckDC_WRITE_BDR);
  addRow("BDRE", CheckDC_READ_BDRE, &CheckDC_WRITE_BDRE);

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addWidget(gridPanel);
  FixWindowSize(this, 608, 353);
}

std::vector<std::pair<int, QCheckBox*>> TFrmInfos::CapabilityBoxes() const {
  return {
      {41, CheckDC_TEST_WRITE},      {42, CheckDC_UNDERRUNPROTECTION}, {1, CheckDC_READ_CDR},
      {2, CheckDC_READ_CDRW},        {3, CheckDC_READ_DVDRAM},         {4, CheckDC_READ_DVDR},
      {5, CheckDC_READ_DVDRW},       {6, CheckDC_READ_DVDPLUSR},       {8, CheckDC_READ_DVDPLUSRDL},
      {7, CheckDC_READ_DVDPLUSRW},   {9, CheckDC_READ_HDDVDROM},       {10, CheckDC_READ_HDDVDR},
      {11, CheckDC_READ_HDDVDRAM},   {12, CheckDC_READ_BDROM},         {13, CheckDC_READ_BDR},
      {14, CheckDC_READ_BDRE},       {21, CheckDC_WRITE_CDR},          {22, CheckDC_WRITE_CDRW},
      {23, CheckDC_WRITE_DVDRAM},    {24, CheckDC_WRITE_DVDR},         {25, CheckDC_WRITE_DVDRW},
      {26, CheckDC_WRITE_DVDPLUSR},  {28, CheckDC_WRITE_DVDPLUSRDL},   {27, CheckDC_WRITE_DVDPLUSRW},
      {29, CheckDC_WRITE_HDDVDR},    {30, CheckDC_WRITE_HDDVDRAM},     {31, CheckDC_WRITE_BDR},
      {32, CheckDC_WRITE_BDRE},
  };
}

}  // namespace app
