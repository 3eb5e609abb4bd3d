#include "cli/Drives.h"

#include <cstring>
#include <memory>

#include "platform/VirtualDrive.h"

namespace cli {

const char* const kImageFileTarget = "ISOFile: Don't Burn, Save as ISO Image ...";

int SetUpDrives(const GlobalOptions& options, engine::TKorvendPro& kvnd) {
  uint8_t target = 1;
  for (const std::string& spec : options.VirtualDrives) {
    std::string error;
    std::shared_ptr<platform::VirtualDrive> drive = platform::VirtualDrive::FromSpec(spec, error);
    if (!drive) return Failure(error);
    drive->SetAddress(platform::ScsiAddress{0, target++, 0});
    kvnd.AddVirtualDrive(std::move(drive));
  }
  const bool found = kvnd.ScanDevices(false, "", options.TraceFile);
  if (!found && !options.TraceFile.empty() && !kvnd.FDevice.FTraceStream) {
    return Failure("cannot create the trace file " + options.TraceFile + ": " +
                   std::strerror(static_cast<int>(kvnd.FDevice.FLastSystemError)));
  }
  return kExitOk;
}

}  // namespace cli
