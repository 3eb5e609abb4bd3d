// ombrel-cli in the user's language: German where the catalogue has it
// (errors, usage, the end report of a burn to a virtual drive), English
// where it must stay so (the manual page, the info report scripts read).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording/recording_support.h"

namespace recording_test {
namespace {

using testing_support::RunTool;
using testing_support::ShellQuote;
using testing_support::TempDir;

// C.UTF-8 is there on every Debian 12 without generated locales, and
// LANGUAGE picks the catalogue (glibc ignores LANGUAGE only in the "C" locale).
constexpr const char* kGerman = "LANGUAGE=de LC_ALL=C.UTF-8";
// LANGUAGE is assigned here rather than left out, so a value in the tester's own environment
// cannot pick a catalogue for the English runs.
constexpr const char* kEnglish = "LANGUAGE= LC_ALL=C.UTF-8";

// Builds a single shell line. The language goes in front unquoted because the shell must read it
// as variable assignments for this one command; the tool's path and each argument are quoted, so
// names with spaces stay whole.
ToolResult CliIn(const char* language, const std::vector<std::string>& args) {
  std::string line = language;
  line += " OMBREL_READY_POLL_MS=5 ";
  line += ShellQuote(OMBREL_CLI_PATH);
  line += " --no-system-drives";
  for (const std::string& arg : args) {
    line += ' ';
    line += ShellQuote(arg);
  }
  return RunTool(line);
}

// One row is run in both languages. Status must be the same in both, and German and English are
// fragments that must occur somewhere in the output, not the whole of it.
struct LanguageCase {
  const char* Name;
  std::vector<std::string> Args;  // "MEDIUM" and "TREE" are replaced
  int Status;
  const char* German;
  const char* English;
};

TEST(CliLanguage, CommandsSpeakGermanWithTheGermanCatalogueAndEnglishWithout) {
  TempDir tmp;
  const std::string tree = MakeTree(tmp, "tree", 1);
  const std::vector<LanguageCase> cases = {
      {"missing PATH", {"burn"}, 2,
       "ombrel-cli: PATH ist erforderlich\n„ombrel-cli burn --help“ liefert weitere Informationen.\n",
       "ombrel-cli: PATH is required\nTry 'ombrel-cli burn --help'.\n"},
      {"unknown command", {"brennen"}, 2, "unbekannter Befehl „brennen“", "unknown command 'brennen'"},
      {"bad speed", {"--virtual-drive", "MEDIUM:cdr", "burn", "--speed", "3", "TREE"}, 2,
       "--speed nimmt Nx (z. B. 8x) oder max, nicht „3“", "--speed takes Nx (e.g. 8x) or max, not '3'"},
      {"no drive", {"info"}, 1, "kein Laufwerk gefunden (siehe „ombrel-cli drives“)",
       "no drive found (see 'ombrel-cli drives')"},
      {"usage", {"--help"}, 0, "Aufruf: ombrel-cli [OPTIONEN] BEFEHL\n\nOptionen:\n  -h,--help",
       "Usage: ombrel-cli [OPTIONS] SUBCOMMAND\n\nOptions:\n  -h,--help"},
      {"command usage", {"read", "--help"}, 0, "\nOptionen:\n  -h,--help                   diese Hilfe anzeigen",
       "\nOptions:\n  -h,--help                   Print this help message"},
      {"test write", {"--virtual-drive", "MEDIUM:cdr", "burn", "--test-write", "TREE"}, 0,
       "geschrieben (Schreibsimulation: das Medium ist unverändert)\n",
       "written (test write: the medium is unchanged)\n"},
      {"burn", {"--virtual-drive", "MEDIUM:cdr", "burn", "TREE"}, 0, "Brennen abgeschlossen: ", "Recording finished: "},
  };
  for (const LanguageCase& c : cases) {
    for (const bool german : {true, false}) {
      std::vector<std::string> args = c.Args;
      for (std::string& arg : args) {
        // Case and language together name the medium, for example "burn-de.img" and "burn-en.img".
        // With a shared file the English run would meet a disc the German run had already written.
        std::string medium = c.Name;
        medium += german ? "-de.img" : "-en.img";
        // Only the first six characters are replaced, so the profile stays: "MEDIUM:cdr" becomes
        // the path of "burn-de.img" followed by ":cdr".
        if (arg.starts_with("MEDIUM")) arg.replace(0, 6, tmp / medium);
        if (arg == "TREE") arg = tree;
      }
      const ToolResult run = CliIn(german ? kGerman : kEnglish, args);
      EXPECT_EQ(run.Status, c.Status) << c.Name << (german ? " (de): " : " (en): ") << run.Output;
      EXPECT_NE(run.Output.find(german ? c.German : c.English), std::string::npos)
          << c.Name << (german ? " (de): " : " (en): ") << run.Output;
    }
  }
}

TEST(CliLanguage, ManualPageAndInfoReportStayEnglish) {
  // The leading space separates the command from the variable assignments put in front of it
  // below.
  const std::string manPage = std::string(" ").append(ShellQuote(OMBREL_CLI_PATH)).append(" --man-page");
  const ToolResult english = RunTool(kEnglish + manPage);
  const ToolResult german = RunTool(kGerman + manPage);
  ASSERT_EQ(german.Status, 0);
  // Equality alone would also hold if both pages were translated or empty; the English sentence
  // looked for next rules that out.
  EXPECT_EQ(german.Output, english.Output);
  EXPECT_NE(german.Output.find("Write the drive command trace to FILE."), std::string::npos);

  TempDir tmp;
  const ToolResult info = CliIn(kGerman, {"--virtual-drive", tmp / "blank.img:dvd+r", "info"});
  ASSERT_EQ(info.Status, 0) << info.Output;
  // The leading newline makes the label count only at the start of a line.
  EXPECT_NE(info.Output.find("\nFree size: "), std::string::npos) << info.Output;
}

}  // namespace
}  // namespace recording_test
