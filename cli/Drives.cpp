#include "cli/Drives.h"

#include <cstdlib>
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
  if (!found && !options.TraceFile.empty() && !kvnd.TraceActive()) {
    return Failure("cannot create the trace file " + options.TraceFile + ": " +
                   std::strerror(kvnd.GetLastSystemError()));
  }
  return kExitOk;
}

int TakeDriveOption(std::vector<std::string>& args, int& index) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].rfind("-d", 0) != 0) continue;
    std::string value = args[i].substr(2);
    size_t taken = 1;
    if (value.empty()) {
      if (i + 1 >= args.size()) return UsageError("-d needs a drive number");
      value = args[i + 1];
      taken = 2;
    }
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != 0 || number < 0 || number > 255) {
      return UsageError("-d takes a drive number (see 'ombrel-cli drives'), not '" + value + "'");
    }
    index = static_cast<int>(number);
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i + taken));
    return kExitOk;
  }
  return kExitOk;
}

int SelectChosenDrive(engine::TKorvendPro& kvnd, int index) {
  const int count = kvnd.GetDeviceCount();
  if (count == 0) return Failure("no drive found (see 'ombrel-cli drives')");
  if (index >= count) {
    return Failure("no drive " + std::to_string(index) + ": the drives are 0 to " + std::to_string(count - 1));
  }
  if (!kvnd.SelectDevice(static_cast<uint8_t>(index))) {
    return Failure("drive " + std::to_string(index) + " does not answer: " + kvnd.GetLastErrorText());
  }
  return kExitOk;
}

}  // namespace cli
