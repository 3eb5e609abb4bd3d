// The device context: drives found, the selected drive, drive options and
// the device error code.
#pragma once

#include <cstdint>
#include <string>

#include "engine/krvTreeTypes.h"
#include "platform/MessageWindow.h"

namespace engine {

struct TSCSIDevice {
  platform::TMessageWindow* FNotifyWindow = nullptr;
  bool FCloseAfterCommand = false;
  bool FBurnProof = false;
  bool FTestWrite = false;
  bool FFinalizeDisc = false;
  // ASC × 256 + ASCQ of the last command whose ASC was not zero.
  uint16_t FSenseCode = 0;
  std::string FErrorText;
  uint16_t FActualWriteSpeed = 0;
  uint16_t FActualReadSpeed = 0;
  TEraseDoneEvent FEraseDoneHandler;
};

}  // namespace engine
