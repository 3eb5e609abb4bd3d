// Runs an outside program (the image readers) through the shell and
// captures what it prints.
#pragma once

#include <string>

namespace testing_support {

struct ToolResult {
  int Status = -1;     // exit status, -1 when it did not exit normally
  std::string Output;  // standard output and standard error, interleaved
};

ToolResult RunTool(const std::string& commandLine);

// The text quoted for the shell.
std::string ShellQuote(const std::string& text);

}  // namespace testing_support
