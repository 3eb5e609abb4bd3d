// Drive set-up shared by the commands that use drives: the virtual drives
// of the command line are added and the drives scanned.
#pragma once

#include "cli/Cli.h"
#include "engine/krvKVNDPro.h"

namespace cli {

// The text of the image-file target, listed after the drives.
extern const char* const kImageFileTarget;

// Adds each --virtual-drive (addresses 0:1:0, 0:2:0, ... in the order
// given) and scans the drives, the command trace going to --trace. Returns
// kExitOk, or the exit status after printing why the drives could not be
// set up (a medium that cannot be opened, a trace file that cannot be
// created). Finding no drive at all is no error.
int SetUpDrives(const GlobalOptions& options, engine::TKorvendPro& kvnd);

// Takes "-d N" (or "-dN") out of args; index stays as it was when the
// option is absent. kExitOk, or the usage error for a bad value.
int TakeDriveOption(std::vector<std::string>& args, int& index);

// Makes drive index (of the drives SetUpDrives found) the current drive.
// kExitOk, or a failure when there is no such drive or it does not answer.
int SelectChosenDrive(engine::TKorvendPro& kvnd, int index);

}  // namespace cli
