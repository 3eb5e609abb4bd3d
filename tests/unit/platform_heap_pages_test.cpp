// The restart onto huge heap pages: the tunable is added to those the user
// gives, once, and a choice of the user's about it stands.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/HeapPages.h"
#include "support/RunTool.h"
#include "support/ScopedEnv.h"

namespace {

using platform::TunablesWithHugeHeapPages;
using testing_support::RunCli;
using testing_support::ScopedEnv;
using testing_support::ToolResult;

TEST(PlatformHeapPages, TheTunableIsAddedToTheUsersOnce) {
  struct Case {
    const char* Given;
    std::optional<std::string> Restart;
  };
  const Case cases[] = {
      {nullptr, "glibc.malloc.hugetlb=1"},
      {"", "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.check=3", "glibc.malloc.check=3:glibc.malloc.hugetlb=1"},
      {"glibc.malloc.hugetlb=1", std::nullopt},
      {"glibc.malloc.hugetlb=0", std::nullopt},
      {"glibc.malloc.check=3:glibc.malloc.hugetlb=2", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TunablesWithHugeHeapPages(c.Given), c.Restart) << (c.Given ? c.Given : "(none)");
  }
}

// ombrel-cli restarts at most once whatever tunables it starts with (a
// restart that did not see its own tunable would never end).
TEST(PlatformHeapPages, TheCommandLineRunsUnderAnyTunables) {
  for (const char* given : {"", "glibc.malloc.check=3", "glibc.malloc.hugetlb=0"}) {
    const ScopedEnv tunables("GLIBC_TUNABLES", given);
    const ToolResult run = RunCli({"drives", "--help"});
    EXPECT_EQ(run.Status, 0) << given << "\n" << run.Output;
    EXPECT_NE(run.Output.find("Usage: ombrel-cli drives"), std::string::npos) << run.Output;
  }
}

}  // namespace
