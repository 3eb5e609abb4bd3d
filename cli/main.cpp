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
#include "cli/Translate.h"
#include "platform/Heap.h"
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
  std::string help = _("add a virtual drive with this medium file; a new medium needs a profile:");
  for (const uint16_t profile : platform::VirtualProfiles()) {
    help += ' ';
    help += platform::ProfileName(profile);
  }
  help += _("; options after it: a pace (4x)");
  for (const platform::VirtualDriveOptionHelp& option : platform::VirtualDriveOptionHelps()) {
    if (std::string_view(option.Form) == "Nx") continue;
    help += ", ";
    help += option.Form;
  }
  help += _(" (repeatable)");
  return help;
}

void DeclareGlobalOptions(CLI::App& app, GlobalOptions& options) {
  app.add_option("--virtual-drive", options.VirtualDrives, VirtualDriveHelp())
      ->type_name("FILE[:PROFILE][:OPTION...]")
      ->allow_extra_args(false);
  app.add_option("--trace", options.TraceFile, _("write the drive command trace to FILE"))->type_name("FILE");
  app.add_flag_callback("--no-system-drives", [&options] { options.SystemDrives = false; },
                        _("use only the virtual drives, not the machine's"));
}

// The parser's own words in the usage; the commands inherit them.
void TranslateParserTexts(CLI::App& app) {
  app.option_defaults()->group(_("Options"));
  app.group(_("Subcommands"));
  app.set_help_flag("-h,--help", _("Print this help message and exit"));
  for (const char* label : {N_("Usage"), N_("OPTIONS"), N_("SUBCOMMAND"), N_("Positionals"), N_("REQUIRED")}) {
    app.get_formatter()->label(label, _(label));
  }
}

// The parser: the global options and one subcommand per registered
// command, with the run of each.
struct CommandLine {
  CLI::App App{_("Writes data discs and ISO image files."), kProgram};
  GlobalOptions Options;
  std::map<const CLI::App*, CommandRun> Runs;

  CommandLine() {
    TranslateParserTexts(App);
    App.set_version_flag("--version", std::string(kProgram) + " " + OMBREL_VERSION, _("print the version"));
    App.require_subcommand(1);
    App.fallthrough();  // global options may follow the command too
    DeclareGlobalOptions(App, Options);
    for (const auto& [name, definition] : Definitions()) {
      CLI::App* command = App.add_subcommand(name);
      command->get_help_ptr()->group(App.option_defaults()->get_group());  // made before the defaults reach it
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
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  std::fprintf(stderr, _("Try '%s --help'.\n"), help.c_str());
  return kExitUsage;
}

}  // namespace

int UsageError(const std::string& message) { return UsageErrorOf("", message); }

int Failure(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return kExitFailed;
}

namespace {

// CLI11's message for a missing argument ("PATH is required") in the
// user's language; its other messages are shown as they come.
std::string ParseErrorText(const CLI::ParseError& error) {
  const std::string_view text = error.what();
  constexpr std::string_view kRequired = " is required";
  if (dynamic_cast<const CLI::RequiredError*>(&error) && text.ends_with(kRequired)) {
    return Format(_("%s is required"), std::string(text.substr(0, text.size() - kRequired.size())).c_str());
  }
  return error.what();
}

// The build's own requests, alone on the command line and left out of the
// usage: the manual page and the completion's data, made from the parser.
bool PrintReference(const CommandLine& line, int argc, const char* const* argv) {
  if (!IsReferenceRequest(argc, argv)) return false;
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
    if (!chosen.empty()) return UsageErrorOf(chosen.front()->get_name(), ParseErrorText(error));
    if (argc <= 1) {
      std::fputs(line.App.help().c_str(), stderr);
      return kExitUsage;
    }
    const std::vector<std::string> rest = line.App.remaining();
    return UsageError(rest.empty() ? ParseErrorText(error) : Format(_("unknown command '%s'"), rest.front().c_str()));
  }
  const CLI::App* chosen = line.App.get_subcommands().front();
  return line.Runs.at(chosen)();
}

bool IsReferenceRequest(int argc, const char* const* argv) {
  return argc == 2 && (std::string_view(argv[1]) == "--man-page" || std::string_view(argv[1]) == "--completion-data");
}

}  // namespace cli

int main(int argc, char** argv) {
  platform::MapLargeBlocksApart();
  // From here on no moment of a command is deaf to Ctrl-C.
  cli::InstallAbortSignals();
  std::setlocale(LC_ALL, "");
  // The manual page and the completion are made from the English texts.
  if (!cli::IsReferenceRequest(argc, argv)) cli::SetUpTranslations();
  return cli::RunCommandLine(argc, argv);
}
