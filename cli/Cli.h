// The command-line front end: global options, the command table and the
// helpers commands share.
//
// The command line is parsed by CLI11: every command is a subcommand whose
// options are declared once, and those declarations both parse the command
// line and make its usage text ("ombrel-cli --help", "ombrel-cli COMMAND
// --help"), so the usage never lists what does not exist.
//
// Adding a command is one file and one registration line. Write
// cli/cmd_NAME.cpp (the build picks up every cli/*.cpp) with a definition
// function that describes the subcommand, declares its options into a
// record of its own and returns what runs once the line is parsed:
//
//   #include <CLI/CLI.hpp>
//   #include "cli/Drives.h"   // AddDriveOption, SetUpDrives, SelectChosenDrive
//
//   struct EraseOptions {
//     std::string Drive;
//     bool Full = false;
//   };
//
//   CommandRun DefineErase(CLI::App& command, const GlobalOptions& global) {
//     auto o = std::make_shared<EraseOptions>();
//     command.description("erase a rewritable medium (quick by default)");
//     AddDriveOption(command, o->Drive);
//     command.add_flag("--full", o->Full, "erase the whole disc, not only its table of contents");
//     return [o, &global] { return RunErase(global, *o); };
//   }
//
//   OMBREL_CLI_COMMAND("erase", DefineErase);
//
// The run returns kExitOk, kExitFailed (after printing the engine's text
// with Failure and EngineErrorText) or kExitUsage (after UsageError). The
// global options are filled in when the run is called. Commands are listed
// in the usage by name; CLI11 turns a bad option or value into a usage
// error (exit 2) before any run starts.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the operation failed; the engine's text is on stderr
constexpr int kExitUsage = 2;   // bad command line

struct GlobalOptions {
  std::vector<std::string> VirtualDrives;  // FILE[:PROFILE][:OPTION...], in the order given
  std::string TraceFile;
  bool SystemDrives = true;  // false: the machine's drives are not looked for
};

// What a command does once its command line is parsed; its exit status.
using CommandRun = std::function<int()>;
// Declares a command's description and options on its subcommand and
// returns its run. global outlives the run.
using CommandDefinition = CommandRun (*)(CLI::App& command, const GlobalOptions& global);

struct CommandRegistrar {
  CommandRegistrar(const char* name, CommandDefinition definition);
};

#define OMBREL_CLI_COMMAND(name, definition) \
  static const ::cli::CommandRegistrar kRegistrar_##definition(name, definition)

// Runs ombrel-cli on a command line: parses it and runs the command chosen.
int RunCommandLine(int argc, const char* const* argv);
// The build's requests for the manual page or the completion's data, which
// are made from the untranslated texts.
bool IsReferenceRequest(int argc, const char* const* argv);

// Prints "ombrel-cli: MESSAGE" and the usage hint to stderr; returns kExitUsage.
int UsageError(const std::string& message);
// Prints "ombrel-cli: MESSAGE" to stderr; returns kExitFailed.
int Failure(const std::string& message);

}  // namespace cli
