// Digests through libcrypto and the checksum files published beside images.
#include <gtest/gtest.h>

#include <string>

#include "support/TempDir.h"
#include "workflow/ChecksumFile.h"
#include "workflow/Digest.h"

namespace {

using testing_support::TempDir;
using workflow::TDigestAlgorithm;

const std::string kSha256Abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kMd5Abc = "900150983cd24fb0d6963f7d28e17f72";
const std::string kSha1Abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string kSha512Abc =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e"
    "2a9ac94fa54ca49f";

TEST(Digest, EachAlgorithmGivesItsKnownDigestAlsoFromPiecesAndThroughThePipe) {
  const struct {
    TDigestAlgorithm Algorithm;
    const std::string& Expected;
  } cases[] = {{TDigestAlgorithm::MD5, kMd5Abc},
               {TDigestAlgorithm::SHA1, kSha1Abc},
               {TDigestAlgorithm::SHA256, kSha256Abc},
               {TDigestAlgorithm::SHA512, kSha512Abc}};
  for (const auto& c : cases) {
    workflow::TDigest digest(c.Algorithm);
    digest.Update("a", 1);
    digest.Update("bc", 2);
    EXPECT_EQ(digest.FinishHex(), c.Expected) << workflow::DigestName(c.Algorithm);
    digest.Update("abc", 3);  // a new message after the finish
    EXPECT_EQ(digest.FinishHex(), c.Expected);
    EXPECT_EQ(c.Expected.size(), workflow::DigestHexLength(c.Algorithm));
  }
  // More buffers than the pipe holds, each filled only in part.
  workflow::TDigestPipe pipe(TDigestAlgorithm::SHA256, 2);
  const std::string message(9, 'q');
  for (size_t at = 0; at < message.size(); at += 2) {
    const size_t bytes = std::min<size_t>(2, message.size() - at);
    std::copy_n(message.data() + at, bytes, pipe.Buffer());
    pipe.Submit(bytes);
  }
  workflow::TDigest whole(TDigestAlgorithm::SHA256);
  whole.Update(message.data(), message.size());
  EXPECT_EQ(pipe.FinishHex(), whole.FinishHex());
}

TEST(Digest, FileDigestMatchesAndAMissingFileSaysWhy) {
  TempDir tmp;
  const std::string path = tmp.WriteFile("x.iso", testing_support::RandomBytes(3 * 1048576 + 5, 7));
  workflow::TDigest whole(TDigestAlgorithm::SHA256);
  const std::string content = testing_support::ReadWholeFile(path);
  whole.Update(content.data(), content.size());
  std::string error;
  uint64_t lastDone = 0;
  const auto digest = workflow::DigestFile(
      path, TDigestAlgorithm::SHA256, [&](uint64_t done, uint64_t) { lastDone = done; }, nullptr, error);
  ASSERT_TRUE(digest) << error;
  EXPECT_EQ(*digest, whole.FinishHex());
  EXPECT_EQ(lastDone, content.size());
  EXPECT_FALSE(workflow::DigestFile(tmp / "none.iso", TDigestAlgorithm::SHA256, {}, nullptr, error));
  EXPECT_NE(error.find("none.iso"), std::string::npos) << error;
}

TEST(ChecksumFile, ReadsCoreutilsBsdAndBareLinesAndSkipsTheRest) {
  const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  const std::string text = "# published\r\n" + kSha256Abc + "  debian.iso\r\n" + kMd5Abc + " *bin image.iso\n" +
                           "SHA512 (other.iso) = " + kSha512Abc + "\n" + "\\" + kSha1Abc + "  back\\\\slash\\nline\n" +
                           upper + "\n" +
                           // Not lines of a checksum file: a digest of no known length, one space and
                           // no mode, a BSD tag whose digest length is another algorithm's, a bad escape.
                           "abcd  short.iso\n" + kSha256Abc + " x\n" + "SHA256 (y.iso) = " + kMd5Abc + "\n" + "\\" +
                           kMd5Abc + "  bad\\qescape\n";
  const std::vector<workflow::TChecksumEntry> entries = workflow::ParseChecksums(text);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].Name, "debian.iso");
  EXPECT_EQ(entries[0].Algorithm, TDigestAlgorithm::SHA256);
  EXPECT_EQ(entries[1].Name, "bin image.iso");
  EXPECT_EQ(entries[1].Algorithm, TDigestAlgorithm::MD5);
  EXPECT_EQ(entries[2].Name, "other.iso");
  EXPECT_EQ(entries[2].Algorithm, TDigestAlgorithm::SHA512);
  EXPECT_EQ(entries[3].Name, "back\\slash\nline");
  EXPECT_EQ(entries[3].Algorithm, TDigestAlgorithm::SHA1);
  EXPECT_EQ(entries[4].Name, "");
  EXPECT_EQ(entries[4].Hex, kSha256Abc) << "digests are kept in lower case";
}

