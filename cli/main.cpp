// ombrel-cli: the command-line front end over the recording engine.
#include <CLI/CLI.hpp>
#include <clocale>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Cli.h"
#include "cli/Recording.h"
#include "cli/Reference.h"
#include "platform/VirtualDriveFaults.h"
#include "platform/VirtualProfiles.h"

namespace cli {

namespace {

constexpr const char* kProgram = "ombrel-cli";

std::map<std::string, CommandDefinition>& Definitions() {
  static std::map<std::string, CommandDefinition> definitions;
  return definitions;
}

// The help of --virtual-drive, with the profiles and options the virtual
// drive takes.
std::string VirtualDriveHelp() {
  std::string help = "add a virtual drive with this medium file; a new medium needs a profile:";
  for (const uint16_t profile : platform::VirtualProfiles()) {
    help += ' ';
    help += platform::ProfileName(profile);
  }
  help += "; options after it: a pace (4x)";
  for (const platform::VirtualDriveOptionHelp& option : platform::VirtualDriveOptionHelps()) {
    if (std::string_view(option.Form) == "Nx") continue;
    help += ", ";
    help += option.Form;
  }
  help += " (repeatable)";
  return help;
}

void DeclareGlobalOptions(CLI::App& app, GlobalOptions& options) {
  app.add_option("--virtual-drive", options.VirtualDrives, VirtualDriveHelp())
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
    App.set_version_flag("--version", std::string(kProgram) + " " + OMBREL_VERSION, "print the version");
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

namespace {

// The build's own requests, alone on the command line and left out of the
// usage: the manual page and the completion's data, made from the parser.
bool PrintReference(const CommandLine& line, int argc, const char* const* argv) {
  if (argc != 2) return false;
  const std::string_view request = argv[1];
  if (request == "--man-page") {
    std::fputs(ManPage(line.App).c_str(), stdout);
    return true;
  }
  if (request == "--completion-data") {
    std::fputs(CompletionData(line.App).c_str(), stdout);
    return true;
  }
  return false;
}

}  // namespace

int RunCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  if (PrintReference(line, argc, argv)) return kExitOk;
  try {
    line.App.parse(argc, argv);
  } catch (const CLI::CallForVersion& version) {
    std::printf("%s\n", version.what());
    return kExitOk;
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
  // From here on no moment of a command is deaf to Ctrl-C.
  cli::InstallAbortSignals();
  std::setlocale(LC_ALL, "");
  return cli::RunCommandLine(argc, argv);
}
