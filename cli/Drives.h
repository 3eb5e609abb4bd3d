// Drive set-up shared by the commands that use drives: the virtual drives
// of the command line are added, the drives scanned and the one -d names
// selected.
#pragma once

#include <cstdint>
#include <string>

#include "cli/Cli.h"
#include "workflow/ErrorText.h"
#include "engine/krvKVNDPro.h"

namespace CLI {
class App;
}

namespace cli {

// The text of the image-file target, listed after the drives.
extern const char* const kImageFileTarget;

// Declares "-d N" on a command: a drive index from 'ombrel-cli drives', a
// device path (/dev/sr0) or a virtual medium file. choice stays as it is
// (the first drive: "0") when the option is absent.
void AddDriveOption(CLI::App& command, std::string& choice);

// Adds each --virtual-drive (addresses 0:1:0, 0:2:0, ... in the order
// given), and the medium file drive names when it is not one of them, then
// scans the drives, the command trace going to --trace. Returns kExitOk, or
// the exit status after printing why the drives could not be set up (a
// medium that cannot be opened, a trace file that cannot be created).
// Finding no drive at all is no error.
int SetUpDrives(const GlobalOptions& options, engine::TKorvendPro& kvnd, const std::string& drive = "");

// Makes the drive that choice names (see AddDriveOption) the current one.
// kExitOk, or a failure when there is no such drive or it does not answer.
int SelectChosenDrive(engine::TKorvendPro& kvnd, const std::string& choice);
// The index of the drive that choice names, in found; kExitOk, or a failure
// when there is no such drive.
int FindChosenDrive(engine::TKorvendPro& kvnd, const std::string& choice, uint8_t& found);

}  // namespace cli
