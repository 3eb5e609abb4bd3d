// What a drive answers, as the engine decodes it: INQUIRY, mode pages
// (capabilities, write parameters), GET CONFIGURATION, READ TOC/PMA/ATIP,
// READ DISC and TRACK INFORMATION, READ FORMAT CAPACITIES, READ BUFFER
// CAPACITY, sense data, and the sectors the import of a session reads.
//
// A virtual drive of the profile the first byte picks answers as a sound
// drive would; the rest of the input, one choice per command, replaces its
// answer (with bytes of the input, or a CHECK CONDITION with the input's
// sense), changes part of it, or lets it through. An input run out lets
// every further answer through, so the empty input is a sound drive and
// every seed is a small deviation from one.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/krvDeviceTypes.h"
#include "engine/krvKVNDPro.h"
#include "platform/VirtualDrive.h"
#include "platform/VirtualProfiles.h"

namespace {

enum class Choice : uint8_t { Pass, Replace, Sense, Patch, TransportError, kCount };

class FuzzedDrive : public platform::ScsiDrive {
 public:
  // The drive answers from this medium and this input until the next Use.
  void Use(std::shared_ptr<platform::VirtualDrive> inner, FuzzedDataProvider& input) {
    inner_ = std::move(inner);
    input_ = &input;
  }

  std::string Path() const override { return inner_->Path(); }
  bool QueryAddress(platform::ScsiAddress& address) override { return inner_->QueryAddress(address); }
  bool Open(platform::OpenMode mode, uint32_t& error) override { return inner_->Open(mode, error); }
  void Close() override { inner_->Close(); }
  bool IsOpen() const override { return inner_->IsOpen(); }

  platform::ScsiResult Execute(const uint8_t* cdb, size_t cdbLength, platform::DataDirection direction,
                               uint8_t* buffer, uint32_t length, uint32_t timeoutMs) override {
    if (input_->remaining_bytes() == 0) return inner_->Execute(cdb, cdbLength, direction, buffer, length, timeoutMs);
    const bool dataIn = direction == platform::DataDirection::In && buffer && length > 0;
    switch (static_cast<Choice>(input_->ConsumeIntegralInRange<uint8_t>(0, uint8_t(Choice::kCount) - 1))) {
      case Choice::Pass:
        return inner_->Execute(cdb, cdbLength, direction, buffer, length, timeoutMs);
      case Choice::Replace: {
        platform::ScsiResult good;
        good.Completed = true;
        if (dataIn) {
          std::memset(buffer, 0, length);
          const std::vector<uint8_t> answer = input_->ConsumeBytes<uint8_t>(input_->ConsumeIntegralInRange<uint32_t>(0, length));
          std::copy(answer.begin(), answer.end(), buffer);
        }
        return good;
      }
      case Choice::Sense: {
        platform::ScsiResult check;
        check.Status = input_->ConsumeBool() ? 2 : 8;  // CHECK CONDITION or BUSY
        const std::vector<uint8_t> sense = input_->ConsumeBytes<uint8_t>(sizeof check.Sense);
        std::copy(sense.begin(), sense.end(), check.Sense);
        check.SenseLength = input_->ConsumeIntegralInRange<uint8_t>(0, sizeof check.Sense);
        return check;
      }
      case Choice::Patch: {
        platform::ScsiResult result = inner_->Execute(cdb, cdbLength, direction, buffer, length, timeoutMs);
        if (dataIn) {
          const uint32_t at = input_->ConsumeIntegralInRange<uint32_t>(0, length - 1);
          const std::vector<uint8_t> bytes = input_->ConsumeBytes<uint8_t>(input_->ConsumeIntegralInRange<uint32_t>(1, 8));
          std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), length - at), buffer + at);
        }
        return result;
      }
      case Choice::TransportError:
      case Choice::kCount:
        break;
    }
    platform::ScsiResult failed;
    failed.SystemError = 5;  // EIO
    return failed;
  }

 private:
  std::shared_ptr<platform::VirtualDrive> inner_;
  FuzzedDataProvider* input_ = nullptr;
};

