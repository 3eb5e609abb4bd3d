// burn-iso with a published checksum: the image is checked before anything
// is written (a wrong digest writes nothing and exits 1), and the disc is
// read back for exactly the image's length and checked after.
#include <gtest/gtest.h>

#include <filesystem>

#include "recording/recording_support.h"

namespace recording_test {
namespace {

using testing_support::RunTool;
using testing_support::ShellQuote;
using testing_support::TempDir;

const std::string kWrongSha256(64, 'e');

std::string Digest(const char* tool, const std::string& path) {
  return RunTool(std::string(tool) + " " + ShellQuote(path) + " | cut -d' ' -f1").Lines().at(0);
}

// An image of an odd number of sectors, as a distribution's download is.
std::string MakeImage(const TempDir& tmp) {
  const std::string tree = MakeTree(tmp, "tree", 8);
  const std::string image = tmp.MakeDir("dl") + "/x.iso";
  const ToolResult made = RunTool("genisoimage -quiet -R -J -o " + ShellQuote(image) + " " + ShellQuote(tree));
  EXPECT_EQ(made.Status, 0) << made.Output;
  return image;
}

struct ChecksumCase {
  const char* Name;
  // The checksum file written beside the image ("" for none) and its text;
  // %s stands for the image's right SHA-256, %w for a wrong one, %m for its MD5.
  const char* File;
  const char* Text;
  const char* Argument;  // --checksum: a file name beside the image, a digest (%s, %w), or "" for none
  bool Matches;
  const char* Says;  // on success the words of the read back, on failure of the refusal
};

void PrintTo(const ChecksumCase& c, std::ostream* os) { *os << c.Name; }

std::string Expand(std::string text, const std::string& right, const std::string& md5) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"%s", right}, {"%w", kWrongSha256}, {"%m", md5}}) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key)) text.replace(at, 2, value);
  }
  return text;
}

class BurnChecksum : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(BurnChecksum, ARightDigestBurnsAndProvesTheDiscAWrongOneWritesNothing) {
  const ChecksumCase& c = GetParam();
  TempDir tmp;
  const std::string image = MakeImage(tmp);
  const std::string sha = Digest("sha256sum", image);
  const std::string md5 = Digest("md5sum", image);
  if (*c.File) tmp.WriteFile(std::string("dl/") + c.File, Expand(c.Text, sha, md5));
  std::vector<std::string> args = {"--virtual-drive", tmp / "disc.img:dvd-r", "--trace", tmp / "trace.txt", "burn-iso",
                                   image};
  if (*c.Argument) {
    args.push_back("--checksum");
    const std::string argument = Expand(c.Argument, sha, md5);
    args.push_back(argument.size() >= 32 ? argument : tmp / ("dl/" + argument));
  }
  const ToolResult burn = Cli(args);
  const std::string says = Expand(c.Says, sha, md5);
  EXPECT_NE(burn.Output.find(says), std::string::npos) << burn.Output;
  if (c.Matches) {
    EXPECT_EQ(burn.Status, 0) << burn.Output;
    return;
  }
  EXPECT_EQ(burn.Status, 1) << burn.Output;
  EXPECT_TRUE(WriteAddresses(ReadTrace(tmp / "trace.txt")).empty()) << "nothing is written";
  // A checksum that cannot be used is refused before the drive is opened.
  if (!std::filesystem::exists(tmp / "disc.img")) return;
  const SessionView view = ViewSessions(tmp / "disc.img");
  EXPECT_FALSE(view.LastCompleteSessionStart);
  EXPECT_EQ(view.NextWritable, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, BurnChecksum,
    ::testing::Values(
        ChecksumCase{"SumsRight", "SHA256SUMS", "%w  other.iso\n%s *x.iso\n", "SHA256SUMS", true,
                     "Disc matches SHA-256 of x.iso from SHA256SUMS"},
        ChecksumCase{"SumsWrong", "SHA256SUMS", "%s  other.iso\n%w  x.iso\n", "SHA256SUMS", false,
                     "x.iso does NOT match the SHA-256 of x.iso from SHA256SUMS: expected %w, the image has %s; "
                     "nothing written"},
        ChecksumCase{"BsdRight", "CHECKSUMS", "MD5 (x.iso) = %m\n", "CHECKSUMS", true,
                     "Disc matches MD5 of x.iso from CHECKSUMS"},
        ChecksumCase{"BsdWrong", "CHECKSUMS", "SHA256 (x.iso) = %w\n", "CHECKSUMS", false, "does NOT match"},
        ChecksumCase{"BareRight", "", "", "%s", true, "Disc matches SHA-256 of x.iso from the digest given"},
        ChecksumCase{"BareWrong", "", "", "%w", false, "does NOT match"},
        ChecksumCase{"NoLineForTheImage", "SHA256SUMS", "%s  other.iso\n", "SHA256SUMS", false,
                     "holds no digest for x.iso; nothing written"},
        ChecksumCase{"FoundBesideRight", "x.iso.sha256", "%s\n", "", true,
                     "Disc matches SHA-256 of x.iso from x.iso.sha256"},
        ChecksumCase{"FoundBesideWrong", "SHA256SUMS", "%w  x.iso\n", "", false, "does NOT match"}));

TEST(BurnChecksum, NoChecksumSkipsTheFileBesideAndADiscThatReadsBackOtherwiseFails) {
  TempDir tmp;
  const std::string image = MakeImage(tmp);
  tmp.WriteFile("dl/SHA256SUMS", kWrongSha256 + "  x.iso\n");
  const ToolResult skipped = Cli({"--virtual-drive", tmp / "a.img:dvd+r", "burn-iso", "--no-checksum", image});
  EXPECT_EQ(skipped.Status, 0) << skipped.Output;
  EXPECT_EQ(skipped.Output.find("SHA256SUMS"), std::string::npos) << skipped.Output;

  // The medium changes a byte after it was written: the read back says so.
  tmp.WriteFile("dl/SHA256SUMS", Digest("sha256sum", image) + "  x.iso\n");
  const ToolResult altered = Cli({"--virtual-drive", tmp / "b.img:bd-r:altered=20", "burn-iso", image});
  EXPECT_EQ(altered.Status, 1) << altered.Output;
  EXPECT_NE(altered.Output.find("x.iso matches the SHA-256"), std::string::npos) << altered.Output;
  EXPECT_NE(altered.Output.find("the disc does NOT match the SHA-256 of x.iso from SHA256SUMS"), std::string::npos)
      << altered.Output;
}

}  // namespace
}  // namespace recording_test
