/*
 * Renders the parser's declarations into two texts: a roff manual page and a block of bash
 * assignments. ManPage and CompletionData each walk the app's own options first and then its
 * subcommands, appending to one growing string, so the order of the appends is the order of the
 * output. Both take names and value forms from the same helpers, which keeps page and completion
 * in step. Text from declarations is escaped on its way into the page, while the prose constants
 * already hold roff and go in as they are. No state is kept between calls.
 */
#include "cli/Reference.h"

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Cli.h"
#include "platform/VirtualDriveFaults.h"
#include "platform/VirtualProfiles.h"

namespace cli {

namespace {

// ---- roff ----------------------------------------------------------------

// Text as roff shows it: backslashes escaped, and a line that begins with a
// dot or an apostrophe kept from being read as a request.
std::string Roff(std::string_view text) {
  std::string out;
  // True at the start because the text may open a line of the page. Where a caller appends it
  // after other words the extra \& does no harm, as it prints nothing: ".state" becomes "\&.state"
  // and still reads ".state".
  bool lineStart = true;
  for (const char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

// A command-line word (option, command, example): hyphens are minus signs,
// so that the page can be searched and copied from.
std::string RoffWord(std::string_view word) {
  std::string out;
  // Roff has to run first. The backslash put before a hyphen here would otherwise be escaped
  // itself and show on the page. "--no-joliet" comes out as "\-\-no\-joliet".
  for (const char c : Roff(word)) {
    if (c == '-') out += '\\';
    out += c;
  }
  return out;
}

// Help texts are wrapped for the terminal; the page fills its own lines.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

// A help text as a sentence of the page: a capital first, a full stop last.
std::string Sentence(const std::string& help) {
  std::string text = OneLine(help);
  // Keeps text[0] and back() below from being used on an empty string; an option without a help
  // text adds no stray full stop.
  if (text.empty()) return text;
  // toupper is undefined for negative values, which a plain char holding a non-ASCII byte can be,
  // hence the cast to unsigned char.
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (text.back() != '.') text += '.';
  return text;
}

// A footer's lines wrap its paragraphs for the terminal: a line that ends a
// sentence ends a paragraph.
std::vector<std::string> Paragraphs(const std::string& footer) {
  // Starts with one empty paragraph so that back() is valid from the first character on.
  // "One\ntwo.\nThree." gives "One two." and "Three.": the first newline follows no full stop and
  // becomes a space.
  std::vector<std::string> paragraphs(1);
  for (const char c : footer) {
    if (c != '\n') {
      paragraphs.back() += c;
    } else if (!paragraphs.back().empty() && paragraphs.back().back() == '.') {
      paragraphs.emplace_back();
    } else {
      paragraphs.back() += ' ';
    }
  }
  // A footer that ends in a full stop and a newline has just opened a paragraph that got no text,
  // and an empty footer leaves the initial one. Dropping it spares the page a .PP with nothing
  // under it.
  if (paragraphs.back().empty()) paragraphs.pop_back();
  return paragraphs;
}

// ---- what the parser declares ----------------------------------------------

bool IsFlag(const CLI::Option& option) { return option.get_expected_max() == 0; }

// Looks at how many items the option may collect over the whole command line; the synopsis then
// puts "..." after the name.
bool TakesMany(const CLI::Option& option) { return option.get_items_expected_max() > 1; }

// An option with a short or long name counts as named even if it can also be given by position.
// Positionals uses the exact opposite test, so an option lands in one of the two lists and is not
// described twice.
std::vector<const CLI::Option*> NamedOptions(const CLI::App& app) {
  return app.get_options([](const CLI::Option* o) { return o->nonpositional(); });
}

std::vector<const CLI::Option*> Positionals(const CLI::App& app) {
  return app.get_options([](const CLI::Option* o) { return !o->nonpositional(); });
}

// The filter matters although it accepts everything: without an argument, get_subcommands returns
// the subcommands met while parsing, not the declared ones.
std::vector<const CLI::App*> Commands(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App*) { return true; });
}

// The option's value form without what its checks append ("MB:INT in [...]").
std::string ValueForm(const CLI::Option& option) {
  const std::string form = option.get_type_name();
  if (form.rfind("FILE[", 0) == 0) return form;  // the virtual drive's form holds colons of its own
  // Without a colon find gives npos and substr keeps the whole form, so "N|PATH" passes unchanged
  // while "MB:INT in [...]" is cut to "MB". ValueKind compares against these shortened forms.
  return form.substr(0, form.find(':'));
}

// Short names come before long ones, without regard to the order of declaration; the page and the
// completion both list them this way.
std::vector<std::string> OptionNames(const CLI::Option& option) {
  std::vector<std::string> names;
  for (const std::string& s : option.get_snames()) names.push_back("-" + s);
  for (const std::string& l : option.get_lnames()) names.push_back("--" + l);
  return names;
}

// The separator goes in once something has been written, so an empty list gives an empty string
// and a single word stands alone.
std::string Join(const std::vector<std::string>& words, std::string_view separator) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += separator;
    out += w;
  }
  return out;
}

