// MD5 throughput in memory: the bulk path the linking thread uses (64 KiB
// pieces) against the byte-at-a-time contract path.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/krvHash.h"

namespace {

std::vector<uint8_t> Piece() {
  std::vector<uint8_t> piece(65536);
  for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  return piece;
}

void BM_MD5Write64KiB(benchmark::State& state) {
  const std::vector<uint8_t> piece = Piece();
  engine::TMD5Stream stream;
  for (auto _ : state) stream.Write(piece.data(), static_cast<int64_t>(piece.size()));
  engine::TMD5Digest digest;
  stream.FinishDigest(digest);
  benchmark::DoNotOptimize(digest);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * piece.size()));
}
BENCHMARK(BM_MD5Write64KiB);

void BM_MD5AddByte64KiB(benchmark::State& state) {
  const std::vector<uint8_t> piece = Piece();
  engine::TMD5Stream stream;
  for (auto _ : state) {
    for (const uint8_t byte : piece) stream.AddByte(byte);
  }
  engine::TMD5Digest digest;
  stream.FinishDigest(digest);
  benchmark::DoNotOptimize(digest);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * piece.size()));
}
BENCHMARK(BM_MD5AddByte64KiB);

}  // namespace
