// ombrel: the desktop application. One instance per user; a second start
// ends at once without a window or a message.
//
//   ombrel [--virtual-drive FILE[:PROFILE]]...
#include <QApplication>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/AppInfo.h"
#include "app/Looks.h"
#include "app/Main.h"
#include "app/SingleInstance.h"

namespace {

constexpr const char* kUsage =
    "Usage: ombrel [--virtual-drive FILE[:PROFILE]]...\n"
    "Opens the Ombrel CD/DVD Burner window.\n"
    "  --virtual-drive FILE[:PROFILE]  also list a virtual drive whose medium is FILE\n"
    "                                  (profiles as in 'ombrel-cli --help')\n"
    "  --version                       print the version\n";

// 0 to go on, else the exit status (after printing what was asked for).
int ParseArguments(int argc, char** argv, app::TStartOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return -1;
    }
    if (arg == "--version") {
      std::printf("ombrel %s\n", app::kProgramVersion);
      return -1;
    }
    if (arg == "--virtual-drive" && i + 1 < argc) {
      options.VirtualDrives.emplace_back(argv[++i]);
    } else if (arg.rfind("--virtual-drive=", 0) == 0) {
      options.VirtualDrives.push_back(arg.substr(std::strlen("--virtual-drive=")));
    } else {
      std::fprintf(stderr, "ombrel: unknown argument '%s'\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("ombrel");
  QApplication::setApplicationVersion(app::kProgramVersion);
  QApplication::setDesktopFileName("ombrel");

  app::TStartOptions options;
  if (const int status = ParseArguments(argc, argv, options); status != 0) return status < 0 ? 0 : status;

  app::TSingleInstance instance;
  if (!instance.Acquire()) return 0;

  app::ApplyLook(app::TLook::Ombrel);
  app::TfrmMain frmMain(options);
  frmMain.show();
  return QApplication::exec();
}
