// Runs an outside program (the image readers) through the shell and
// captures what it prints.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ToolResult {
  int Status = -1;     // exit status, -1 when it did not exit normally
  std::string Output;  // standard output and standard error, interleaved

  // The output's lines, without their line ends.
  std::vector<std::string> Lines() const;
};

ToolResult RunTool(const std::string& commandLine);

// The text quoted for the shell.
std::string ShellQuote(const std::string& text);

// Runs the ombrel-cli of this build with the given arguments, each quoted
// for the shell; what it prints to stdout and stderr is collected.
ToolResult RunCli(const std::vector<std::string>& args);

}  // namespace testing_support
