// The command-line front end: global options, the command table and the
// helpers commands share. Each command lives in its own cmd_*.cpp file and
// registers itself with OMBREL_CLI_COMMAND.
#pragma once

#include <string>
#include <vector>

namespace cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the operation failed; the engine's text is on stderr
constexpr int kExitUsage = 2;   // bad command line

struct GlobalOptions {
  std::vector<std::string> VirtualDrives;  // FILE[:PROFILE], in the order given
  std::string TraceFile;
};

using CommandFunction = int (*)(const GlobalOptions& options, const std::vector<std::string>& args);

struct CommandRegistrar {
  CommandRegistrar(const char* name, CommandFunction function);
};

#define OMBREL_CLI_COMMAND(name, function) \
  static const ::cli::CommandRegistrar kRegistrar_##function(name, function)

// Prints "ombrel-cli: MESSAGE" and the usage hint to stderr; returns kExitUsage.
int UsageError(const std::string& message);
// Prints "ombrel-cli: MESSAGE" to stderr; returns kExitFailed.
int Failure(const std::string& message);

extern const char* const kUsage;

}  // namespace cli
