// A compilation of a component without a window, built from real files in a
// scratch folder: the base of the layout, header and UDF byte-level tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/krvKVNDPro.h"
#include "support/TempDir.h"
#include "support/ComponentPeer.h"

namespace testing_support {

class CompilationFixture : public ::testing::Test {
 protected:
  TempDir tmp;
  engine::TKorvendPro kvnd{false};
  engine::TCompilation& c = testing_support::CompilationOf(kvnd);

  // A file of size bytes (sparse beyond 64 KiB) in a source folder of its
  // own, so that names may repeat, added to destPath.
  engine::TFileEntry* AddFile(const std::string& destPath, const std::string& name, uint64_t size = 0) {
    const std::string folder = "src" + std::to_string(sources_++);
    std::string path;
    if (size <= 65536) {
      std::string content(size, '\0');
      for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
      path = tmp.WriteFile(folder + "/" + name, content);
    } else {
      path = tmp.WriteSparseFile(folder + "/" + name, size);
    }
    const engine::TEntryResult added = kvnd.InsertFile(destPath, path);
    EXPECT_NE(added.Entry, nullptr) << name;
    return added.Entry;
  }

  engine::TDirNode* MakeDir(const std::string& parent, const std::string& name) {
    engine::TDirNode* node = kvnd.MakeDir(parent, name);
    EXPECT_NE(node, nullptr) << name;
    return node;
  }

 private:
  int sources_ = 0;
};

}  // namespace testing_support
