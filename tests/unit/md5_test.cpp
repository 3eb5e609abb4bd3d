/*
 * Checks the MD5 stream against known digests in upper-case hex, however the bytes are fed in. A
 * Case goes through ExpectAllFeedingsGive, which hashes the message in one write, byte by byte and
 * with a lone first byte, and expects the listed text from all three. Larger messages come in
 * random pieces or by the mebibyte, to cross block and 32-bit limits. The last test covers the
 * answers to seeking, reading and sizing, and relies on a finish or a reset leaving the stream
 * ready for the next message.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/krvHash.h"

using engine::TMD5Stream;

namespace {

// Ends the message and resets the stream, so a second call without new bytes gives the digest of
// an empty message.
std::string FinishText(TMD5Stream& stream) {
  std::string text;
  stream.FinishDigestText(text);
  return text;
}

std::string DigestAtOnce(const std::string& message) {
  TMD5Stream stream;
  EXPECT_EQ(stream.Write(message.data(), static_cast<int64_t>(message.size())),
            static_cast<int64_t>(message.size()));
  return FinishText(stream);
}

std::string DigestByteByByte(const std::string& message) {
  TMD5Stream stream;
  for (const char ch : message) stream.AddByte(static_cast<uint8_t>(ch));
  return FinishText(stream);
}

// One byte first, so every later whole block starts mid-block.
std::string DigestOffByOne(const std::string& message) {
  TMD5Stream stream;
  if (!message.empty()) {
    // An empty message skips both writes, since size() - 1 would wrap. With 65 bytes the second
    // write brings 64: 63 fill the first block and one starts the next.
    stream.Write(message.data(), 1);
    stream.Write(message.data() + 1, static_cast<int64_t>(message.size() - 1));
  }
  return FinishText(stream);
}

// Makes repeatable test bytes: byte i is (i * mul + add) % mod. With 131, 17 and 251 they run 17,
// 148, 28.
std::string Pattern(size_t length, unsigned mul, unsigned add, unsigned mod) {
  std::string out(length, '\0');
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>((i * mul + add) % mod);
  return out;
}

struct Case {
  std::string message;
  const char* digest;
};

void ExpectAllFeedingsGive(const Case& c) {
  SCOPED_TRACE("length " + std::to_string(c.message.size()));
  EXPECT_EQ(DigestAtOnce(c.message), c.digest);
  EXPECT_EQ(DigestByteByByte(c.message), c.digest);
  EXPECT_EQ(DigestOffByOne(c.message), c.digest);
}

}  // namespace

TEST(MD5Stream, Rfc1321TestSuiteInUpperCase) {
  const Case cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case& c : cases) ExpectAllFeedingsGive(c);
}

TEST(MD5Stream, BlockBoundaries) {
  // 55 bytes leave room for the length in the same block, 56 do not, 64
  // transform a block before finishing; the rest straddle the next block.
  const std::pair<size_t, const char*> cases[] = {
      {55, "52C0E574E1198DE5FE3F8F11440DCB1B"},  {56, "46C9907FC908EE68B1E7B8E71286A518"},
      {57, "1C805DD236C35CAB25FCB1BC73802C51"},  {63, "A62F6D59E837867693F042F5B8F5A236"},
      {64, "7160B8FB5E9E4023D549C3971FBAEEAD"},  {65, "70BD662E7AEFBDA85A0F7244167B7897"},
      {119, "E84905D4214F4D1CA56C2CDCC152B143"}, {120, "E3EB5A6C8669EA01A8C185B8ABC8A5DC"},
      {128, "10B2DA1A82F16D99A81A7203FE9F02CB"},
  };
  // 119 and 120 are 55 and 56 with one whole block of 64 bytes in front.
  for (const auto& [length, digest] : cases) ExpectAllFeedingsGive({Pattern(length, 7, 3, 256), digest});
}

TEST(MD5Stream, PiecesOfAnySizeGiveTheSameDigest) {
  const std::string message = Pattern(100000, 131, 17, 251);
  const char* const expected = "5B3082E819F4B1552E4D66861B337D9D";
  ExpectAllFeedingsGive({message, expected});
  for (const size_t maxPiece : {size_t{3}, size_t{70}, size_t{200}, size_t{5000}}) {
    std::mt19937 random(static_cast<uint32_t>(maxPiece));
    // Zero is a possible size, so empty writes between the others are covered too.
    std::uniform_int_distribution<size_t> pieceSize(0, maxPiece);
    TMD5Stream stream;
    for (size_t done = 0; done < message.size();) {
      const size_t piece = std::min(pieceSize(random), message.size() - done);
      ASSERT_EQ(stream.Write(message.data() + done, static_cast<int64_t>(piece)),
                static_cast<int64_t>(piece));
      done += piece;
      // Seeking to the beginning answers the count of bytes written and moves nothing; otherwise
      // the next piece would spoil the digest.
      ASSERT_EQ(stream.Seek(0, TMD5Stream::TSeekOrigin::soBeginning), static_cast<int64_t>(done));
    }
    EXPECT_EQ(FinishText(stream), expected) << "pieces up to " << maxPiece;
  }
}

TEST(MD5Stream, BitLengthBeyond32Bits) {
  // 513 MiB: the bit length no longer fits 32 bits.
  const std::vector<char> zeros(1 << 20, 0);
  TMD5Stream stream;
  // 537,919,488 bytes are 4,303,355,904 bits, just past 2^32 = 4,294,967,296. Writing one buffer
  // again and again keeps the memory at 1 MiB.
  for (int i = 0; i < 513; ++i) stream.Write(zeros.data(), static_cast<int64_t>(zeros.size()));
  EXPECT_EQ(stream.GetSize(), int64_t{513} << 20);
  EXPECT_EQ(FinishText(stream), "F3A8799D64129A6FD8A5AA56F199AC54");
}

TEST(MD5Stream, StreamBehaviour) {
  TMD5Stream stream;
  const std::string hundred = Pattern(100, 1, 0, 256);
  EXPECT_EQ(stream.Write(hundred.data(), 0), 0);
  stream.Write(hundred.data(), 100);
  EXPECT_EQ(stream.Seek(12345, TMD5Stream::TSeekOrigin::soEnd), 100);
  EXPECT_EQ(stream.GetSize(), 100);

  char buffer[16] = {'x'};
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(stream.GetSize(), 100);
  EXPECT_EQ(FinishText(stream), DigestAtOnce(hundred));

  // Finishing resets: the stream takes a new message at once.
  EXPECT_EQ(stream.GetSize(), 0);
  EXPECT_EQ(FinishText(stream), "D41D8CD98F00B204E9800998ECF8427E");
  stream.Write("abc", 3);
  EXPECT_EQ(FinishText(stream), "900150983CD24FB0D6963F7D28E17F72");

  stream.Write("junk", 4);
  stream.ResetDigest();
  EXPECT_EQ(stream.GetSize(), 0);
  EXPECT_EQ(FinishText(stream), "D41D8CD98F00B204E9800998ECF8427E");

  engine::TMD5Digest raw;
  stream.Write("a", 1);
  stream.FinishDigest(raw);
  // The raw bytes stand in the order of the text, 0CC1...61.
  EXPECT_EQ(raw[0], 0x0C);
  EXPECT_EQ(raw[15], 0x61);
}
