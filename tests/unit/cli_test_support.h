// Runs ombrel-cli and collects what it prints.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace clitest {

struct CliRun {
  int Status;
  std::vector<std::string> Lines;  // standard output, then standard error
};

inline CliRun RunCli(const std::string& args) {
  const std::string command = std::string(OMBREL_CLI_PATH) + " " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  CliRun run{-1, {}};
  if (!pipe) return run;
  std::array<char, 1024> line;
  while (std::fgets(line.data(), line.size(), pipe)) {
    std::string text = line.data();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    run.Lines.push_back(text);
  }
  const int raw = ::pclose(pipe);
  run.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

// The index -d takes for a virtual drive: the machine's drives come first.
inline int DriveIndex(const std::string& virtualDriveArgs, const std::string& mediumPath) {
  const CliRun run = RunCli(virtualDriveArgs + " drives");
  for (const std::string& line : run.Lines) {
    if (line.find("," + mediumPath + ": ") != std::string::npos) return std::stoi(line);
  }
  return -1;
}

}  // namespace clitest
