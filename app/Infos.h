// The media information window: what the drive reads and writes and what
// medium it holds. The main window fills it before showing it.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>

#include <utility>
#include <vector>

namespace app {

class TFrmInfos : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmInfos(QWidget* parent = nullptr);

  QLabel* LabelDiscIs;
  QLabel* LabelTotalBlocksOnDisc;
  QLabel* LabelFreeBlocksOnDisc;
  QLabel* LabelMaxWriteSpeed;
  QLabel* LabelReadSpeed;
  QLabel* LabelWriteSpeed;
  QLabel* LabelDeviceMaxReadSpeed;
  QLabel* LabelDeviceMaxWriteSpeed;

  QCheckBox* CheckTestUnitReady;
  QCheckBox* CheckErasable;
  QCheckBox* CheckWritable;
  QCheckBox* CheckDC_TEST_WRITE;
  QCheckBox* CheckDC_UNDERRUNPROTECTION;
  QCheckBox* CheckDC_READ_CDR;
  QCheckBox* CheckDC_READ_CDRW;
  QCheckBox* CheckDC_READ_DVDRAM;
  QCheckBox* CheckDC_READ_DVDR;
  QCheckBox* CheckDC_READ_DVDRW;
  QCheckBox* CheckDC_READ_DVDPLUSR;
  QCheckBox* CheckDC_READ_DVDPLUSRDL;
  QCheckBox* CheckDC_READ_DVDPLUSRW;
  QCheckBox* CheckDC_READ_HDDVDROM;
  QCheckBox* CheckDC_READ_HDDVDR;
  QCheckBox* CheckDC_READ_HDDVDRAM;
  QCheckBox* CheckDC_READ_BDROM;
  QCheckBox* CheckDC_READ_BDR;
  QCheckBox* CheckDC_READ_BDRE;
  QCheckBox* CheckDC_WRITE_CDR;
  QCheckBox* CheckDC_WRITE_CDRW;
  QCheckBox* CheckDC_WRITE_DVDRAM;
  QCheckBox* CheckDC_WRITE_DVDR;
  QCheckBox* CheckDC_WRITE_DVDRW;
  QCheckBox* CheckDC_WRITE_DVDPLUSR;
  QCheckBox* CheckDC_WRITE_DVDPLUSRDL;
  QCheckBox* CheckDC_WRITE_DVDPLUSRW;
  QCheckBox* CheckDC_WRITE_HDDVDR;
  QCheckBox* CheckDC_WRITE_HDDVDRAM;
  QCheckBox* CheckDC_WRITE_BDR;
  QCheckBox* CheckDC_WRITE_BDRE;

  // Every capability box with the capability number it shows, in the
  // order the boxes are filled.
  std::vector<std::pair<int, QCheckBox*>> CapabilityBoxes() const;
};

}  // namespace app
