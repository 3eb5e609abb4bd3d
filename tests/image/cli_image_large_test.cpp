// A sparse file of more than 4 GiB through `ombrel-cli image`: streamed
// whole through the cache, recorded in several extents, read back byte for
// byte.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <map>
#include <string>
#include <vector>

#include "engine/krvISO9660.h"
#include "support/ImageTools.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RandomBytes;
using testing_support::RunTool;
using testing_support::ShellQuote;
using testing_support::ToolResult;

// Compares what a command prints with a file, piece by piece, without
// holding either in memory.
bool OutputEqualsFile(const std::string& commandLine, const std::string& path) {
  FILE* pipe = popen((commandLine + " 2>/dev/null").c_str(), "r");
  if (!pipe) return false;
  std::ifstream source(path, std::ios::binary);
  std::vector<char> a(1 << 20), b(1 << 20);
  bool same = source.good();
  uint64_t total = 0;
  for (size_t n; (n = fread(a.data(), 1, a.size(), pipe)) > 0; total += n) {
    if (!same) continue;
    source.read(b.data(), static_cast<std::streamsize>(n));
    same = static_cast<size_t>(source.gcount()) == n && std::memcmp(a.data(), b.data(), n) == 0;
  }
  const bool sourceEnded = source.peek() == std::char_traits<char>::eof();
  return pclose(pipe) == 0 && same && sourceEnded && total == fs::file_size(path);
}

TEST(CliImageLarge, SparseFileOver4GiBReadsBackWhole) {
  testing_support::TempDir tmp;
  const uint64_t size = (uint64_t{4} << 30) + 12345;
  const std::string big = tmp.WriteSparseFile("src/big.bin", size);
  {
    // Data at the start, across the boundary of the first extent, and at the end.
    std::fstream out(big, std::ios::binary | std::ios::in | std::ios::out);
    for (uint64_t at : {uint64_t{0}, engine::kMaxExtentBytes - 100, size - 300}) {
      out.seekp(static_cast<std::streamoff>(at));
      out << RandomBytes(300, static_cast<uint32_t>(at));
    }
  }
  const std::string after = tmp.WriteFile("src/after.txt", RandomBytes(5000, 7));
  const std::string image = tmp / "large.iso";
  const ToolResult made =
      testing_support::RunCli({"image", "-o", image, big, after});
  ASSERT_EQ(made.Status, 0) << made.Output;

  EXPECT_EQ(static_cast<uint64_t>(testing_support::VolumeSectors(image)) * 2048, fs::file_size(image));
  const testing_support::XorrisoFiles files = testing_support::ListXorrisoFiles(image);
  EXPECT_EQ(files.Status, 0) << files.Output;
  EXPECT_FALSE(testing_support::HasXorrisoProblems(files.Output)) << files.Output;
  EXPECT_EQ(files.Sizes, (std::map<std::string, uint64_t>{{"/big.bin", size}, {"/after.txt", 5000}}));

  EXPECT_TRUE(OutputEqualsFile("LC_ALL=C.UTF-8 bsdtar --options '!rockridge' -xOf " + ShellQuote(image) +
                                   " big.bin",
                               big));
  EXPECT_TRUE(OutputEqualsFile("LC_ALL=C.UTF-8 bsdtar --options '!rockridge' -xOf " + ShellQuote(image) +
                                   " after.txt",
                               after));
  // Through Rock Ridge (bsdtar's default) the multi-extent file is whole too.
  EXPECT_TRUE(OutputEqualsFile("LC_ALL=C.UTF-8 bsdtar -xOf " + ShellQuote(image) + " big.bin", big));
}

}  // namespace
