#include "support/PrivateBus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

extern char** environ;

namespace testing_support {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);

// A session-type bus that lets every client own any name and call anyone.
std::string BusConfig(const std::string& socket) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:path=" + socket + "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

}  // namespace

ChildLines::ChildLines(const std::vector<std::string>& argv, bool withStderr) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  if (withStderr) posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  reader_ = std::thread([this, fd = ends[0]] { ReadLines(fd); });
}

ChildLines::~ChildLines() {
  if (pid_ > 0) kill(pid_, SIGTERM);
  WaitForExit();
}

int ChildLines::WaitForExit() {
  int status = 0;
  const bool exited = pid_ > 0 && waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status);
  pid_ = -1;
  if (reader_.joinable()) reader_.join();
  return exited ? WEXITSTATUS(status) : -1;
}

void ChildLines::ReadLines(int fd) {
  FILE* in = fdopen(fd, "r");
  if (!in) {
    close(fd);
    return;
  }
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, in)) {
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    changed_.notify_all();
  }
  std::fclose(in);
}

std::string ChildLines::WaitForLine(const std::string& prefix, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  std::string found;
  changed_.wait_for(lock, limit, [&] {
    const auto it = std::find_if(lines_.begin(), lines_.end(),
                                 [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    if (it != lines_.end()) found = *it;
    return it != lines_.end();
  });
  return found;
}

std::vector<std::string> ChildLines::Lines() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<std::string> ChildLines::LinesStartingWith(const std::string& prefix) const {
  std::vector<std::string> matching;
  for (const std::string& line : Lines()) {
    if (line.rfind(prefix, 0) == 0) matching.push_back(line);
  }
  return matching;
}

PrivateBus::PrivateBus() {
  const std::string config = dir_.WriteFile("bus.conf", BusConfig(dir_ / "bus"));
  daemon_ = std::make_unique<ChildLines>(
      std::vector<std::string>{"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"});
  address_ = daemon_->WaitForLine("unix:", kStartLimit);
}

BusStandIn::BusStandIn(const PrivateBus& bus, const std::string& service)
    : calls_({OMBREL_BUS_STANDIN_PATH, bus.Address(), service}) {
  ready_ = bus.Running() && !calls_.WaitForLine("ready", kStartLimit).empty();
}

std::string InhibitArguments(const std::string& why) { return "sleep:idle|Ombrel|" + why + "|block"; }

}  // namespace testing_support
