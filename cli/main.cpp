// ombrel-cli: the command-line front end over the recording engine.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "cli/Cli.h"

namespace cli {

const char* const kUsage =
    "Usage: ombrel-cli [--virtual-drive FILE[:PROFILE]]... [--trace FILE] COMMAND ...\n"
    "\n"
    "Commands:\n"
    "  drives                          list drives, then the image-file target\n"
    "  info     [-d N]                 medium and drive information\n"
    "  speeds   [-d N]                 write speeds the drive accepts for its medium\n"
    "  image    -o FILE [opts] PATH... save the compilation as an ISO image file\n"
    "  burn     [-d N] [opts] PATH...  write the compilation to the medium\n"
    "  burn-iso [-d N] FILE            write an existing image file\n"
    "  erase    [-d N] [--full]        erase a rewritable medium (quick by default)\n"
    "  eject | load [-d N]\n"
    "\n"
    "Options of image and burn:\n"
    "  -V LABEL            volume label (default \"My Volume\")\n"
    "  --no-joliet         no Joliet long names\n"
    "  --udf               add a UDF 1.50 bridge\n"
    "  --iso1999           add an ISO 9660:1999 descriptor\n"
    "  --boot FILE         make the disc bootable with this boot image\n"
    "  --dedupe            store identical files once\n"
    "  --cache-size MB     image cache size\n"
    "  --speed Nx|max      write speed\n"
    "  --test-write        simulate the recording\n"
    "  --finalize          close the disc after writing\n"
    "  --no-burnproof      no buffer-underrun protection\n"
    "  --eject             eject the medium afterwards\n"
    "  --rename-long-names shorten long names instead of leaving them out\n"
    "\n"
    "Virtual drive profiles: none cdrom cdr cdrw dvdrom dvd-r dvd-rw dvd-rw-seq dvd+r\n"
    "  dvd+rw dvd+r-dl dvd-ram bdrom bd-r bd-re\n";

namespace {

std::map<std::string, CommandFunction>& Commands() {
  static std::map<std::string, CommandFunction> commands;
  return commands;
}

}  // namespace

CommandRegistrar::CommandRegistrar(const char* name, CommandFunction function) {
  Commands()[name] = function;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "ombrel-cli: %s\nTry 'ombrel-cli --help'.\n", message.c_str());
  return kExitUsage;
}

int Failure(const std::string& message) {
  std::fprintf(stderr, "ombrel-cli: %s\n", message.c_str());
  return kExitFailed;
}

}  // namespace cli

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  cli::GlobalOptions options;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(cli::kUsage, stdout);
      return cli::kExitOk;
    }
    if (arg == "--virtual-drive" || arg == "--trace") {
      if (i + 1 >= argc) return cli::UsageError(arg + " needs a value");
      (arg == "--trace" ? options.TraceFile : options.VirtualDrives.emplace_back()) = argv[++i];
      continue;
    }
    if (arg.rfind("--virtual-drive=", 0) == 0) {
      options.VirtualDrives.push_back(arg.substr(16));
      continue;
    }
    if (arg.rfind("--trace=", 0) == 0) {
      options.TraceFile = arg.substr(8);
      continue;
    }
    break;
  }
  if (i >= argc) {
    std::fputs(cli::kUsage, stdout);
    return cli::kExitOk;
  }
  const std::string command = argv[i];
  const auto found = cli::Commands().find(command);
  if (found == cli::Commands().end()) return cli::UsageError("unknown command '" + command + "'");
  return found->second(options, std::vector<std::string>(argv + i + 1, argv + argc));
}
