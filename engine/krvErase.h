// Erasing a rewritable medium on a thread of its own: BLANK for CD-RW,
// DVD-RW and every medium not named otherwise; FORMAT UNIT and writing
// zeros for DVD+RW, BD-RE and DVD-RAM. The end is reported once through
// OnEraseDone. An erase does not listen to Abort: a drive in the middle of
// a format is left to finish it.
#pragma once

#include "engine/krvMMC.h"
#include "engine/krvSCSIDefs.h"
#include "engine/krvTreeTypes.h"

namespace engine {

// FORMAT UNIT parameter lists of erasing.
extern const uint8_t FormatListBDRE[12];
extern const uint8_t FormatListPlusRW[12];
extern const uint8_t FormatListDVDRAM[12];

// Runs inside an operation its caller began (BeginOperation), which the
// erase thread ends. Sets the state to ERASING, keeps the handler and the
// quick flag in the device context and starts the erase thread. True when
// it runs; false (the operation ended, no report) when no thread could be
// started.
bool StartErase(TCompilation& c, TSCSIDevice& device, TKorvendPro* engine, bool quick, TEraseDoneEvent handler);

class TEraseThread {
 public:
  // Creates the erase thread and starts it in the compilation's worker
  // slot. False when no thread could be started.
  static bool Start(TCompilation& c, TSCSIDevice& device, TKorvendPro* engine);

 private:
  TEraseThread(TCompilation& c, TSCSIDevice& device, TKorvendPro* engine)
      : FCompilation(&c), FDevice(&device), FEngine(engine) {}
  void Execute();
  void EraseByFormatAndZeros(const uint8_t* formatList);
  void EraseFullPlusRW();
  void EraseDVDRAM(bool quick);
  void EraseByBlank(bool quick);
  bool WriteZeros(uint32_t blocks64k);
  void WaitForDrive(TReadyPoll poll, uint8_t* buffer);
  // A refused command fails the erase with its sense; the commands after it
  // still run but do not replace that error. Answers whether it was taken.
  bool Checked(bool answered);
  void Report();

  bool FFailed = false;
  TFailedAnswer FFailure;  // the drive's answer that failed the erase
  TCompilation* FCompilation;
  TSCSIDevice* FDevice;
  TKorvendPro* FEngine;  // Sender of OnEraseDone
};

}  // namespace engine
