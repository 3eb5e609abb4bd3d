// The machine stays awake while a command writes or erases a disc: a
// logind sleep inhibitor held for the operation.
#pragma once

#include "desktop/SleepInhibitor.h"

namespace cli {

// The command's inhibitor; when sleep cannot be held off it says so once
// on stderr ("ombrel-cli: warning: sleep could not be held off: ...") and
// the command goes on.
desktop::SleepInhibitor& CommandSleepInhibitor();

}  // namespace cli
