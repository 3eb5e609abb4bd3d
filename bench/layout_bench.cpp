// The layout pass and the header build over large compilations: one flat
// directory of n files, and a deep tree of folders four wide and seven deep
// holding n entries in all. Trees are made in memory (no source files) in
// the order a folder walk adds them, with names out of order, and rebuilt
// for every pass so that every pass sorts from scratch.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/krvISO9660.h"
#include "engine/krvKVNDPro.h"
#include "engine/krvTree.h"
#include "tests/support/ComponentPeer.h"

namespace {

using engine::TCompilation;
using engine::TDirNode;

void SetName(char16_t* field, size_t capacity, const std::string& name) {
  const size_t n = std::min(name.size(), capacity - 1);
  std::copy_n(name.begin(), n, field);
  field[n] = 0;
}

engine::WIN32_FIND_DATAW FindData(const std::string& longName, const std::string& shortName, bool directory,
                                  uint32_t size) {
  engine::WIN32_FIND_DATAW fd;
  fd.dwFileAttributes = directory ? platform::FILE_ATTRIBUTE_DIRECTORY : platform::FILE_ATTRIBUTE_ARCHIVE;
  fd.ftLastWriteTime = platform::TicksToFileTime(133000000000000000ULL);
  fd.nFileSizeLow = size;
  SetName(fd.cFileName, platform::MAX_PATH, longName);
  SetName(fd.cAlternateFileName, 14, shortName);
  return fd;
}

// Adds count files to dir, in a shuffled order, with unique 8.3 aliases.
void AddFiles(TCompilation& c, TDirNode* dir, int count, std::mt19937& random) {
  std::vector<int> order(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), random);
  char longName[64], shortName[16];
  for (int i : order) {
    std::snprintf(longName, sizeof longName, "Holiday photo number %07d.jpeg", i);
    std::snprintf(shortName, sizeof shortName, "H%07d.JPE", i);
    engine::AddEntry(c, dir, FindData(longName, shortName, false, 1000u + static_cast<uint32_t>(i) % 50000u), 0,
                     nullptr);
  }
}

int BuildFlat(TCompilation& c, int entries) {
  engine::ClearFiles(c);
  std::mt19937 random(7);
  AddFiles(c, c.FRootDir, entries, random);
  return c.FFileCount;
}

// Folders four wide and seven deep (21,844 of them), created depth first,
// each child added before the files of its parent; the files spread over
// the leaves.
void AddTree(TCompilation& c, TDirNode* dir, int depth, int filesPerLeaf, int& filesLeft, std::mt19937& random) {
  if (depth == 7) {
    const int count = std::min(filesPerLeaf, filesLeft);
    AddFiles(c, dir, count, random);
    filesLeft -= count;
    return;
  }
  for (int k = 3; k >= 0; --k) {
    const std::string name = "Folder " + std::string(1, static_cast<char>('A' + k)) + std::to_string(depth);
    TDirNode* sub = engine::AddDirectory(c, dir, FindData(name, "FOLDER~" + std::to_string(k + 1), true, 0));
    AddTree(c, sub, depth + 1, filesPerLeaf, filesLeft, random);
  }
}

int BuildDeep(TCompilation& c, int entries) {
  engine::ClearFiles(c);
  std::mt19937 random(7);
  constexpr int kFolders = 4 + 16 + 64 + 256 + 1024 + 4096 + 16384;
  constexpr int kLeaves = 16384;
  int filesLeft = entries - kFolders;
  AddTree(c, c.FRootDir, 0, (filesLeft + kLeaves - 1) / kLeaves, filesLeft, random);
  return c.FFileCount;
}

template <int (*Build)(TCompilation&, int), bool RockRidge = false>
void LayoutPass(benchmark::State& state) {
  engine::TKorvendPro kvnd(false);
  kvnd.SetRockRidge(RockRidge);
  TCompilation& c = testing_support::CompilationOf(kvnd);
  int entries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    entries = Build(c, static_cast<int>(state.range(0)));
    state.ResumeTiming();
    benchmark::DoNotOptimize(engine::PrepareImage(c));
  }
  state.SetItemsProcessed(state.iterations() * entries);
  state.counters["entries"] = entries;
  state.counters["sectors"] = c.FSectorsToWrite.load();
}

template <int (*Build)(TCompilation&, int), bool RockRidge = false>
void HeaderBuild(benchmark::State& state) {
  engine::TKorvendPro kvnd(false);
  kvnd.SetRockRidge(RockRidge);
  TCompilation& c = testing_support::CompilationOf(kvnd);
  const int entries = Build(c, static_cast<int>(state.range(0)));
  engine::PrepareImage(c);
  for (auto _ : state) benchmark::DoNotOptimize(engine::BuildImageHeader(c));
  state.SetItemsProcessed(state.iterations() * entries);
  state.counters["header_MiB"] = c.FHeaderSize / 1048576.0;
}

BENCHMARK(LayoutPass<BuildFlat>)->Name("LayoutFlatDirectory")->Arg(100000)->Arg(200000)
    ->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(LayoutPass<BuildDeep>)->Name("LayoutDeepTree")->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(HeaderBuild<BuildFlat>)->Name("HeaderFlatDirectory")->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(HeaderBuild<BuildDeep>)->Name("HeaderDeepTree")->Arg(200000)->Unit(benchmark::kMillisecond);
// The same with Rock Ridge entries in the ISO 9660 records.
BENCHMARK(LayoutPass<BuildDeep, true>)->Name("LayoutDeepTreeRockRidge")->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(HeaderBuild<BuildDeep, true>)->Name("HeaderDeepTreeRockRidge")->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
