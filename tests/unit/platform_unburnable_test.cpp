// What the folder search passes over is listed apart with the reason: the
// entries of a folder that are neither files nor folders, or links to
// something other than a file.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/Text.h"
#include "platform/Unburnable.h"
#include "support/TempDir.h"

namespace {

using testing_support::TempDir;

// A failed ASSERT leaves only this helper, not the test that called it.
void MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because the copy below takes the closing NUL along with the path.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Closing the descriptor does not remove the bound name, so the socket stays in the folder as an
  // entry to be found.
  close(fd);
}

TEST(PlatformUnburnable, NamesEachEntryTheSearchPassesOverWithItsReason) {
  TempDir tmp;
  tmp.WriteFile("f/file.txt", "taken");
  tmp.MakeDir("f/folder");
  ASSERT_EQ(mkfifo((tmp / "f/pipe").c_str(), 0644), 0);
  MakeSocket(tmp / "f/sock");
  // Link targets are relative to the folder holding the link, so "folder" here means f/folder.
  ASSERT_EQ(symlink("folder", (tmp / "f/to-folder").c_str()), 0);
  ASSERT_EQ(symlink("file.txt", (tmp / "f/to-file").c_str()), 0);  // taken as the file
  ASSERT_EQ(symlink("pipe", (tmp / "f/to-pipe").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (tmp / "f/dangling").c_str()), 0);

  std::vector<std::pair<std::string, std::string>> listed;
  for (const platform::TUnburnableEntry& e : platform::ListUnburnable(platform::AnsiToWide(tmp / "f"))) {
    listed.emplace_back(platform::WideToAnsi(e.Name), e.Reason);
  }
  // The order is by name, not by creation, and the vectors are compared whole: file.txt, folder or
  // to-file turning up in the list would fail the test too.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"dangling", "link to nothing (dangling)"},
      {"pipe", "named pipe"},
      {"sock", "socket"},
      {"to-folder", "link to a folder"},
      {"to-pipe", "link to a named pipe"},
  };
  EXPECT_EQ(listed, expected);
  // A folder that does not exist gives an empty list.
  EXPECT_TRUE(platform::ListUnburnable(platform::AnsiToWide(tmp / "missing")).empty());
}

}  // namespace
