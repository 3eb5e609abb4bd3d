// A component whose drives are virtual drives only, for the device layer's tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/krvKVNDPro.h"
#include "engine/krvSCSILib.h"
#include "platform/VirtualDrive.h"
#include "support/TempDir.h"
#include "support/ComponentPeer.h"

namespace scsitest {

// A new virtual medium in dir, with its long operations answered at once.
inline std::shared_ptr<platform::VirtualDrive> Medium(const testing_support::TempDir& dir, const std::string& name,
                                                      uint16_t profile) {
  std::string error;
  std::shared_ptr<platform::VirtualDrive> drive = platform::VirtualDrive::Open(dir / name, profile, error);
  if (drive) drive->SetLongOperationPolls(0);
  return drive;
}

// The component lists no drive of the machine, only those added.
inline void UseVirtualDrivesOnly(engine::TKorvendPro& kvnd) { kvnd.UseSystemDrives(false); }

// A request for a command without data or with data coming in.
inline engine::TCommandRequest Request(std::initializer_list<uint8_t> cdb, uint8_t* buffer = nullptr,
                                       uint32_t length = 0) {
  engine::TCommandRequest r;
  r.Flags = engine::kFlagEventNotify | (buffer ? engine::kFlagDataIn : 0);
  r.CdbLength = static_cast<uint8_t>(cdb.size());
  std::copy(cdb.begin(), cdb.end(), r.Cdb);
  r.Buffer = buffer;
  r.DataLength = length;
  return r;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A CHECK CONDITION answer with fixed-format sense data.
inline platform::ScsiResult CheckCondition(uint8_t key, uint8_t asc, uint8_t ascq) {
  platform::ScsiResult r;
  r.Status = 2;
  r.Sense[0] = 0x70;
  r.Sense[2] = key;
  r.Sense[12] = asc;
  r.Sense[13] = ascq;
  r.SenseLength = 18;
  return r;
}

}  // namespace scsitest
