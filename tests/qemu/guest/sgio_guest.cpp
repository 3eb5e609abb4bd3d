// Runs inside a QEMU guest as part of its init: scans the kernel's optical
// drives through the engine's SG_IO transport and reports, one line each,
// what the host side checks. Lines start with "OMBREL ".
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/krvKVNDPro.h"
#include "engine/krvMediaInfo.h"
#include "engine/krvSCSILib.h"
#include "tests/support/ComponentPeer.h"

namespace {

using engine::TCommandRequest;
using engine::TKorvendPro;

std::string Hex(const uint8_t* data, size_t length) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02X", data[i]);
    out += two;
  }
  return out;
}

// Sends one command through the executor; data comes in when buffer is given.
uint8_t Send(TKorvendPro& kvnd, std::initializer_list<uint8_t> cdb, uint8_t* buffer = nullptr, uint32_t length = 0) {
  TCommandRequest r;
  r.Flags = engine::kFlagEventNotify | (buffer ? engine::kFlagDataIn : 0);
  r.CdbLength = static_cast<uint8_t>(cdb.size());
  std::copy(cdb.begin(), cdb.end(), r.Cdb);
  r.Buffer = buffer;
  r.DataLength = length;
  return engine::ExecuteCommand(testing_support::DeviceOf(kvnd), r);
}

std::string SenseText(const TKorvendPro& kvnd) {
  char text[64];
  std::snprintf(text, sizeof text, "%02X/%02X/%02X code=%u", testing_support::DeviceOf(kvnd).FSense[2] & 0x0F, testing_support::DeviceOf(kvnd).FSense[12],
                testing_support::DeviceOf(kvnd).FSense[13], testing_support::DeviceOf(kvnd).FSenseCode);
  return text;
}

// The kernel's own H:C:T:L of a block device, from sysfs.
std::string SysfsAddress(const std::string& devicePath) {
  const std::string name = devicePath.substr(devicePath.rfind('/') + 1);
  char target[512] = {};
  const std::string link = "/sys/block/" + name + "/device";
  if (::readlink(link.c_str(), target, sizeof target - 1) < 0) return "?";
  const std::string t = target;
  return t.substr(t.rfind('/') + 1);
}

// Test unit ready until it answers good (a closed tray may first report a
// changed medium); the last sense when it never does.
bool WaitReady(TKorvendPro& kvnd, std::string& sense) {
  for (int i = 0; i < 20; ++i) {
    if (Send(kvnd, {0x00, 0, 0, 0, 0, 0}) == engine::kStatusCompleted) return true;
    sense = SenseText(kvnd);
    ::usleep(100000);
  }
  return false;
}

