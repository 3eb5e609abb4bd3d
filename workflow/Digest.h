// Digests of images and discs (MD5, SHA-1, SHA-256, SHA-512) through
// libcrypto's EVP interface, and a digest that runs on a thread of its own
// so that hashing overlaps the reading that feeds it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace workflow {

enum class TDigestAlgorithm : uint8_t { MD5, SHA1, SHA256, SHA512 };

// "MD5", "SHA-1", "SHA-256", "SHA-512".
const char* DigestName(TDigestAlgorithm algorithm);
// Hexadecimal digits of the algorithm's digest: 32, 40, 64, 128.
size_t DigestHexLength(TDigestAlgorithm algorithm);
// The algorithm whose digest has that many hexadecimal digits.
std::optional<TDigestAlgorithm> AlgorithmOfHexLength(size_t digits);

class TDigest {
 public:
  explicit TDigest(TDigestAlgorithm algorithm);
  ~TDigest();
  TDigest(const TDigest&) = delete;
  TDigest& operator=(const TDigest&) = delete;

  void Update(const void* data, size_t bytes);
  // The digest in lower-case hexadecimal; the object takes a new message after it.
  std::string FinishHex();
  TDigestAlgorithm Algorithm() const { return algorithm_; }

 private:
  TDigestAlgorithm algorithm_;
  EVP_MD_CTX* context_;
};

// A digest fed from another thread: the reader fills a buffer taken with
// Buffer() and hands it over with Submit(); the digest of the previous
// buffers runs meanwhile. A few buffers circulate, so the reader waits
// only when hashing falls behind.
class TDigestPipe {
 public:
  TDigestPipe(TDigestAlgorithm algorithm, size_t bufferBytes);
  ~TDigestPipe();
  TDigestPipe(const TDigestPipe&) = delete;
  TDigestPipe& operator=(const TDigestPipe&) = delete;

  // A free buffer of bufferBytes (waits for one).
  uint8_t* Buffer();
  // Hashes the first `bytes` of the buffer Buffer() gave last.
  void Submit(size_t bytes);
  // Waits for every buffer submitted and gives the digest.
  std::string FinishHex();
  size_t BufferBytes() const { return bufferBytes_; }

 private:
  static constexpr size_t kBuffers = 4;
  void Run();

  TDigest digest_;
  size_t bufferBytes_;
  std::vector<std::vector<uint8_t>> buffers_;
  std::vector<size_t> lengths_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t filled_ = 0;    // buffers handed over, in order
  size_t hashed_ = 0;    // buffers hashed
  bool finishing_ = false;
  std::thread worker_;
};

// How far a long digest has come.
using TProgress = std::function<void(uint64_t doneBytes, uint64_t totalBytes)>;

// The digest of a whole file, read ahead of the hashing. None when the
// file cannot be read (error says why) or when `cancel` was set.
std::optional<std::string> DigestFile(const std::string& path, TDigestAlgorithm algorithm, const TProgress& progress,
                                      const std::atomic<bool>* cancel, std::string& error);

}  // namespace workflow