// ---- the manual page --------------------------------------------------------

void AppendOption(std::string& page, const CLI::Option& option) {
  std::vector<std::string> names;
  for (const std::string& name : OptionNames(option)) names.push_back("\\fB" + RoffWord(name) + "\\fR");
  // .TP takes the next input line as the tag and what follows as the indented body. All the names
  // and the value form therefore share one line, and the newline comes only before the
  // description.
  page += ".TP\n" + Join(names, ", ");
  if (!IsFlag(option)) page += " \\fI" + Roff(ValueForm(option)) + "\\fR";
  page += "\n" + Roff(Sentence(option.get_description()));
  // Sentence has closed the description with a full stop, so this reads as a sentence of its own,
  // such as "Default: max.". An option without a recorded default gets none.
  if (!option.get_default_str().empty()) page += " Default: " + Roff(option.get_default_str()) + ".";
  if (option.get_required()) page += " Required.";
  page += "\n";
}

std::string CommandSynopsis(const CLI::App& command) {
  std::string line = "\\fBombrel\\-cli " + RoffWord(command.get_name()) + "\\fR";
  if (!NamedOptions(command).empty()) line += " [\\fIOPTIONS\\fR]";
  for (const CLI::Option* positional : Positionals(command)) {
    // get_name(true) asks for the positional name, the one the user sees in place of the argument.
    line += " \\fI" + Roff(positional->get_name(true)) + "\\fR";
    if (TakesMany(*positional)) line += "...";
  }
  return line;
}

void AppendCommand(std::string& page, const CLI::App& command) {
  page += ".SS " + RoffWord(command.get_name()) + "\n";
  page += CommandSynopsis(command) + "\n.PP\n";
  page += Roff(Sentence(command.get_description())) + "\n";
  for (const CLI::Option* positional : Positionals(command)) {
    page += ".TP\n\\fI" + Roff(positional->get_name(true)) + "\\fR\n" + Roff(Sentence(positional->get_description())) +
            "\n";
  }
  for (const CLI::Option* option : NamedOptions(command)) {
    // The help option is told apart by its address, not its name. It would repeat under every
    // command, and the page's synopsis already shows COMMAND --help.
    if (option == command.get_help_ptr()) continue;
    AppendOption(page, *option);
  }
  for (const std::string& paragraph : Paragraphs(command.get_footer())) page += ".PP\n" + Roff(paragraph) + "\n";
}

std::string ProfileList() {
  std::vector<std::string> names;
  // The names are parted by spaces both on the page and in the completion's list, so a profile
  // name must not contain one.
  for (const uint16_t profile : platform::VirtualProfiles()) names.emplace_back(platform::ProfileName(profile));
  return Join(names, " ");
}