void Exercise(TKorvendPro& kvnd, int index) {
  const engine::TDriveSlot& slot = testing_support::DeviceOf(kvnd).FDrives[static_cast<size_t>(index)];
  std::printf("OMBREL DRIVE %d %s sysfs=%s desc=%s|\n", index, slot.Drive->Path().c_str(),
              SysfsAddress(slot.Drive->Path()).c_str(), kvnd.GetDeviceName(static_cast<uint8_t>(index)).c_str());
  const bool selected = kvnd.SelectDevice(static_cast<uint8_t>(index));
  std::printf("OMBREL SELECT %d %s vendor=%s product=%s|\n", index, selected ? "ok" : "failed", testing_support::DeviceOf(kvnd).FVendor,
              testing_support::DeviceOf(kvnd).FProduct);

  std::string sense;
  std::printf("OMBREL READY %d %s\n", index, WaitReady(kvnd, sense) ? "ok" : sense.c_str());
  // Media information through the component, as the information window asks.
  const uint8_t type = kvnd.GetMediaType();
  std::printf("OMBREL MEDIA %d type=%u total=%d free=%u writable=%d erasable=%d writer=%d readcdr=%d volume=%u\n",
              index, type, kvnd.GetTotalBlocks(), kvnd.GetFreeBlocks(), kvnd.IsWritable(), kvnd.IsErasable(),
              kvnd.IsWriter(), kvnd.DeviceCapability(1), engine::RecordedVolumeSize(testing_support::DeviceOf(kvnd)));
  std::printf("OMBREL SPEEDS %d max-read=%d read=%d\n", index, kvnd.GetDeviceMaxReadSpeed(), kvnd.GetReadSpeed());
  uint8_t config[8] = {};
  const uint8_t got = Send(kvnd, {0x46, 0x02, 0, 0, 0, 0, 0, 0, 8, 0}, config, 8);
  std::printf("OMBREL PROFILE %d %s %04X\n", index, got == engine::kStatusCompleted ? "ok" : "failed",
              (config[6] << 8) | config[7]);
  uint8_t disc[34] = {};
  const uint8_t info = Send(kvnd, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, disc, 34);
  std::printf("OMBREL DISCINFO %d %s status=%d sessions=%d\n", index, info == engine::kStatusCompleted ? "ok" : "failed",
              disc[2] & 3, disc[4]);
  std::vector<uint8_t> sector(2048, 0);
  const uint8_t read = Send(kvnd, {0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0}, sector.data(), 2048);
  std::printf("OMBREL SECTOR16 %d %s %s\n", index, read == engine::kStatusCompleted ? "ok" : SenseText(kvnd).c_str(),
              Hex(sector.data(), sector.size()).c_str());

  // A write to the read-only drive is refused with the drive's sense.
  testing_support::DeviceOf(kvnd).FSenseCode = 0;
  std::vector<uint8_t> block(2048, 0);
  TCommandRequest write;
  write.Flags = engine::kFlagEventNotify | engine::kFlagDataOut;
  write.CdbLength = 10;
  const uint8_t writeCdb[10] = {0x2A, 0, 0, 0, 0, 16, 0, 0, 1, 0};
  std::memcpy(write.Cdb, writeCdb, 10);
  write.Buffer = block.data();
  write.DataLength = 2048;
  const uint8_t wrote = engine::ExecuteCommand(testing_support::DeviceOf(kvnd), write);
  std::printf("OMBREL WRITE %d %s %s\n", index, wrote == engine::kStatusCompleted ? "accepted" : "refused",
              SenseText(kvnd).c_str());

  // A locked tray refuses to open; unlocked it opens and closes again.
  Send(kvnd, {0x1E, 0, 0, 0, 1, 0});
  testing_support::DeviceOf(kvnd).FSenseCode = 0;
  const uint8_t lockedEject = Send(kvnd, {0x1B, 0, 0, 0, 0x02, 0});
  std::printf("OMBREL LOCKED-EJECT %d %s %s\n", index, lockedEject == engine::kStatusCompleted ? "accepted" : "refused",
              SenseText(kvnd).c_str());
  Send(kvnd, {0x1E, 0, 0, 0, 0, 0});
  const uint8_t eject = Send(kvnd, {0x1B, 0, 0, 0, 0x02, 0});
  const uint8_t afterEject = Send(kvnd, {0x00, 0, 0, 0, 0, 0});
  std::printf("OMBREL EJECT %d %s tur=%s %s\n", index, eject == engine::kStatusCompleted ? "ok" : "failed",
              afterEject == engine::kStatusCompleted ? "ready" : "not-ready", SenseText(kvnd).c_str());
  const uint8_t load = Send(kvnd, {0x1B, 0, 0, 0, 0x03, 0});
  sense.clear();
  const bool ready = WaitReady(kvnd, sense);
  std::printf("OMBREL LOAD %d %s %s\n", index, load == engine::kStatusCompleted ? "ok" : "failed",
              ready ? "ready" : sense.c_str());
  std::fflush(stdout);
}

}  // namespace

int main() {
  TKorvendPro kvnd(false);
  const bool found = kvnd.ScanDevices(false, "", "/tmp/trace.elg");
  std::printf("OMBREL SCAN %s count=%d\n", found ? "ok" : "failed", kvnd.GetDeviceCount());
  for (int i = 0; i < kvnd.GetDeviceCount(); ++i) Exercise(kvnd, i);
  testing_support::DeviceOf(kvnd).FTraceStream.reset();
  if (FILE* trace = std::fopen("/tmp/trace.elg", "r")) {
    char line[1024];
    while (std::fgets(line, sizeof line, trace)) {
      line[std::strcspn(line, "\r\n")] = 0;
      std::printf("OMBREL TRACE %.200s\n", line);
    }
    std::fclose(trace);
  }
  std::printf("OMBREL END\n");
  std::fflush(stdout);
  return 0;
}
