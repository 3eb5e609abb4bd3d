// Images made with `ombrel-cli image --dedupe`: identical files share one
// copy of their data, and every reader still gives every name its own,
// correct content.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/ImageTools.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RandomBytes;
using testing_support::ReadWholeFile;
using testing_support::RunCli;
using testing_support::RunTool;
using testing_support::ShellQuote;
using testing_support::ToolResult;

// Builds a small source tree with known duplicates, has `ombrel-cli image --dedupe` make an image
// of it, and extracts that image with independent readers. The constructor passes each file
// through Add, which writes it to disk and keeps its content in files_, the reference that the
// extracted copies are compared with. One test checks the reported saving and the ISO 9660 side,
// the other the UDF view.
class CliImageDedupe : public ::testing::Test {
 protected:
  CliImageDedupe() {
    // Two identical 5,000-byte files (3 sectors saved), a same-size file
    // that differs in its last byte, three copies of a 200 KiB file (two
    // links, 100 sectors each), empty files, and unique sizes.
    const std::string small = RandomBytes(5000, 1);
    std::string nearly = small;
    // Flipping the lowest bit always changes the byte, so this file has the size of the other two
    // but can never equal them; a match by size or by leading bytes alone would hand it the wrong
    // content.
    nearly.back() = static_cast<char>(nearly.back() ^ 1);
    const std::string big = RandomBytes(200 * 1024, 2);
    Add("photos/a.jpg", small);
    Add("backup/a copy.jpg", small);
    Add("backup/nearly.jpg", nearly);
    Add("big/one.bin", big);
    Add("big/two.bin", big);
    Add("photos/deep/three.bin", big);
    Add("photos/empty1", "");
    Add("backup/empty2", "");
    Add("photos/unique.txt", RandomBytes(777, 3));
  }

  void Add(const std::string& relative, const std::string& content) {
    files_[relative] = content;
    tmp.WriteFile("src/" + relative, content);
  }

  // Every source file must come back from the folder a reader extracted to.
  void ExpectEveryNameHasItsContent(const std::string& extracted) const {
    // The keys lack the "src/" prefix because the folders are given one by one and land in the
    // image's root: src/photos/a.jpg comes back as photos/a.jpg. A failed ASSERT leaves this
    // helper only, not the calling test.
    for (const auto& [relative, content] : files_) {
      const std::string path = extracted + "/" + relative;
      ASSERT_TRUE(fs::exists(path)) << relative;
      EXPECT_TRUE(ReadWholeFile(path) == content) << relative;
    }
  }

  // A file added under another top-level folder needs that folder here too, or it is never imaged
  // and the content check fails.
  std::vector<std::string> Folders() const {
    return {tmp / "src/photos", tmp / "src/backup", tmp / "src/big"};
  }

  testing_support::TempDir tmp;

 private:
  std::map<std::string, std::string> files_;
};

TEST_F(CliImageDedupe, LinkedNamesReadBackWithTheirOwnContentAndTheImageShrinks) {
  const std::string plain = tmp / "plain.iso", linked = tmp / "linked.iso";
  std::vector<std::string> args = {"image", "-o", plain};
  for (const std::string& folder : Folders()) args.push_back(folder);
  ASSERT_EQ(RunCli(args).Status, 0);
  // Index 2 holds the output path only until the insert below shifts it to 3, so it is replaced
  // first.
  args[2] = linked;
  args.insert(args.begin() + 1, "--dedupe");
  const ToolResult made = RunCli(args);
  ASSERT_EQ(made.Status, 0) << made.Output;
  // 3 sectors for the second small file plus 2 x 100 for the extra big ones: 203 x 2048 = 415744.
  // The empty files add nothing.
  EXPECT_NE(made.Output.find("415744 bytes saved"), std::string::npos) << made.Output;
  EXPECT_LT(fs::file_size(linked), fs::file_size(plain));
  EXPECT_EQ(testing_support::VolumeSectors(linked) * 2048, static_cast<int64_t>(fs::file_size(linked)));

  const std::string tar = tmp.MakeDir("bsdtar");
  const ToolResult tarRun =
      RunTool("LC_ALL=C.UTF-8 bsdtar --options '!rockridge' -xf " + ShellQuote(linked) + " -C " + ShellQuote(tar));
  ASSERT_EQ(tarRun.Status, 0) << tarRun.Output;
  ExpectEveryNameHasItsContent(tar);

  const std::string xorriso = tmp / "xorriso";
  const ToolResult xorrisoRun = RunTool("xorriso -osirrox on -indev " + ShellQuote(linked) +
                                        " -extract / " + ShellQuote(xorriso) + " 2>&1");
  ASSERT_EQ(xorrisoRun.Status, 0) << xorrisoRun.Output;
  EXPECT_FALSE(testing_support::HasXorrisoProblems(xorrisoRun.Output)) << xorrisoRun.Output;
  ExpectEveryNameHasItsContent(xorriso);
}

TEST_F(CliImageDedupe, UdfViewGivesEveryLinkedNameItsContent) {
  const std::string image = tmp / "udf.iso";
  std::vector<std::string> args = {"image", "--dedupe", "--udf", "-o", image};
  for (const std::string& folder : Folders()) args.push_back(folder);
  const ToolResult made = RunCli(args);
  ASSERT_EQ(made.Status, 0) << made.Output;
  const ToolResult info = RunTool("udfinfo " + ShellQuote(image) + " 2>&1");
  ASSERT_EQ(info.Status, 0) << info.Output;

  const std::string out = tmp / "7z";
  // -tudf makes 7z read the UDF structures rather than choose a format itself.
  const ToolResult extract = RunTool("7z x -y -tudf -o" + ShellQuote(out) + " " + ShellQuote(image));
  ASSERT_EQ(extract.Status, 0) << extract.Output;
  ExpectEveryNameHasItsContent(out);
}

}  // namespace
