// ombrel-cli info: what the media information window shows for the
// selected drive: the medium, its size and free space, the speeds, the
// state boxes and the drive's read/write capabilities, and the boot entries
// of a bootable disc.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/Drives.h"
#include "cli/Translate.h"
#include "workflow/MediaText.h"
#include "engine/krvDeviceTypes.h"

namespace cli {
namespace {

using namespace engine;

struct GridRow {
  const char* Caption;
  int Read;
  int Write;  // 0: the row has no write box
};

// The grid of the window, top to bottom.
constexpr GridRow kGrid[] = {
    {"CDR ", DC_READ_CDR, DC_WRITE_CDR},
    {"CDRW", DC_READ_CDRW, DC_WRITE_CDRW},
    {"DVD RAM", DC_READ_DVDRAM, DC_WRITE_DVDRAM},
    {"DVDR", DC_READ_DVDR, DC_WRITE_DVDR},
    {"DVDRW", DC_READ_DVDRW, DC_WRITE_DVDRW},
    {"DVD+R", DC_READ_DVDPLUSR, DC_WRITE_DVDPLUSR},
    {"DVD+R DL", DC_READ_DVDPLUSRDL, DC_WRITE_DVDPLUSRDL},
    {"DVD+ RW", DC_READ_DVDPLUSRW, DC_WRITE_DVDPLUSRW},
    {"HD DVD ROM", DC_READ_HDDVDROM, 0},
    {"HD DVD R", DC_READ_HDDVDR, DC_WRITE_HDDVDR},
    {"HD DVD RAM", DC_READ_HDDVDRAM, DC_WRITE_HDDVDRAM},
    {"BD ROM", DC_READ_BDROM, 0},
    {"BDR", DC_READ_BDR, DC_WRITE_BDR},
    {"BDRE", DC_READ_BDRE, DC_WRITE_BDRE},
};

// The order in which the window asks for the capabilities.
constexpr int kCapabilityOrder[] = {41, 42, 1, 2, 3, 4, 5, 6, 8, 7, 9, 10, 11, 12, 13, 14,
                                    21, 22, 23, 24, 25, 26, 28, 27, 29, 30, 31, 32};

struct MediaInformation {
  bool Ready = false, Erasable = false, Writable = false;
  uint8_t MediaType = 0;
  int32_t TotalBlocks = 0;
  uint32_t FreeBlocks = 0;
  int32_t MaxWriteSpeed = 0, ReadSpeed = 0, WriteSpeed = 0, DeviceMaxReadSpeed = 0, DeviceMaxWriteSpeed = 0;
  bool Capability[64] = {};
};

// Asks the engine in the order the window fills itself.
MediaInformation Gather(TKorvendPro& kvnd) {
  MediaInformation m;
  m.Ready = kvnd.TestUnitReady();
  m.MediaType = kvnd.GetMediaType();
  m.Erasable = kvnd.IsErasable();
  m.Writable = kvnd.IsWritable();
  m.TotalBlocks = kvnd.GetTotalBlocks();
  m.FreeBlocks = kvnd.GetFreeBlocks();
  m.MaxWriteSpeed = kvnd.GetMaxWriteSpeed();
  m.ReadSpeed = kvnd.GetReadSpeed();
  m.WriteSpeed = kvnd.GetWriteSpeed();
  m.DeviceMaxReadSpeed = kvnd.GetDeviceMaxReadSpeed();
  m.DeviceMaxWriteSpeed = kvnd.GetDeviceMaxWriteSpeed();
  for (int number : kCapabilityOrder) m.Capability[number] = kvnd.DeviceCapability(number) != 0;
  return m;
}

const char* Box(bool checked) { return checked ? "[x]" : "[ ]"; }

void Print(const MediaInformation& m) {
  std::printf("Disc in drive: %s\n", workflow::MediaDisplayName(m.MediaType).c_str());
  // The total is a signed count in the engine's interface; a negative one is none.
  std::printf("Total Size: %s\n", workflow::FormatBlocksAsMegabytes(m.TotalBlocks > 0 ? uint64_t(m.TotalBlocks) : 0).c_str());
  std::printf("Free size: %s\n", workflow::FormatBlocksAsMegabytes(m.FreeBlocks).c_str());
  std::printf("Max write speed: %s\n", workflow::FormatSpeed(m.MaxWriteSpeed).c_str());
  std::printf("Read speed: %s\n", workflow::FormatSpeed(m.ReadSpeed).c_str());
  std::printf("Write speed: %s\n", workflow::FormatSpeed(m.WriteSpeed).c_str());
  std::printf("Device Max Read Speed: %s\n", workflow::FormatSpeed(m.DeviceMaxReadSpeed).c_str());
  std::printf("Device Max Write Speed: %s\n", workflow::FormatSpeed(m.DeviceMaxWriteSpeed).c_str());
  std::printf("%s Device is ready and media is present\n", Box(m.Ready));
  std::printf("%s DISC Erasable\n", Box(m.Erasable));
  std::printf("%s DISC Writable\n", Box(m.Writable));
  std::printf("%s Test Write\n", Box(m.Capability[DC_TEST_WRITE]));
  std::printf("%s UNDERRUN PROTECTION\n", Box(m.Capability[DC_UNDERRUNPROTECTION]));
  std::printf("\n%-12s%-6s%s\n", "", "Read", "Write");
  for (const GridRow& row : kGrid) {
    std::printf("%-12s%s", row.Caption, Box(m.Capability[row.Read]));
    if (row.Write) std::printf("   %s", Box(m.Capability[row.Write]));
    std::printf("\n");
  }
}

// The boot entries of the volume recorded last, when it has a catalog.
void PrintBootEntries(TKorvendPro& kvnd) {
  if (!kvnd.ImportSession()) return;
  const TImportOutcome& imported = kvnd.GetImportOutcome();
  if (!imported.Read) return;
  if (!imported.BootProblem.empty()) std::printf("\nBoot catalog: %s\n", imported.BootProblem.c_str());
  if (imported.BootEntries.empty()) return;
  std::printf("\nBoot entries:\n");
  for (size_t i = 0; i < imported.BootEntries.size(); ++i) {
    std::printf("  %zu: %s\n", i + 1, BootEntryText(imported.BootEntries[i]).c_str());
  }
}

int RunInfo(const GlobalOptions& options, const std::string& drive) {
  TKorvendPro kvnd(false);
  if (const int status = SetUpDrives(options, kvnd, drive); status != kExitOk) return status;
  if (const int status = SelectChosenDrive(kvnd, drive); status != kExitOk) return status;
  const MediaInformation m = Gather(kvnd);
  Print(m);
  if (m.Ready) PrintBootEntries(kvnd);
  return kExitOk;
}

CommandRun DefineInfo(CLI::App& command, const GlobalOptions& global) {
  command.description(_("show the medium and the drive: sizes, speeds, state and capabilities"));
  auto drive = std::make_shared<std::string>();
  AddDriveOption(command, *drive);
  return [&global, drive] { return RunInfo(global, *drive); };
}

}  // namespace

OMBREL_CLI_COMMAND("info", DefineInfo);

}  // namespace cli
