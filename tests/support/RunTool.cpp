#include "support/RunTool.h"

#include <sys/wait.h>

#include <cstdio>

namespace testing_support {

ToolResult RunTool(const std::string& commandLine) {
  ToolResult result;
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, n);
  const int status = pclose(pipe);
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::vector<std::string> ToolResult::Lines() const {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < Output.size()) {
    size_t end = Output.find('\n', start);
    if (end == std::string::npos) end = Output.size();
    lines.push_back(Output.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char ch : text) {
    if (ch == '\'') quoted += "'\\''"; else quoted += ch;
  }
  return quoted + "'";
}

ToolResult RunCli(const std::vector<std::string>& args) {
  std::string line = ShellQuote(OMBREL_CLI_PATH);
  for (const std::string& arg : args) {
    line += ' ';
    line += ShellQuote(arg);
  }
  return RunTool(line);
}

}  // namespace testing_support
