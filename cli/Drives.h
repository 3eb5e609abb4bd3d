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

}  // namespace cli
