/*
 * Computes message digests with libcrypto, either in the calling thread or on a worker that hashes
 * while the caller reads. DigestFile drives the second way: it takes a slot from a TDigestPipe,
 * reads the file into it, submits it and repeats until end of file. The running counts filled_ and
 * hashed_, guarded by one mutex, decide which side may touch a slot, and one condition variable
 * announces their changes. A single thread must alternate Buffer and Submit, then call FinishHex
 * last, because the worker ends there and is not restarted.
 */
#include "workflow/Digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace workflow {
namespace {

constexpr size_t kFileBuffer = 1 << 20;

const EVP_MD* Method(TDigestAlgorithm algorithm) {
  switch (algorithm) {
    case TDigestAlgorithm::MD5: return EVP_md5();
    case TDigestAlgorithm::SHA1: return EVP_sha1();
    case TDigestAlgorithm::SHA256: return EVP_sha256();
    case TDigestAlgorithm::SHA512: return EVP_sha512();
  }
  return EVP_sha256();
}

}  // namespace

const char* DigestName(TDigestAlgorithm algorithm) {
  switch (algorithm) {
    case TDigestAlgorithm::MD5: return "MD5";
    case TDigestAlgorithm::SHA1: return "SHA-1";
    case TDigestAlgorithm::SHA256: return "SHA-256";
    case TDigestAlgorithm::SHA512: return "SHA-512";
  }
  return "";
}

size_t DigestHexLength(TDigestAlgorithm algorithm) {
  switch (algorithm) {
    case TDigestAlgorithm::MD5: return 32;
    case TDigestAlgorithm::SHA1: return 40;
    case TDigestAlgorithm::SHA256: return 64;
    case TDigestAlgorithm::SHA512: return 128;
  }
  return 0;
}

std::optional<TDigestAlgorithm> AlgorithmOfHexLength(size_t digits) {
  for (TDigestAlgorithm a : {TDigestAlgorithm::MD5, TDigestAlgorithm::SHA1, TDigestAlgorithm::SHA256,
                             TDigestAlgorithm::SHA512}) {
    if (DigestHexLength(a) == digits) return a;
  }
  return std::nullopt;
}

TDigest::TDigest(TDigestAlgorithm algorithm) : algorithm_(algorithm), context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_, Method(algorithm), nullptr) != 1) {
    // A constructor that throws gets no destructor call, so the context is freed here; freeing
    // null is harmless.
    EVP_MD_CTX_free(context_);
    throw std::runtime_error("libcrypto cannot start a digest");
  }
}

TDigest::~TDigest() { EVP_MD_CTX_free(context_); }

void TDigest::Update(const void* data, size_t bytes) {
  if (bytes > 0) EVP_DigestUpdate(context_, data, bytes);
}

std::string TDigest::FinishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_, digest, &length);
  // Starting the context again lets the next Update begin a new message.
  EVP_DigestInit_ex(context_, Method(algorithm_), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xA7 gives "a7".
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

TDigestPipe::TDigestPipe(TDigestAlgorithm algorithm, size_t bufferBytes)
    : digest_(algorithm), bufferBytes_(bufferBytes), buffers_(kBuffers), lengths_(kBuffers, 0) {
  for (std::vector<uint8_t>& buffer : buffers_) buffer.resize(bufferBytes);
  // Started last, since Run uses the buffers and lengths at once.
  worker_ = std::thread([this] { Run(); });
}

TDigestPipe::~TDigestPipe() {
  {
    const std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

uint8_t* TDigestPipe::Buffer() {
  std::unique_lock lock(mutex_);
  // The counts only grow, and their difference is the number of slots in use. With filled_ 5 and
  // hashed_ 2, three are queued and slot 5 % 4 = 1 is free; with filled_ 6 the caller waits.
  changed_.wait(lock, [this] { return filled_ - hashed_ < kBuffers; });
  return buffers_[filled_ % kBuffers].data();
}

void TDigestPipe::Submit(size_t bytes) {
  {
    const std::lock_guard lock(mutex_);
    lengths_[filled_ % kBuffers] = std::min(bytes, bufferBytes_);
    ++filled_;
  }
  changed_.notify_all();
}

void TDigestPipe::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return hashed_ < filled_ || finishing_; });
    // finishing_ alone does not end the loop: buffers still queued are hashed first, also when the
    // destructor asks for the end.
    if (hashed_ == filled_) return;  // finishing, nothing left
    const size_t slot = hashed_ % kBuffers;
    // Hashing runs unlocked so that the reader can fill another slot meanwhile. This slot stays
    // reserved until hashed_ is raised below.
    lock.unlock();
    digest_.Update(buffers_[slot].data(), lengths_[slot]);
    lock.lock();
    ++hashed_;
    changed_.notify_all();
  }
}

std::string TDigestPipe::FinishHex() {
  {
    const std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
  // After the join no other thread uses digest_, so no lock is needed.
  return digest_.FinishHex();
}

std::optional<std::string> DigestFile(const std::string& path, TDigestAlgorithm algorithm, const TProgress& progress,
                                      const std::atomic<bool>* cancel, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open '" + path + "': " + std::strerror(errno);
    return std::nullopt;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const off_t total = lseek(fd, 0, SEEK_END);
  lseek(fd, 0, SEEK_SET);
  TDigestPipe pipe(algorithm, kFileBuffer);
  uint64_t done = 0;
  for (;;) {
    if (cancel && *cancel) {
      close(fd);
      error = "aborted by user";
      return std::nullopt;
    }
    uint8_t* buffer = pipe.Buffer();
    const ssize_t got = read(fd, buffer, kFileBuffer);
    // Nothing was submitted, so Buffer gives the same slot again on the retry.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "cannot read '" + path + "': " + std::strerror(errno);
      close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    pipe.Submit(static_cast<size_t>(got));
    done += static_cast<uint64_t>(got);
    // Where the size is unknown or zero, the bytes read so far stand in as the total.
    if (progress) progress(done, total > 0 ? static_cast<uint64_t>(total) : done);
  }
  close(fd);
  return pipe.FinishHex();
}

}  // namespace workflow