void AppendVirtualDrive(std::string& page) {
  page +=
      ".SH VIRTUAL DRIVE\n"
      "Without a recorder at hand, \\fB\\-\\-virtual\\-drive\\fR \\fIFILE\\fR[:\\fIPROFILE\\fR][:\\fIOPTION\\fR...] "
      "adds an MMC recorder emulated in the process. "
      "\\fIFILE\\fR holds the sectors of the disc (LBA \\(mu 2048 bytes), so that readers such as "
      "\\fBxorriso \\-indev\\fR \\fIFILE\\fR or \\fBisoinfo \\-i\\fR \\fIFILE\\fR read it as a disc image; "
      "\\fIFILE\\fR.state beside it keeps the profile, the format state, the sessions and the tracks, so that a "
      "medium stays what it was between runs. "
      "A new medium file needs a profile; an existing one keeps its own. "
      "The drive answers as a real drive does, with the sense codes a real drive gives, and is named by "
      "\\fB\\-d\\fR with its number or its medium file.\n"
      ".PP\nProfiles:\n.RS\n" +
      RoffWord(ProfileList()) +
      "\n.RE\n"
      ".PP\n"
      "Options after the profile, separated by colons or commas (a drive's faults meet the recording: "
      "busy, not-ready, reset, sync-error and close-error take effect from the first WRITE on):\n";
  // VirtualDriveOptionWords reads the same table, so an option added there reaches the page and
  // the completion together.
  for (const platform::VirtualDriveOptionHelp& help : platform::VirtualDriveOptionHelps()) {
    page += ".TP\n\\fB" + RoffWord(help.Form) + "\\fR\n" + Roff(Sentence(help.Effect)) + "\n";
  }
}

// Prose of the page that no declaration holds.
constexpr const char* kDescription =
    ".SH DESCRIPTION\n"
    "\\fBombrel\\-cli\\fR builds ISO 9660 images, with Joliet long names, Rock Ridge (exact Linux names, "
    "permissions and times), an optional UDF 1.50 bridge and optional El Torito boot, and writes them to CD, "
    "DVD and BD recorders over SCSI MMC or into image files. "
    "The desktop application \\fBombrel\\fR(1) does the same with the same rules.\n"
    ".PP\n"
    "Nothing is left out silently: \\fBimage\\fR, \\fBburn\\fR and \\fBcheck\\fR first check every folder and "
    "file given against what the image can hold and name each entry that cannot be taken whole. "
    "A burn onto a medium that already holds data keeps the files of the last session visible in the new volume "
    "unless \\fB\\-\\-no\\-import\\fR is given. "
    "While a disc is written or erased the machine's sleep is held off through logind. "
    "Ctrl-C aborts a recording; what the medium held before stays readable. "
    "A progress line is shown on standard error when it is a terminal.\n";

void AppendExitStatus(std::string& page) {
  // The numbers come from the constants, so only the wording beside them needs care when an exit
  // status changes its meaning.
  page += ".SH EXIT STATUS\n.TP\n" + std::to_string(kExitOk) +
          "\nThe command succeeded; for \\fBcheck\\fR: nothing will be cut, renamed or left out.\n.TP\n" +
          std::to_string(kExitFailed) +
          "\nThe operation failed (the drive's or the engine's reason is on standard error), a \\fB\\-\\-verify\\fR "
          "found a difference, or \\fBcheck\\fR found something that would be lost.\n.TP\n" +
          std::to_string(kExitUsage) + "\nThe command line is wrong.\n";
}

// Written as finished roff: passing it through Roff would turn each font escape into visible text.
// New text here must escape its own backslashes and any leading dots.
constexpr const char* kEnvironment =
    ".SH ENVIRONMENT\n"
    ".TP\n\\fBOMBREL_VIRTUAL_PACE\\fR\n"
    "A pace (such as 4x) for every virtual drive; a pace given with the drive wins.\n"
    ".TP\n\\fBOMBREL_VIRTUAL_FAULTS\\fR\n"
    "Options of the virtual drive, comma-separated (such as busy=5,write-error=1000), for every virtual drive; "
    "options given with the drive win.\n"
    ".TP\n\\fBOMBREL_READY_POLL_MS\\fR\n"
    "How often, in milliseconds, a drive busy with a format, blank or close is asked again (default: every 5 "
    "seconds; given up after 3 hours).\n"
    ".TP\n\\fBSOURCE_DATE_EPOCH\\fR\n"
    "When set, the times the image records of itself are this time, so that the same input gives the same image "
    "bytes.\n";

