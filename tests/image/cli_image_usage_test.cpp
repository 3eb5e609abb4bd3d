// `ombrel-cli image` on bad command lines and failing recordings: exit
// status 2 for usage, 1 with the engine's error text for failures, and no
// half-written image left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunCli;
using testing_support::RunTool;
using testing_support::ShellQuote;
using testing_support::ToolResult;

struct UsageCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the scratch folder
  int status;
  std::string message;  // part of what stderr says; "@" as above
};

class CliImageUsage : public ::testing::TestWithParam<UsageCase> {
 protected:
  testing_support::TempDir tmp;

  std::string Expand(std::string text) const {
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, tmp.Path());
    return text;
  }
};

TEST_P(CliImageUsage, ExitsWithTheStatusAndMessageOfTheFault) {
  const UsageCase& u = GetParam();
  tmp.WriteFile("src/file.txt", "some data");
  tmp.WriteFile("bad-boot.img", std::string(1000, 'b'));
  std::vector<std::string> args = {"image"};
  for (const std::string& arg : u.args) args.push_back(Expand(arg));
  const ToolResult run = RunCli(args);
  EXPECT_EQ(run.Status, u.status) << run.Output;
  EXPECT_NE(run.Output.find(Expand(u.message)), std::string::npos) << run.Output;
  // Nothing is left of an image that failed.
  EXPECT_FALSE(fs::exists(tmp / "out.iso")) << run.Output;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliImageUsage,
    ::testing::Values(
        UsageCase{"NoOutput", {"@/src"}, 2, "--output is required"},
        UsageCase{"NoPath", {"-o", "@/out.iso"}, 2, "PATH is required"},
        UsageCase{"UnknownOption", {"-o", "@/out.iso", "--fast", "@/src"}, 2, "not expected: --fast"},
        UsageCase{"CacheSizeNotANumber", {"-o", "@/out.iso", "--cache-size", "lots", "@/src"}, 2, "--cache-size"},
        UsageCase{"MissingPath", {"-o", "@/out.iso", "@/nothing-here"}, 1, "cannot find '@/nothing-here'"},
        // Without emulation any size boots; a floppy has one of three.
        UsageCase{"BootImageOfWrongSize",
                  {"-o", "@/out.iso", "--boot", "@/bad-boot.img", "--boot-emulation", "floppy", "@/src"}, 1,
                  "as floppy boot image"},
        UsageCase{"OutputFolderMissing", {"-o", "@/no/such/folder/x.iso", "@/src"}, 1,
                  "Error creating file \\@/no/such/folder/x.iso\\ (No such file or directory)"},
        // Only a regular file is replaced by an image, never a device.
        UsageCase{"OutputDeviceRefused", {"-o", "/dev/full", "@/src"}, 1,
                  "Error creating file \\/dev/full\\ (Operation not supported)"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(CliImageOutput, ImageInsideASourceFolderIsLeftOutOfItself) {
  testing_support::TempDir tmp;
  tmp.WriteFile("src/file.txt", "some data");
  const std::string image = tmp / "src/self.iso";
  tmp.WriteFile("src/self.iso", "an older image");
  const ToolResult first = RunCli({"image", "-o", image, tmp / "src"});
  ASSERT_EQ(first.Status, 0) << first.Output;
  const ToolResult listing = RunTool("LC_ALL=C.UTF-8 bsdtar -tf " + ShellQuote(image));
  EXPECT_EQ(listing.Output, ".\nsrc\nsrc/file.txt\n");
}

}  // namespace
