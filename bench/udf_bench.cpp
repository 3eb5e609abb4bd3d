// The UDF bridge over large compilations made in memory (no source files):
// what the bridge adds to the layout pass, and how fast the generator
// produces the UDF area (file entries and identifier areas) in the 64 KiB
// pieces the image stream asks for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/krvISO9660.h"
#include "engine/krvKVNDPro.h"
#include "engine/krvTree.h"
#include "engine/krvUDFBridge.h"
#include "tests/support/ComponentPeer.h"

namespace {

using engine::TCompilation;

void SetName(char16_t* field, size_t capacity, const std::string& name) {
  const size_t n = std::min(name.size(), capacity - 1);
  std::copy_n(name.begin(), n, field);
  field[n] = 0;
}

// One flat directory of count files with unique long and short names.
void BuildFlat(TCompilation& c, int count) {
  engine::ClearFiles(c);
  char longName[64], shortName[16];
  for (int i = 0; i < count; ++i) {
    engine::WIN32_FIND_DATAW fd;
    fd.dwFileAttributes = platform::FILE_ATTRIBUTE_ARCHIVE;
    fd.nFileSizeLow = 1000u + static_cast<uint32_t>(i) % 50000u;
    std::snprintf(longName, sizeof longName, "Holiday photo number %07d.jpeg", i);
    std::snprintf(shortName, sizeof shortName, "H%07d.JPE", i);
    SetName(fd.cFileName, platform::MAX_PATH, longName);
    SetName(fd.cAlternateFileName, 14, shortName);
    engine::AddEntry(c, c.FRootDir, fd, 0, nullptr);
  }
}

void LayoutPass(benchmark::State& state) {
  engine::TKorvendPro kvnd(false);
  TCompilation& c = testing_support::CompilationOf(kvnd);
  kvnd.SetUDFBridge(state.range(1) != 0);
  BuildFlat(c, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(engine::PrepareImage(c));
  state.SetItemsProcessed(state.iterations() * c.FFileCount);
}

void GenerateArea(benchmark::State& state) {
  engine::TKorvendPro kvnd(false);
  TCompilation& c = testing_support::CompilationOf(kvnd);
  kvnd.SetUDFBridge(true);
  BuildFlat(c, static_cast<int>(state.range(0)));
  constexpr int32_t kPiece = 32;  // sectors of one 64 KiB block
  std::vector<uint8_t> block(kPiece * engine::kSectorSize);
  for (auto _ : state) {
    state.PauseTiming();
    engine::PrepareImage(c);
    state.ResumeTiming();
    for (int32_t left = c.FUDF.AreaSectors; left > 0; left -= kPiece) {
      engine::GenerateUDFSectors(c, block.data(), std::min(left, kPiece));
    }
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{c.FUDF.AreaSectors} * engine::kSectorSize);
  state.counters["area_sectors"] = c.FUDF.AreaSectors;
}

BENCHMARK(LayoutPass)->Name("LayoutFlatDirectory/udf")->Args({200000, 0})->Args({200000, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(GenerateArea)->Name("UDFAreaFlatDirectory")->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
