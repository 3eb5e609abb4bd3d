#include "engine/krvErase.h"

#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "engine/krvDeviceTypes.h"
#include "engine/krvMMC.h"
#include "engine/krvMediaInfo.h"
#include "engine/krvOperation.h"

namespace engine {
namespace {

constexpr uint8_t kFormatUnitByte = 0x11;  // FmtData, format code 1
constexpr uint16_t kFormatListLength = 12;
constexpr uint32_t kZeroBlockBytes = 65536;
constexpr uint16_t kZeroBlockSectors = kZeroBlockBytes / 2048;
constexpr uint32_t kQuickZeroBlocks = 16;       // 1 MiB
constexpr uint32_t kDVDRAMQuickZeroBlocks = 128;  // 8 MiB
constexpr uint32_t kPlusRWFullZeroBlocks = 2048;  // 128 MiB

}  // namespace

const uint8_t FormatListBDRE[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x02, 0x80, 0xC0, 0x00, 0x10, 0x00};
const uint8_t FormatListPlusRW[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x23, 0x05, 0x40, 0x98, 0x00, 0x00, 0x00};
const uint8_t FormatListDVDRAM[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x22, 0x21, 0x20, 0x00, 0x00, 0x08, 0x00};

bool StartErase(TCompilation& c, TSCSIDevice& device, TKorvendPro* engine, bool quick, TEraseDoneEvent handler) {
  c.FState = esErasing;
  device.FEraseDoneHandler = std::move(handler);
  device.FQuickErase = quick;
  if (TEraseThread::Start(c, device, engine)) return true;
  EndOperation(c);
  return false;
}

bool TEraseThread::Start(TCompilation& c, TSCSIDevice& device, TKorvendPro* engine) {
  auto eraser = std::unique_ptr<TEraseThread>(new TEraseThread(c, device, engine));
  try {
    StartWorker(c.FWorkerThread, [self = std::move(eraser)] { self->Execute(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void TEraseThread::Execute() {
  TSCSIDevice& d = *FDevice;
  const uint8_t type = DetectMediaType(d);
  const bool quick = d.FQuickErase;
  FFailed = false;
  CmdSetCdSpeed(d, d.FRequestedReadSpeed, d.FRequestedWriteSpeed);
  SetWriteParameters(d, false, false, type, false);
  switch (type) {
    case mtBDRE:
      // A full erase does what the quick one does: reporting success while
      // leaving the volume in place would tell the user a lie.
      EraseByFormatAndZeros(FormatListBDRE);
      break;
    case mtDVDPLUSRW:
      if (quick) {
        EraseByFormatAndZeros(FormatListPlusRW);
      } else {
        EraseFullPlusRW();
      }
      break;
    case mtDVDRAM:
      EraseDVDRAM(quick);
      break;
    default:
      EraseByBlank(quick);
      break;
  }
  Report();
}

// Quick erase of BD-RE and DVD+RW: a format (whether the drive takes it or
// not), the first MiB zeroed, the medium closed.
void TEraseThread::EraseByFormatAndZeros(const uint8_t* formatList) {
  TSCSIDevice& d = *FDevice;
  if (CmdFormatUnit(d, kFormatUnitByte, formatList, kFormatListLength)) {
    WaitForDrive(TReadyPoll::DiscInformation, d.FBuffer.data());
  }
  // The flush and the close report a deferred error of the zero writes.
  WriteZeros(kQuickZeroBlocks);
  Checked(CmdSynchronizeCache(d, false));
  Checked(CmdCloseTrackSession(d, false, 3, 0));
  d.FCloseAfterCommand = true;
}

// Full erase of a DVD+RW: a format, then 128 MiB of zeros written in the
// background-format state.
void TEraseThread::EraseFullPlusRW() {
  TSCSIDevice& d = *FDevice;
  if (!Checked(CmdFormatUnit(d, kFormatUnitByte, FormatListPlusRW, kFormatListLength))) return;
  WaitForDrive(TReadyPoll::DiscInformation, d.FDiscInfoPoll);
  FCompilation->FState = esBackgroundFormat;
  WriteZeros(kPlusRWFullZeroBlocks);
  Checked(CmdSynchronizeCache(d, false));
  d.FCloseAfterCommand = true;
}

void TEraseThread::EraseDVDRAM(bool quick) {
  TSCSIDevice& d = *FDevice;
  if (quick) {
    WriteZeros(kDVDRAMQuickZeroBlocks);
    d.FCloseAfterCommand = true;
    Checked(CmdSynchronizeCache(d, false));
    return;
  }
  if (!Checked(CmdFormatUnit(d, kFormatUnitByte, FormatListDVDRAM, kFormatListLength))) return;
  WaitForDrive(TReadyPoll::TestUnitReady, nullptr);
}

// CD-RW, DVD-RW and whatever else: BLANK, minimal when quick. A medium that
// cannot be blanked refuses it.
void TEraseThread::EraseByBlank(bool quick) {
  TSCSIDevice& d = *FDevice;
  if (!Checked(CmdBlank(d, quick))) return;
  WaitForDrive(TReadyPoll::DiscInformation, d.FBuffer.data());
}

// Zero blocks of 64 KiB from LBA 0, the drive kept open; the first refused
// write fails the erase. Zeros every time: a full DVD+RW erase too.
bool TEraseThread::WriteZeros(uint32_t blocks64k) {
  TSCSIDevice& d = *FDevice;
  std::memset(d.FBuffer.data(), 0, kZeroBlockBytes);
  d.FCloseAfterCommand = false;
  for (uint32_t i = 0; i < blocks64k; ++i) {
    if (!Checked(CmdWrite10(d, i * kZeroBlockSectors, kZeroBlockSectors, d.FBuffer.data(), kZeroBlockBytes))) {
      d.FCloseAfterCommand = true;
      return false;
    }
  }
  return true;
}

// Waits out the format or blank, deaf to Abort; a drive that stays not
// ready beyond the limit fails the erase.
void TEraseThread::WaitForDrive(TReadyPoll poll, uint8_t* buffer) {
  Checked(WaitWhileNotReady(*FDevice, {TReadyWaitOrder::PauseThenPoll, poll, buffer, nullptr}));
}

bool TEraseThread::Checked(bool answered) {
  if (answered) return true;
  FFailure.Keep(*FDevice);
  FFailed = true;
  return false;
}

// The thread's last act: the state goes back to IDLE as the last touch of
// the contexts, then the outcome is reported from copies.
void TEraseThread::Report() {
  TSCSIDevice& d = *FDevice;
  FFailure.Restore(d);
  const TEraseDoneEvent handler = Closing(*FCompilation) ? TEraseDoneEvent() : d.FEraseDoneHandler;
  platform::TMessageWindow* const window = d.FNotifyWindow;
  EndOperation(*FCompilation);  // an abort does not fail an erase: it was not listened to
  if (!handler) return;
  if (window != nullptr) {
    window->PostMessage(WM_ERASE_DONE, 0, FFailed ? 1 : 0);
  } else {
    handler(FEngine, 0, FFailed);
  }
}

}  // namespace engine
