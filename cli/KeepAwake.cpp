#include "cli/KeepAwake.h"

#include <cstdio>
#include <string>

#include "cli/Translate.h"

namespace cli {

desktop::SleepInhibitor& CommandSleepInhibitor() {
  static desktop::SleepInhibitor inhibitor([](const std::string& reason) {
    std::fprintf(stderr, _("ombrel-cli: warning: sleep could not be held off: %s\n"), reason.c_str());
  });
  return inhibitor;
}

}  // namespace cli
