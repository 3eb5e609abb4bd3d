#include "cli/Drives.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/VirtualDrive.h"
#include "cli/Translate.h"

namespace cli {

const char* const kImageFileTarget = "ISOFile: Don't Burn, Save as ISO Image ...";

namespace {

constexpr int kHighestDriveIndex = 255;

// A drive index: digits only.
bool IsDriveIndex(const std::string& choice) {
  return !choice.empty() && choice.find_first_not_of("0123456789") == std::string::npos;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// -d names a medium file that no --virtual-drive opened.
bool NamesAnotherMedium(const std::string& choice, const std::vector<std::string>& media) {
  struct stat st;
  if (IsDriveIndex(choice) || stat(choice.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  for (const std::string& medium : media) {
    if (SameFile(choice, medium)) return false;
  }
  return true;
}

// A path is looked for among the drives once they are set up (a new
// medium given with --virtual-drive does not exist yet).
std::string CheckDriveChoice(const std::string& choice) {
  if (choice.empty()) return _("names no drive");
  if (IsDriveIndex(choice) && (choice.size() > 3 || std::stoi(choice) > kHighestDriveIndex)) {
    return Format(_("no drive has the number %s"), choice.c_str());
  }
  return {};
}

}  // namespace

void AddDriveOption(CLI::App& command, std::string& choice) {
  if (choice.empty()) choice = "0";
  command
      .add_option("-d,--drive", choice,
                  _("the drive: its number in 'ombrel-cli drives', its device (/dev/sr0) or a virtual drive's "
                    "medium file (default: the first drive)"))
      ->type_name("N|PATH")
      ->check(CLI::Validator(CheckDriveChoice, "", "drive"));
}

int SetUpDrives(const GlobalOptions& options, engine::TKorvendPro& kvnd, const std::string& drive) {
  uint8_t target = 1;
  std::vector<std::string> media;
  auto add = [&](std::unique_ptr<platform::VirtualDrive> virtualDrive) {
    virtualDrive->SetAddress(platform::ScsiAddress{0, target++, 0});
    media.push_back(virtualDrive->Path());
    kvnd.AddVirtualDrive(std::move(virtualDrive));
  };
  for (const std::string& spec : options.VirtualDrives) {
    std::string error;
    std::unique_ptr<platform::VirtualDrive> virtualDrive = platform::VirtualDrive::FromSpec(spec, error);
    if (!virtualDrive) return Failure(error);
    add(std::move(virtualDrive));
  }
  if (NamesAnotherMedium(drive, media)) {
    std::string error;
    std::unique_ptr<platform::VirtualDrive> virtualDrive = platform::VirtualDrive::Open(drive, std::nullopt, error);
    if (!virtualDrive) return Failure(error);
    add(std::move(virtualDrive));
  }
  kvnd.UseSystemDrives(options.SystemDrives);
  const bool found = kvnd.ScanDevices(false, "", options.TraceFile);
  if (!found && !options.TraceFile.empty() && !kvnd.TraceActive()) {
    return Failure(Format(_("cannot create the trace file %s: %s"), options.TraceFile.c_str(),
                          std::strerror(kvnd.GetLastSystemError())));
  }
  return kExitOk;
}

int FindChosenDrive(engine::TKorvendPro& kvnd, const std::string& choice, uint8_t& found) {
  const int count = kvnd.GetDeviceCount();
  if (count == 0) return Failure(_("no drive found (see 'ombrel-cli drives')"));
  int index = -1;
  if (IsDriveIndex(choice)) {
    index = std::stoi(choice);
    if (index >= count) {
      return Failure(Format(_("no drive %s: the drives are 0 to %d"), choice.c_str(), count - 1));
    }
  } else {
    for (int i = 0; i < count && index < 0; ++i) {
      if (SameFile(choice, kvnd.GetDevicePath(static_cast<uint8_t>(i)))) index = i;
    }
    if (index < 0) return Failure(Format(_("no drive at %s (see 'ombrel-cli drives')"), choice.c_str()));
  }
  found = static_cast<uint8_t>(index);
  return kExitOk;
}

int SelectChosenDrive(engine::TKorvendPro& kvnd, const std::string& choice) {
  uint8_t index = 0;
  if (const int s = FindChosenDrive(kvnd, choice, index); s != kExitOk) return s;
  if (!kvnd.SelectDevice(index)) {
    const int32_t systemError = kvnd.GetLastSystemError();
    std::string text = workflow::EngineErrorText(kvnd);
    if (systemError != 0) text += std::string(" (") + std::strerror(systemError) + ")";
    return Failure(Format(_("drive %s does not answer: %s"), choice.c_str(), text.c_str()));
  }
  return kExitOk;
}

}  // namespace cli
