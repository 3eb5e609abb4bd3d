// ombrel: the desktop application. One instance per user; a second start
// brings the running window to the front, handing it the image file it was
// given, and ends.
//
//   ombrel [--virtual-drive FILE[:PROFILE]]... [IMAGE.iso]
#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/AppInfo.h"
#include "app/ColourSchemePortal.h"
#include "app/ComboBoxAccessible.h"
#include "app/Looks.h"
#include "app/Main.h"
#include "app/SingleInstance.h"
#include "app/Translations.h"
#include "platform/Heap.h"

namespace {

constexpr const char* kUsage =
    "Usage: ombrel [--virtual-drive FILE[:PROFILE]]... [IMAGE.iso]\n"
    "Opens the Ombrel CD/DVD Burner window, with IMAGE.iso ready for Burn ISO when given\n"
    "(handed to the window already open when the program runs).\n"
    "  --virtual-drive FILE[:PROFILE]  also list a virtual drive whose medium is FILE\n"
    "                                  (profiles as in 'ombrel-cli --help')\n"
    "  --version                       print the version\n";

// --help and --version are answered before Qt starts, so that they need no
// display. True when one was.
bool PrintedHelpOrVersion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return true;
    }
    if (arg == "--version") {
      std::printf("ombrel %s\n", app::kReleaseVersion);
      return true;
    }
  }
  return false;
}

// 0 to go on, else the exit status (after printing the usage).
int ParseArguments(int argc, char** argv, app::TStartOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--virtual-drive" && i + 1 < argc) {
      options.VirtualDrives.emplace_back(argv[++i]);
    } else if (arg.rfind("--virtual-drive=", 0) == 0) {
      options.VirtualDrives.push_back(arg.substr(std::strlen("--virtual-drive=")));
    } else if (!arg.empty() && arg[0] != '-' && options.IsoImage.empty()) {
      options.IsoImage = QFile::encodeName(QFileInfo(QFile::decodeName(arg.c_str())).absoluteFilePath()).toStdString();
    } else {
      std::fprintf(stderr, "ombrel: unknown argument '%s'\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::MapLargeBlocksApart();
  if (PrintedHelpOrVersion(argc, argv)) return 0;
  QApplication application(argc, argv);
  QApplication::setApplicationName("ombrel");
  QApplication::setApplicationVersion(app::kProgramVersion);
  QApplication::setDesktopFileName("ombrel");
  app::InstallTranslations();
  app::InstallComboBoxAccessibility();

  app::TStartOptions options;
  if (const int status = ParseArguments(argc, argv, options); status != 0) return status;

  app::TSingleInstance instance;
  if (!instance.Acquire()) {
    // The window already open comes to the front, with the image if one was given.
    if (instance.HandOver(QFile::decodeName(options.IsoImage.c_str()))) return 0;
    if (options.IsoImage.empty()) return 0;
    std::fprintf(stderr, "ombrel: already running, but the window did not take '%s'\n", options.IsoImage.c_str());
    return 1;
  }
  if (!instance.Listen()) std::fputs("ombrel: files opened while it runs cannot be handed to this window\n", stderr);

  app::ApplyLook(app::TLook::Ombrel);
  // The desktop's dark or light preference, followed while the window is open.
  app::TColourSchemePortal colourScheme;
  QObject::connect(&colourScheme, &app::TColourSchemePortal::schemeChanged, &app::ApplyColourScheme);
  colourScheme.Start();
  app::TfrmMain frmMain(options);
  QObject::connect(&instance, &app::TSingleInstance::fileHandedOver, &frmMain, &app::TfrmMain::PreselectIsoImage);
  QObject::connect(&instance, &app::TSingleInstance::raiseRequested, &frmMain, &app::TfrmMain::BringToFront);
  frmMain.show();
  return QApplication::exec();
}
