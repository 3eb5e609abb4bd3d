// The manual page and the shell completion of ombrel-cli, made from the
// parser's own declarations: the commands, their options with their forms
// and help texts, and the virtual drive's profiles and options. The build
// asks the program for them (ombrel-cli --man-page, --completion-data), so
// they list exactly what the parser takes. Only the sections no declaration
// holds (exit status, environment, examples) are prose written here.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace cli {

// The page ombrel-cli(1) in roff (man(7) macros).
std::string ManPage(const CLI::App& app);

// Bash assignments the completion script (ombrel-cli.bash.in) is built
// around: the commands, each command's options, what each option's value is
// (a file, a drive, a virtual drive, a speed) and the virtual drive's
// profiles and options.
std::string CompletionData(const CLI::App& app);

}  // namespace cli
