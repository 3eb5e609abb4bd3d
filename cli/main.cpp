// ombrel-cli: the command-line front end over the recording engine.
#include <CLI/CLI.hpp>
#include <clocale>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/Recording.h"
#include "platform/HeapPages.h"

namespace cli {

namespace {

constexpr const char* kProgram = "ombrel-cli";

std::map<std::string, CommandDefinition>& Definitions() {
  static std::map<std::string, CommandDefinition> definitions;
  return definitions;
}

void DeclareGlobalOptions(CLI::App& app, GlobalOptions& options) {
  app.add_option("--virtual-drive", options.VirtualDrives,
                 "add a virtual drive with this medium file; a new medium needs a profile: none cdrom cdr "
                 "cdrw dvdrom dvd-r dvd-rw dvd-rw-seq dvd+r dvd+rw dvd+r-dl dvd-ram bdrom bd-r bd-re; "
                 "options after it: a pace (4x), write-error=LBA, read-error=LBA, altered=LBA, busy=N, not-ready=N, "
                 "reset, reset-sector0=N, sync-error[=N], close-error[=N], empty-tray, refuse-unformatted (repeatable)")
      ->type_name("FILE[:PROFILE][:OPTION...]")
      ->allow_extra_args(false);
  app.add_option("--trace", options.TraceFile, "write the drive command trace to FILE")->type_name("FILE");
  app.add_flag_callback("--no-system-drives", [&options] { options.SystemDrives = false; },
                        "use only the virtual drives, not the machine's");
}

// The parser: the global options and one subcommand per registered
// command, with the run of each.
struct CommandLine {
  CLI::App App{"Writes data discs and ISO image files.", kProgram};
  GlobalOptions Options;
  std::map<const CLI::App*, CommandRun> Runs;

  CommandLine() {
    App.require_subcommand(1);
    App.fallthrough();  // global options may follow the command too
    DeclareGlobalOptions(App, Options);
    for (const auto& [name, definition] : Definitions()) {
      CLI::App* command = App.add_subcommand(name);
      Runs[command] = definition(*command, Options);
    }
  }
};

}  // namespace

CommandRegistrar::CommandRegistrar(const char* name, CommandDefinition definition) {
  Definitions()[name] = definition;
}

namespace {

int UsageErrorOf(const std::string& command, const std::string& message) {
  const std::string help = command.empty() ? std::string(kProgram) : std::string(kProgram) + " " + command;
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, message.c_str(), help.c_str());
  return kExitUsage;
}

}  // namespace

int UsageError(const std::string& message) { return UsageErrorOf("", message); }

int Failure(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return kExitFailed;
}

int RunCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  try {
    line.App.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // The help of the command given, or of the program.
    std::fputs(line.App.help().c_str(), stdout);
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    const std::vector<CLI::App*> chosen = line.App.get_subcommands();
    if (!chosen.empty()) return UsageErrorOf(chosen.front()->get_name(), error.what());
    if (argc <= 1) {
      std::fputs(line.App.help().c_str(), stderr);
      return kExitUsage;
    }
    const std::vector<std::string> rest = line.App.remaining();
    return UsageError(rest.empty() ? error.what() : "unknown command '" + rest.front() + "'");
  }
  const CLI::App* chosen = line.App.get_subcommands().front();
  return line.Runs.at(chosen)();
}

}  // namespace cli

int main(int argc, char** argv) {
  // Images of many entries are made a fifth faster on huge heap pages.
  platform::RestartWithHugeHeapPages(argv);
  // From here on no moment of a command is deaf to Ctrl-C.
  cli::InstallAbortSignals();
  std::setlocale(LC_ALL, "");
  return cli::RunCommandLine(argc, argv);
}