// .nf and .fi turn line filling off and on again around the commands, which keeps each on its own
// line. Their hyphens are written \- so that they can be copied into a shell.
constexpr const char* kExamples =
    ".SH EXAMPLES\n"
    "List the drives, then burn two folders to the first one and read them back:\n"
    ".PP\n.nf\n.RS\n"
    "ombrel\\-cli drives\n"
    "ombrel\\-cli burn \\-\\-verify \\-V Photos ~/Photos ~/Documents\n"
    ".RE\n.fi\n"
    ".PP\n"
    "Tell what each reader will see of a folder before a write-once disc is spent:\n"
    ".PP\n.nf\n.RS\n"
    "ombrel\\-cli check ~/Photos\n"
    ".RE\n.fi\n"
    ".PP\n"
    "Save an image file, then write it to the recorder /dev/sr1 at 8x:\n"
    ".PP\n.nf\n.RS\n"
    "ombrel\\-cli image \\-o backup.iso \\-\\-udf ~/Projects\n"
    "ombrel\\-cli burn\\-iso \\-d /dev/sr1 \\-\\-speed 8x backup.iso\n"
    ".RE\n.fi\n"
    ".PP\n"
    "Rehearse on a virtual DVD+RW written at a real 4x with a medium error at sector 5000, then look at it:\n"
    ".PP\n.nf\n.RS\n"
    "ombrel\\-cli \\-\\-virtual\\-drive /tmp/plus.img:dvd+rw:4x:write\\-error=5000 burn ~/Photos\n"
    "ombrel\\-cli \\-\\-virtual\\-drive /tmp/plus.img info\n"
    "xorriso \\-indev /tmp/plus.img \\-ls /\n"
    ".RE\n.fi\n"
    ".PP\n"
    "Erase a CD-RW fully:\n"
    ".PP\n.nf\n.RS\n"
    "ombrel\\-cli erase \\-\\-full\n"
    ".RE\n.fi\n";

constexpr const char* kSeeAlso =
    ".SH SEE ALSO\n"
    "\\fBombrel\\fR(1), \\fBxorriso\\fR(1), \\fBisoinfo\\fR(1), \\fBudfinfo\\fR(1)\n";

// ---- the completion's data ---------------------------------------------------

// What a value of the option is, for the completion to offer.
std::string ValueKind(const CLI::Option& option) {
  // The match is on the exact form given in the declaration. Any other form, such as "MB", falls
  // through to "word", so rewording a form there changes what the completion offers.
  const std::string form = ValueForm(option);
  if (form == "FILE") return "file";
  if (form.rfind("FILE[", 0) == 0) return "virtual-drive";
  if (form == "N|PATH") return "drive";
  if (form == "Nx|max") return "speed";
  return "word";
}

// Single quotes stop bash from expanding anything inside, but a word holding an apostrophe would
// end them early. An empty list gives '', a valid empty value.
std::string BashWords(const std::vector<std::string>& words) { return "'" + Join(words, " ") + "'"; }

// The forms a word of the virtual drive's options starts with:
// "busy=N" → "busy=", "sync-error[=N]" → "sync-error" and "sync-error=";
// the pace (Nx) has no word to offer.
std::vector<std::string> VirtualDriveOptionWords() {
  std::vector<std::string> words;
  for (const platform::VirtualDriveOptionHelp& help : platform::VirtualDriveOptionHelps()) {
    const std::string_view form = help.Form;
    if (form == "Nx") continue;
    // Tested before the plain '=' because "sync-error[=N]" contains that too and would otherwise
    // yield "sync-error[=".
    if (const size_t bracket = form.find("[="); bracket != std::string_view::npos) {
      words.emplace_back(form.substr(0, bracket));
      words.emplace_back(std::string(form.substr(0, bracket)) + "=");
    } else if (const size_t equals = form.find('='); equals != std::string_view::npos) {
      // The equals sign is kept: in "busy=N" it stands at index 4, so the first five characters,
      // "busy=", are taken.
      words.emplace_back(form.substr(0, equals + 1));
    } else {
      words.emplace_back(form);
    }
  }
  return words;
}

