/*
 * Builds a tunables string that asks for huge heap pages, puts it in the environment and
 * re-executes the running binary, undoing the change if that fails.
 */
#include "platform/HeapPages.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform {
namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugeHeapTunable = "glibc.malloc.hugetlb";

}  // namespace

std::optional<std::string> TunablesWithHugeHeapPages(const char* given) {
  const std::string tunables = given ? given : "";
  if (tunables.find(kHugeHeapTunable) != std::string::npos) return std::nullopt;
  // Tunables are joined by colons: "a=1" becomes "a=1:glibc.malloc.hugetlb=1".
  return (tunables.empty() ? "" : tunables + ":") + kHugeHeapTunable + "=1";
}

void RestartWithHugeHeapPages(char* const argv[]) {
  const char* given = std::getenv(kTunables);
  const std::optional<std::string> wanted = TunablesWithHugeHeapPages(given);
  if (!wanted) return;
  // Copied first, since setenv may invalidate the pointer getenv returned.
  const std::string before = given ? given : "";
  if (setenv(kTunables, wanted->c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Not restarted (no /proc, say): the run goes on as it is.
  if (given) {
    setenv(kTunables, before.c_str(), 1);
  } else {
    unsetenv(kTunables);
  }
}

}  // namespace platform
