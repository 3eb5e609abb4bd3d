// TMD5Stream: a write-only stream that computes the MD5 message digest
// (RFC 1321) of every byte written to it. Duplicate linking copies a file
// into it and takes the digest as upper-case text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

using TMD5Digest = std::array<uint8_t, 16>;

class TMD5Stream {
 public:
  enum class TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

  TMD5Stream() { ResetDigest(); }

  // Bytes written since the last reset.
  int64_t GetSize() const { return Seek(0, TSeekOrigin::soCurrent); }
  // The stream cannot be read: returns 0 and changes nothing.
  int64_t Read(void* buffer, int64_t count);
  // Feeds count bytes, in order; returns count. Whole 64-byte blocks are
  // transformed straight from the caller's buffer with the same result as
  // feeding them through AddByte.
  int64_t Write(const void* buffer, int64_t count);
  // Ignores its arguments; reports the bytes written since the last reset.
  int64_t Seek(int64_t offset, TSeekOrigin origin) const;

  // Adds one byte to the current block; a full block is transformed.
  void AddByte(uint8_t value);
  // Pads the message, produces its digest and starts a new message.
  void FinishDigest(TMD5Digest& digest);
  // FinishDigest, then the digest as 32 upper-case hexadecimal digits.
  void FinishDigestText(std::string& text);
  void ResetDigest();

 private:
  // Transforms the full current block and clears it.
  void TransformBlock();
  // The MD5 compression of one 64-byte block given as 16 little-endian words.
  void Compress(const uint32_t* words);
  void WriteZeros(uint32_t count);

  uint64_t FBlocksDone = 0;
  uint32_t FPendingBytes = 0;
  uint32_t FBlock[16] = {};
  uint32_t FRegA = 0;
  uint32_t FRegB = 0;
  uint32_t FRegC = 0;
  uint32_t FRegD = 0;
};

// The digest, and its text, of a whole buffer (conveniences over TMD5Stream).
TMD5Digest MD5Digest(const void* data, size_t length);
std::string MD5DigestText(const void* data, size_t length);

}  // namespace engine
