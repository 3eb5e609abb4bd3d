// Readability told from a listing's owner, group and mode: the class the
// kernel picks decides alone, and only a grant is taken without asking.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Readable.h"

namespace {

using platform::AccessIds;
using platform::ModeGrantsRead;
using platform::UnixAttributes;

struct ModeCase {
  const char* Name;
  uint32_t Mode;  // permission bits; a regular file or a folder is added
  uint32_t Owner, Group;
  bool Folder;
  bool Grants;
};

// The process is user 1000 in group 100, also in 20 and 30.
const AccessIds kUser{1000, 100, {20, 30}};

const ModeCase kCases[] = {
    {"OwnerReads", 0400, 1000, 5, false, true},
    {"OwnerDeniedThoughOthersMay", 0044, 1000, 100, false, false},
    {"GroupReads", 0040, 0, 100, false, true},
    {"SupplementaryGroupReads", 0040, 0, 30, false, true},
    {"GroupDeniedThoughOthersMay", 0604, 0, 20, false, false},
    {"OthersRead", 0004, 0, 0, false, true},
    {"NobodyReads", 0000, 0, 0, false, false},
    {"FolderNeedsSearchToo", 0444, 1000, 100, true, false},
    {"FolderReadAndSearch", 0555, 0, 0, true, true},
    {"FileNeedsNoExecute", 0444, 0, 0, false, true},
};

class ReadableByMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ReadableByMode, TheKernelsClassDecides) {
  const ModeCase& c = GetParam();
  UnixAttributes attributes;
  attributes.mode = c.Mode | (c.Folder ? S_IFDIR : S_IFREG);
  attributes.owner = c.Owner;
  attributes.group = c.Group;
  EXPECT_EQ(ModeGrantsRead(attributes, c.Folder, kUser), c.Grants);
}

INSTANTIATE_TEST_SUITE_P(Platform, ReadableByMode, ::testing::ValuesIn(kCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST(ReadableByMode, TheSuperuserReadsAnythingAndNoListingSettlesNothing) {
  UnixAttributes locked;
  locked.mode = S_IFREG;  // no permission bits at all
  EXPECT_TRUE(ModeGrantsRead(locked, false, AccessIds{0, 0, {}}));
  EXPECT_FALSE(ModeGrantsRead(UnixAttributes{}, false, AccessIds{0, 0, {}}));
}

}  // namespace
