/*
 * Computes MD5 incrementally, however the message is split into writes. Bytes reach Compress
 * either as whole blocks from the caller's memory or gathered in FBlock by AddByte, and both paths
 * advance FBlocksDone, which together with FPendingBytes gives the message length. The four
 * registers carry the result from block to block. Finishing pads through the same AddByte path,
 * reads the registers and resets, so a second finish without new data yields the digest of an
 * empty message.
 */
#include "engine/krvHash.h"

#include <bit>
#include <cstring>

#include "engine/krvCommonLib.h"

namespace engine {
namespace {

constexpr uint32_t kInitA = 0x67452301;
constexpr uint32_t kInitB = 0xEFCDAB89;
constexpr uint32_t kInitC = 0x98BADCFE;
constexpr uint32_t kInitD = 0x10325476;
constexpr uint32_t kBlockBytes = 64;
constexpr uint32_t kLengthOffset = 56;  // where the bit length starts in the last block

// F, H and I in forms that need the fewest operations; G is folded into StepG.
constexpr uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// In each step x is the newest register, so y ^ z can be worked out before it is ready.
constexpr uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ (y ^ z); }
constexpr uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// One step: a = b + ((a + fn(b, c, d) + x + t) <<< s). b is the value the
// previous step produced, so everything that does not need it is added first.
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t), int S>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) {
  a += x + t;
  a += Fn(b, c, d);
  a = std::rotl(a, S) + b;
}

// G as the sum of its two disjoint halves: (c & ~d) does not wait for b.
template <int S>
inline void StepG(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) {
  a += x + t + (c & ~d);
  // Each bit of d selects b where it is 1 and c where it is 0, so the two additions never carry
  // into each other.
  a += b & d;
  a = std::rotl(a, S) + b;
}

// The 16 words of a 64-byte block, least significant byte first.
inline void LoadWords(const uint8_t* bytes, uint32_t* words) {
  if constexpr (std::endian::native == std::endian::little) {
    // A copy, not a pointer cast, because the caller's buffer need not be aligned for 32-bit
    // words.
    std::memcpy(words, bytes, kBlockBytes);
  } else {
    for (int i = 0; i < 16; ++i) words[i] = GetLE32(bytes + 4 * i);
  }
}

// The mask lets a caller pass a whole byte for its low digit: 0x3A gives 'A'.
char HexDigit(uint8_t nibble) { return "0123456789ABCDEF"[nibble & 0x0F]; }

}  // namespace

int64_t TMD5Stream::Read(void* /*buffer*/, int64_t /*count*/) { return 0; }

int64_t TMD5Stream::Seek(int64_t /*offset*/, TSeekOrigin /*origin*/) const {
  return static_cast<int64_t>(FBlocksDone * kBlockBytes + FPendingBytes);
}

