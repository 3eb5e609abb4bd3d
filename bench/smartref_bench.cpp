// ombrel_smartref_bench [--list-colliding] DIR
//
// Builds a compilation of DIR (as the application adds a dropped folder) and
// runs the duplicate-linking pass over it twice, printing what each pass read
// and saved and how long it took. With --list-colliding it prints instead
// the source paths of the candidates whose size another candidate shares,
// one a line: the files a linking pass has to read.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "engine/krvKVNDPro.h"
#include "engine/krvSmartReferences.h"
#include "platform/Text.h"
#include "platform/Timing.h"
#include "tests/support/ComponentPeer.h"

namespace {

using engine::TCompilation;
using engine::TFileEntry;

void ListColliding(const TCompilation& c) {
  std::map<uint64_t, int> sizes;
  for (int32_t i = 0; i < c.FFileCount; ++i) {
    if (engine::IsSmartReferenceCandidate(*c.FFiles[i])) ++sizes[c.FFiles[i]->Size];
  }
  for (int32_t i = 0; i < c.FFileCount; ++i) {
    const TFileEntry& e = *c.FFiles[i];
    if (engine::IsSmartReferenceCandidate(e) && sizes[e.Size] > 1) {
      std::printf("%s\n", platform::WideToAnsi(e.SourcePath()).c_str());
    }
  }
}

void TimedPass(TCompilation& c, const char* label) {
  const int64_t start = platform::QueryPerformanceCounter();
  const engine::TSmartReferenceRun run = engine::LinkIdenticalFiles(c);
  const double seconds =
      static_cast<double>(platform::QueryPerformanceCounter() - start) / platform::kPerformanceFrequency;
  const double readMB = static_cast<double>(run.BytesHashed + run.BytesCompared + run.BytesSampled) / 1e6;
  std::printf("%s: %.3f s, sampled %d files, hashed %d files %.1f MB, compared %.1f MB, read %.1f MB/s, "
              "links %d, saved %llu bytes\n",
              label, seconds, run.FilesSampled, run.FilesHashed, static_cast<double>(run.BytesHashed) / 1e6,
              static_cast<double>(run.BytesCompared) / 1e6, seconds > 0 ? readMB / seconds : 0.0,
              run.Links, static_cast<unsigned long long>(run.BytesSaved));
}

}  // namespace

int main(int argc, char** argv) {
  const bool list = argc == 3 && std::strcmp(argv[1], "--list-colliding") == 0;
  if (argc != 2 && !list) {
    std::fprintf(stderr, "usage: ombrel_smartref_bench [--list-colliding] DIR\n");
    return 2;
  }
  std::string dir = argv[argc - 1];
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string name = dir.substr(dir.find_last_of('/') + 1);

  engine::TKorvendPro kvnd(false);
  kvnd.SetReplaceFile(true);
  if (!kvnd.MakeDir("\\", name) || !kvnd.InsertDir("\\" + name, dir, "*.*", true, false)) {
    std::fprintf(stderr, "cannot add %s\n", dir.c_str());
    return 1;
  }
  TCompilation& c = testing_support::CompilationOf(kvnd);
  if (list) {
    ListColliding(c);
    return 0;
  }
  int32_t candidates = 0;
  for (int32_t i = 0; i < c.FFileCount; ++i) candidates += engine::IsSmartReferenceCandidate(*c.FFiles[i]);
  std::printf("entries %d, candidates %d\n", c.FFileCount, candidates);
  TimedPass(c, "first pass");
  TimedPass(c, "second pass");
  return 0;
}