// Writes the option list into data at once but only collects the value kinds, because the two bash
// arrays are written one after the other and cannot be interleaved.
void AppendOptionsOf(std::string& data, const std::string& key, const CLI::App& app,
                     std::vector<std::string>& valueKinds) {
  std::vector<std::string> names;
  for (const CLI::Option* option : NamedOptions(app)) {
    for (const std::string& name : OptionNames(*option)) {
      names.push_back(name);
      // Each spelling gets its own entry, so the completion can look up whichever one was typed.
      // For key "burn", "--speed" with the form Nx|max gives ["burn --speed"]=speed; the quotes
      // hold the key together across its space.
      if (!IsFlag(*option)) valueKinds.push_back("[\"" + key + " " + name + "\"]=" + ValueKind(*option));
    }
  }
  data += "  [" + key + "]=" + BashWords(names) + "\n";
}

}  // namespace

std::string ManPage(const CLI::App& app) {
  std::string page = ".\\\" Made by ombrel-cli --man-page from the parser's declarations.\n";
  // The date and version macros must be string literals, as they are joined to their neighbours at
  // compile time.
  page += ".TH OMBREL\\-CLI 1 \"" OMBREL_RELEASE_DATE "\" \"Ombrel " OMBREL_VERSION "\" \"User Commands\"\n";
  page += ".SH NAME\nombrel\\-cli \\- write data discs and ISO image files\n";
  page += ".SH SYNOPSIS\n\\fBombrel\\-cli\\fR [\\fIGLOBAL OPTIONS\\fR] \\fICOMMAND\\fR [\\fIOPTIONS\\fR] [\\fIARGUMENTS\\fR]\n";
  page += ".br\n\\fBombrel\\-cli\\fR \\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR\n";
  page += ".br\n\\fBombrel\\-cli\\fR \\fICOMMAND\\fR \\fB\\-\\-help\\fR\n";
  page += kDescription;
  page += ".SH GLOBAL OPTIONS\nThey may stand before or after the command.\n";
  for (const CLI::Option* option : NamedOptions(app)) AppendOption(page, *option);
  page += ".SH COMMANDS\n";
  for (const CLI::App* command : Commands(app)) AppendCommand(page, *command);
  AppendVirtualDrive(page);
  AppendExitStatus(page);
  page += kEnvironment;
  page += kExamples;
  page += kSeeAlso;
  return page;
}

std::string CompletionData(const CLI::App& app) {
  std::string data = "# Made by ombrel-cli --completion-data from the parser's declarations.\n";
  std::vector<std::string> commands;
  for (const CLI::App* command : Commands(app)) commands.push_back(command->get_name());
  data += "_ombrel_cli_commands=" + BashWords(commands) + "\n";

  // Options by command ("_" holds the global ones) and the kind of value
  // each option that takes one expects, keyed "COMMAND OPTION".
  std::vector<std::string> valueKinds;
  // -A makes the array associative, and -g keeps it global even when the assignments are sourced
  // from inside a function.
  data += "declare -gA _ombrel_cli_options=(\n";
  AppendOptionsOf(data, "_", app, valueKinds);
  for (const CLI::App* command : Commands(app)) AppendOptionsOf(data, command->get_name(), *command, valueKinds);
  data += ")\ndeclare -gA _ombrel_cli_value_kinds=(\n";
  // Has to come after all the AppendOptionsOf calls, which fill valueKinds while the options array
  // is written.
  for (const std::string& entry : valueKinds) data += "  " + entry + "\n";
  data += ")\n";

  std::vector<std::string> takeFiles;
  for (const CLI::App* command : Commands(app)) {
    // Any positional argument counts here, whatever its value form.
    if (!Positionals(*command).empty()) takeFiles.push_back(command->get_name());
  }
  data += "_ombrel_cli_commands_with_files=" + BashWords(takeFiles) + "\n";
  // ProfileList is already one space-separated string, so it goes in as a single word and Join
  // adds nothing.
  data += "_ombrel_cli_profiles=" + BashWords({ProfileList()}) + "\n";
  data += "_ombrel_cli_virtual_options=" + BashWords(VirtualDriveOptionWords()) + "\n";
  return data;
}

}  // namespace cli