const uint16_t kProfiles[] = {
    platform::kProfileCdRom,     platform::kProfileCdR,        platform::kProfileCdRw,
    platform::kProfileDvdRom,    platform::kProfileDvdR,       platform::kProfileDvdRam,
    platform::kProfileDvdRwRestricted, platform::kProfileDvdRwSequential, platform::kProfileDvdPlusRw,
    platform::kProfileDvdPlusR,  platform::kProfileDvdPlusRDl, platform::kProfileBdRom,
    platform::kProfileBdR,       platform::kProfileBdRe,
};
constexpr size_t kProfileCount = sizeof kProfiles / sizeof kProfiles[0];
constexpr uint32_t kRomSectors = 64;

std::string g_folder;

void RemoveMedia() {
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
}

std::string MediumPath(size_t profileIndex) { return g_folder + "/medium" + std::to_string(profileIndex); }

// One medium file per profile, made once: blank for recordable media,
// sectors of zeros for pressed ones. In memory where the system offers it:
// the drive saves the medium's state (with fsync) each time it is opened.
void MakeMedia() {
  const bool shared = ::access("/dev/shm", W_OK) == 0;
  std::string pattern = std::string(shared ? "/dev/shm" : "/tmp") + "/ombrel-fuzz-drive-XXXXXX";
  char* folder = pattern.data();
  if (!::mkdtemp(folder)) std::abort();
  g_folder = folder;
  std::atexit(RemoveMedia);
  for (size_t i = 0; i < kProfileCount; ++i) {
    const auto kind = platform::vd::InfoOf(kProfiles[i]).MediumKind;
    if (kind != platform::vd::Kind::Rom) continue;
    FILE* f = std::fopen(MediumPath(i).c_str(), "wb");
    if (!f) std::abort();
    const std::vector<uint8_t> zeros(size_t{kRomSectors} * 2048);
    if (std::fwrite(zeros.data(), 1, zeros.size(), f) != zeros.size()) std::abort();
    std::fclose(f);
  }
}

// What the front ends ask of a selected drive: its capabilities, the
// medium's kind, size and speeds, the last session's volume.
void AskEverything(engine::TKorvendPro& kvnd) {
  (void)kvnd.IsWriter();
  for (int capability : {engine::DC_WRITE_CDR, engine::DC_WRITE_DVDR, engine::DC_WRITE_BDR, engine::DC_TEST_WRITE,
                         engine::DC_UNDERRUNPROTECTION, engine::DC_READ_BDRE}) {
    (void)kvnd.DeviceCapability(capability);
  }
  (void)kvnd.TestUnitReady();
  (void)kvnd.DescribeLastSense();
  (void)kvnd.AdviseOnLastSense();
  (void)kvnd.GetMediaType();
  (void)kvnd.IsErasable();
  (void)kvnd.IsWritable();
  (void)kvnd.GetTotalBlocks();
  (void)kvnd.GetFreeBlocks();
  (void)kvnd.GetMaxWriteSpeed();
  (void)kvnd.GetDeviceMaxWriteSpeed();
  (void)kvnd.GetDeviceMaxReadSpeed();
  (void)kvnd.GetWriteSpeed();
  (void)kvnd.GetReadSpeed();
  (void)kvnd.GetDriveBufferSize();
  (void)kvnd.GetMediumStateText();
  (void)kvnd.ImportSession();
  (void)kvnd.GetLastErrorText();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeMedia();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const size_t profileIndex = input.ConsumeIntegralInRange<size_t>(0, kProfileCount - 1);
  std::string error;
  std::shared_ptr<platform::VirtualDrive> medium =
      platform::VirtualDrive::Open(MediumPath(profileIndex), kProfiles[profileIndex], error);
  if (!medium) std::abort();
  medium->SetLongOperationPolls(0);

  // One component and one drive for every input (the component's tables
  // are large): the drive takes this input's medium, the component scans
  // for it again and forgets what the input before imported.
  static const auto drive = std::make_shared<FuzzedDrive>();
  drive->Use(medium, input);
  static engine::TKorvendPro& kvnd = *[] {
    auto* k = new engine::TKorvendPro(false);
    k->UseSystemDrives(false);
    k->SetReadyPolling(1, 20);
    k->AddVirtualDrive(drive);
    return k;
  }();
  kvnd.ClearFiles();
  if (kvnd.ScanDevices(false, "", "") && kvnd.GetDeviceCount() > 0 && kvnd.SelectDevice(0)) AskEverything(kvnd);
  return 0;
}