int64_t TMD5Stream::Write(const void* buffer, int64_t count) {
  // Leaves before the buffer is touched, so an empty write may come with a null pointer.
  if (count <= 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  const auto* end = bytes + count;
  // Complete a block already begun, byte by byte.
  while (FPendingBytes != 0 && bytes != end) AddByte(*bytes++);
  // Whole blocks straight from the caller's buffer.
  uint32_t words[16];
  // Here either no block is pending or the input is used up, so direct blocks stay aligned with
  // the message. With 10 bytes pending, a write of 150 completes the block with 54, compresses 64
  // directly and leaves 32 pending.
  while (end - bytes >= static_cast<ptrdiff_t>(kBlockBytes)) {
    LoadWords(bytes, words);
    Compress(words);
    // This path bypasses TransformBlock, so it has to count the block itself.
    ++FBlocksDone;
    bytes += kBlockBytes;
  }
  while (bytes != end) AddByte(*bytes++);
  return count;
}

void TMD5Stream::AddByte(uint8_t value) {
  // The OR needs the unfilled part of FBlock to be zero. Byte 5, for example, lands in bits 8 to
  // 15 of word 1.
  FBlock[FPendingBytes / 4] |= uint32_t{value} << (8 * (FPendingBytes % 4));
  if (++FPendingBytes == kBlockBytes) TransformBlock();
}

void TMD5Stream::TransformBlock() {
  ++FBlocksDone;
  Compress(FBlock);
  FPendingBytes = 0;
  std::memset(FBlock, 0, sizeof FBlock);
}

void TMD5Stream::WriteZeros(uint32_t count) {
  while (count-- > 0) AddByte(0);
}

void TMD5Stream::FinishDigest(TMD5Digest& digest) {
  // Taken before the padding, because AddByte counts padding bytes as if they were message.
  const uint64_t bitLength = FBlocksDone * 512 + uint64_t{FPendingBytes} * 8;
  AddByte(0x80);
  // No room for the length in this block: pad it out and begin another.
  if (FPendingBytes > kLengthOffset) WriteZeros(kBlockBytes - FPendingBytes);
  // At most 56 bytes are pending here, so the subtraction cannot wrap. A message with 55 pending
  // needs no zeros after the 0x80; one with 56 gets 7 zeros to end its block and 56 more in the
  // next; with 63, the 0x80 itself fills the block.
  WriteZeros(kLengthOffset - FPendingBytes);
  // The eighth length byte fills the block and triggers its transformation, so the registers are
  // final only after this loop.
  for (int i = 0; i < 8; ++i) AddByte(static_cast<uint8_t>(bitLength >> (8 * i)));
  const uint32_t regs[4] = {FRegA, FRegB, FRegC, FRegD};
  for (int i = 0; i < 4; ++i) PutLE32(digest.data() + 4 * i, regs[i]);
  ResetDigest();
}

void TMD5Stream::FinishDigestText(std::string& text) {
  TMD5Digest digest;
  FinishDigest(digest);
  text.clear();
  text.reserve(2 * digest.size());
  for (const uint8_t byte : digest) {
    text.push_back(HexDigit(static_cast<uint8_t>(byte >> 4)));
    text.push_back(HexDigit(byte));
  }
}

void TMD5Stream::ResetDigest() {
  FBlocksDone = 0;
  FPendingBytes = 0;
  // Needed even when a message is abandoned halfway, since AddByte ORs into these words.
  std::memset(FBlock, 0, sizeof FBlock);
  FRegA = kInitA;
  FRegB = kInitB;
  FRegC = kInitC;
  FRegD = kInitD;
}

// Works on copies of the registers and leaves the block count to its callers. Instead of moving
// values between registers, successive steps rotate the argument order, so each one updates the
// register named first.
void TMD5Stream::Compress(const uint32_t* x) {
  uint32_t a = FRegA, b = FRegB, c = FRegC, d = FRegD;

  // Round one takes the words in order; the constants, shifts and word order of all 64 steps are
  // fixed by MD5, and one altered value changes the digests.
  Step<F, 7>(a, b, c, d, x[0], 0xD76AA478);
  Step<F, 12>(d, a, b, c, x[1], 0xE8C7B756);
  Step<F, 17>(c, d, a, b, x[2], 0x242070DB);
  Step<F, 22>(b, c, d, a, x[3], 0xC1BDCEEE);
  Step<F, 7>(a, b, c, d, x[4], 0xF57C0FAF);
  Step<F, 12>(d, a, b, c, x[5], 0x4787C62A);
  Step<F, 17>(c, d, a, b, x[6], 0xA8304613);
  Step<F, 22>(b, c, d, a, x[7], 0xFD469501);
  Step<F, 7>(a, b, c, d, x[8], 0x698098D8);
  Step<F, 12>(d, a, b, c, x[9], 0x8B44F7AF);
  Step<F, 17>(c, d, a, b, x[10], 0xFFFF5BB1);
  Step<F, 22>(b, c, d, a, x[11], 0x895CD7BE);
  Step<F, 7>(a, b, c, d, x[12], 0x6B901122);
  Step<F, 12>(d, a, b, c, x[13], 0xFD987193);
  Step<F, 17>(c, d, a, b, x[14], 0xA679438E);
  Step<F, 22>(b, c, d, a, x[15], 0x49B40821);

  // Round two starts at word 1 and advances by 5 modulo 16: 1, 6, 11, 0.
  StepG<5>(a, b, c, d, x[1], 0xF61E2562);
  StepG<9>(d, a, b, c, x[6], 0xC040B340);
  StepG<14>(c, d, a, b, x[11], 0x265E5A51);
  StepG<20>(b, c, d, a, x[0], 0xE9B6C7AA);
  StepG<5>(a, b, c, d, x[5], 0xD62F105D);
  StepG<9>(d, a, b, c, x[10], 0x02441453);
  StepG<14>(c, d, a, b, x[15], 0xD8A1E681);
  StepG<20>(b, c, d, a, x[4], 0xE7D3FBC8);
  StepG<5>(a, b, c, d, x[9], 0x21E1CDE6);
  StepG<9>(d, a, b, c, x[14], 0xC33707D6);
  StepG<14>(c, d, a, b, x[3], 0xF4D50D87);
  StepG<20>(b, c, d, a, x[8], 0x455A14ED);
  StepG<5>(a, b, c, d, x[13], 0xA9E3E905);
  StepG<9>(d, a, b, c, x[2], 0xFCEFA3F8);
  StepG<14>(c, d, a, b, x[7], 0x676F02D9);
  StepG<20>(b, c, d, a, x[12], 0x8D2A4C8A);

  // Round three starts at word 5 and advances by 3 modulo 16: 5, 8, 11, 14, 1.
  Step<H, 4>(a, b, c, d, x[5], 0xFFFA3942);
  Step<H, 11>(d, a, b, c, x[8], 0x8771F681);
  Step<H, 16>(c, d, a, b, x[11], 0x6D9D6122);
  Step<H, 23>(b, c, d, a, x[14], 0xFDE5380C);
  Step<H, 4>(a, b, c, d, x[1], 0xA4BEEA44);
  Step<H, 11>(d, a, b, c, x[4], 0x4BDECFA9);
  Step<H, 16>(c, d, a, b, x[7], 0xF6BB4B60);
  Step<H, 23>(b, c, d, a, x[10], 0xBEBFBC70);
  Step<H, 4>(a, b, c, d, x[13], 0x289B7EC6);
  Step<H, 11>(d, a, b, c, x[0], 0xEAA127FA);
  Step<H, 16>(c, d, a, b, x[3], 0xD4EF3085);
  Step<H, 23>(b, c, d, a, x[6], 0x04881D05);
  Step<H, 4>(a, b, c, d, x[9], 0xD9D4D039);
  Step<H, 11>(d, a, b, c, x[12], 0xE6DB99E5);
  Step<H, 16>(c, d, a, b, x[15], 0x1FA27CF8);
  Step<H, 23>(b, c, d, a, x[2], 0xC4AC5665);

  // Round four starts at word 0 and advances by 7 modulo 16: 0, 7, 14, 5.
  Step<I, 6>(a, b, c, d, x[0], 0xF4292244);
  Step<I, 10>(d, a, b, c, x[7], 0x432AFF97);
  Step<I, 15>(c, d, a, b, x[14], 0xAB9423A7);
  Step<I, 21>(b, c, d, a, x[5], 0xFC93A039);
  Step<I, 6>(a, b, c, d, x[12], 0x655B59C3);
  Step<I, 10>(d, a, b, c, x[3], 0x8F0CCC92);
  Step<I, 15>(c, d, a, b, x[10], 0xFFEFF47D);
  Step<I, 21>(b, c, d, a, x[1], 0x85845DD1);
  Step<I, 6>(a, b, c, d, x[8], 0x6FA87E4F);
  Step<I, 10>(d, a, b, c, x[15], 0xFE2CE6E0);
  Step<I, 15>(c, d, a, b, x[6], 0xA3014314);
  Step<I, 21>(b, c, d, a, x[13], 0x4E0811A1);
  Step<I, 6>(a, b, c, d, x[4], 0xF7537E82);
  Step<I, 10>(d, a, b, c, x[11], 0xBD3AF235);
  Step<I, 15>(c, d, a, b, x[2], 0x2AD7D2BB);
  Step<I, 21>(b, c, d, a, x[9], 0xEB86D391);

  // Adding to the old values, modulo 2^32, chains this block to those before it.
  FRegA += a;
  FRegB += b;
  FRegC += c;
  FRegD += d;
}

// A length of zero gives the digest of the empty message, and data is not read then.
TMD5Digest MD5Digest(const void* data, size_t length) {
  TMD5Stream stream;
  stream.Write(data, static_cast<int64_t>(length));
  TMD5Digest digest;
  stream.FinishDigest(digest);
  return digest;
}

std::string MD5DigestText(const void* data, size_t length) {
  TMD5Stream stream;
  stream.Write(data, static_cast<int64_t>(length));
  std::string text;
  stream.FinishDigestText(text);
  return text;
}

}  // namespace engine