TEST(ChecksumFile, PicksTheImagesLineByItsNameAndTheStrongestAlgorithm) {
  const std::vector<workflow::TChecksumEntry> entries = workflow::ParseChecksums(
      kMd5Abc + "  ./x.iso\n" + kSha256Abc + "  images/x.iso\n" + kSha1Abc + "  y.iso\n" + kSha512Abc + "  xx.iso\n");
  const auto x = workflow::EntryFor(entries, "x.iso");
  ASSERT_TRUE(x);
  EXPECT_EQ(x->Algorithm, TDigestAlgorithm::SHA256);
  EXPECT_EQ(workflow::EntryFor(entries, "y.iso")->Hex, kSha1Abc);
  EXPECT_FALSE(workflow::EntryFor(entries, "z.iso"));
  EXPECT_FALSE(workflow::EntryFor(entries, "iso")) << "only a whole last component names the file";
  // A bare digest stands for whatever file it is given with.
  EXPECT_EQ(workflow::EntryFor(workflow::ParseChecksums(kSha1Abc + "\n"), "z.iso")->Hex, kSha1Abc);
}

TEST(ChecksumFile, TheArgumentIsAFileOrADigestAndTheFileBesideIsFound) {
  TempDir tmp;
  const std::string image = tmp.WriteFile("dl/x.iso", "abc");
  workflow::TExpectedDigest expected;
  std::string error;
  ASSERT_TRUE(workflow::ExpectedDigestFor(" " + kSha1Abc + "\n", image, expected, error)) << error;
  EXPECT_EQ(expected.Entry.Algorithm, TDigestAlgorithm::SHA1);
  EXPECT_EQ(expected.Source, "the digest given");
  EXPECT_FALSE(workflow::ExpectedDigestFor("no-such-file", image, expected, error));
  EXPECT_NE(error.find("neither a checksum file nor a digest"), std::string::npos) << error;

  const std::string other = tmp.WriteFile("dl/SHA256SUMS", kSha256Abc + "  other.iso\n");
  EXPECT_FALSE(workflow::ExpectedDigestFor(other, image, expected, error));
  EXPECT_NE(error.find("holds no digest for x.iso"), std::string::npos) << error;
  EXPECT_FALSE(workflow::FindChecksumBeside(image)) << "SHA256SUMS there does not list x.iso";

  tmp.WriteFile("dl/MD5SUMS", kMd5Abc + "  x.iso\n");
  auto beside = workflow::FindChecksumBeside(image);
  ASSERT_TRUE(beside);
  EXPECT_EQ(beside->Source, "MD5SUMS");
  tmp.WriteFile("dl/x.iso.sha256", kSha256Abc + "\n");
  beside = workflow::FindChecksumBeside(image);
  ASSERT_TRUE(beside);
  EXPECT_EQ(beside->Source, "x.iso.sha256") << "the image's own file comes first";
  EXPECT_EQ(beside->Entry.Hex, kSha256Abc);
}

}  // namespace
