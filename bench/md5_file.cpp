// ombrel_md5_file FILE: hashes FILE in 64 KiB reads exactly as duplicate
// linking does and prints "digest  FILE" (lower case, as md5sum does) on
// stdout and the elapsed time and throughput on stderr.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/krvHash.h"
#include "platform/Files.h"
#include "platform/Timing.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ombrel_md5_file FILE\n");
    return 2;
  }
  platform::FileHandle file;
  if (!file.Open(std::string_view(argv[1]), platform::FileMode::Read)) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> buffer(65536);
  engine::TMD5Stream stream;
  const int64_t start = platform::QueryPerformanceCounter();
  int64_t total = 0;
  for (;;) {
    const int64_t got = file.Read(buffer.data(), buffer.size());
    if (got < 0) {
      std::fprintf(stderr, "read error in %s\n", argv[1]);
      return 1;
    }
    stream.Write(buffer.data(), got);
    total += got;
    if (got < static_cast<int64_t>(buffer.size())) break;
  }
  std::string digest;
  stream.FinishDigestText(digest);
  const double seconds =
      static_cast<double>(platform::QueryPerformanceCounter() - start) / platform::kPerformanceFrequency;
  for (char& ch : digest) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::printf("%s  %s\n", digest.c_str(), argv[1]);
  std::fprintf(stderr, "%.3f s %.1f MB/s\n", seconds, static_cast<double>(total) / seconds / 1e6);
  return 0;
}
