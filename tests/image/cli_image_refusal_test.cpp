// `ombrel-cli image` refuses what the engine cannot lay out, before the
// output file is touched: exit 1, a message naming the cause, no image
// left behind, and a file that was there before kept as it was. The
// sources are sparse, so nothing large is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunCli;
using testing_support::ToolResult;

struct RefusalCase {
  const char* name;
  std::vector<uint64_t> sizes;     // sparse source files
  std::vector<std::string> flags;  // before the output
  std::string message;             // "@" stands for the scratch folder
};

class CliImageRefusal : public ::testing::TestWithParam<RefusalCase> {
 protected:
  testing_support::TempDir tmp;

  ToolResult Run(const std::string& output) {
    const RefusalCase& r = GetParam();
    for (size_t i = 0; i < r.sizes.size(); ++i) {
      tmp.WriteSparseFile("src/f" + std::to_string(i) + ".bin", r.sizes[i]);
    }
    std::vector<std::string> args = {"image"};
    args.insert(args.end(), r.flags.begin(), r.flags.end());
    args.insert(args.end(), {"-o", output, tmp / "src"});
    return RunCli(args);
  }

  std::string Message() const {
    std::string text = GetParam().message;
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, tmp.Path());
    return text;
  }
};

TEST_P(CliImageRefusal, FailsBeforeTheOutputIsTouched) {
  const ToolResult fresh = Run(tmp / "out.iso");
  EXPECT_EQ(fresh.Status, 1) << fresh.Output;
  EXPECT_NE(fresh.Output.find(Message()), std::string::npos) << fresh.Output;
  EXPECT_FALSE(fs::exists(tmp / "out.iso"));

  const std::string existing = tmp.WriteFile("old.iso", "an older image");
  const ToolResult again = Run(existing);
  EXPECT_EQ(again.Status, 1) << again.Output;
  EXPECT_EQ(testing_support::ReadWholeFile(existing), "an older image");
}

constexpr uint64_t kTiB = uint64_t{1} << 40;
constexpr uint64_t kGiB = uint64_t{1} << 30;

INSTANTIATE_TEST_SUITE_P(
    Cli, CliImageRefusal,
    ::testing::Values(
        // 4.5 TiB: beyond the engine's 32-bit sector counts.
        RefusalCase{"ImageTooLarge", {kTiB + kTiB / 2, kTiB + kTiB / 2, kTiB + kTiB / 2}, {},
                    "Image too large: more than 2147483616 sectors"},
        // 235 extents of 1 GiB: one more than a UDF file entry describes.
        RefusalCase{"FileTooLargeForUDF", {235 * kGiB}, {"--udf"},
                    "File too large for the UDF bridge (more than 234 extents of 1 GiB) \\@/src/f0.bin\\"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
