// A drive that records every command block the transport hands it and can
// answer chosen commands itself, wrapped around a virtual drive; and a
// component with such a drive selected.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/krvKVNDPro.h"
#include "engine/krvSCSILib.h"
#include "platform/VirtualDrive.h"
#include "scsi_test_support.h"
#include "support/TempDir.h"
#include "support/ComponentPeer.h"

namespace mmctest {

struct SentCommand {
  std::vector<uint8_t> Cdb;
  platform::DataDirection Direction = platform::DataDirection::None;
  uint32_t Length = 0;
  std::vector<uint8_t> DataOut;  // the parameter data of a data-out command
};

// Answers one command in place of the drive: true when it did.
using CommandHook = std::function<bool(const uint8_t* cdb, platform::DataDirection direction, uint8_t* buffer,
                                       uint32_t length, platform::ScsiResult& result)>;

class RecordingDrive : public platform::ScsiDrive {
 public:
  explicit RecordingDrive(std::shared_ptr<platform::ScsiDrive> inner) : inner_(std::move(inner)) {}

  std::vector<SentCommand> Sent;
  CommandHook Hook;

  std::string Path() const override { return inner_->Path(); }
  bool QueryAddress(platform::ScsiAddress& address) override { return inner_->QueryAddress(address); }
  bool Open(platform::OpenMode mode, uint32_t& error) override { return inner_->Open(mode, error); }
  void Close() override { inner_->Close(); }
  bool IsOpen() const override { return inner_->IsOpen(); }
  platform::ScsiResult Execute(const uint8_t* cdb, size_t cdbLength, platform::DataDirection direction,
                               uint8_t* buffer, uint32_t length, uint32_t timeoutMs) override {
    SentCommand sent{{cdb, cdb + cdbLength}, direction, length, {}};
    if (direction == platform::DataDirection::Out && buffer) sent.DataOut.assign(buffer, buffer + length);
    Sent.push_back(std::move(sent));
    platform::ScsiResult result;
    if (Hook && IsOpen() && Hook(cdb, direction, buffer, length, result)) return result;
    return inner_->Execute(cdb, cdbLength, direction, buffer, length, timeoutMs);
  }

  // The commands with an operation code, in the order sent.
  std::vector<SentCommand> WithOpcode(uint8_t opcode) const {
    std::vector<SentCommand> found;
    for (const SentCommand& c : Sent) {
      if (c.Cdb[0] == opcode) found.push_back(c);
    }
    return found;
  }

 private:
  std::shared_ptr<platform::ScsiDrive> inner_;
};

inline platform::ScsiResult Good() {
  platform::ScsiResult r;
  r.Completed = true;
  return r;
}

using scsitest::CheckCondition;

// A hook answering one operation code with fixed data (or a failure).
inline CommandHook Answer(uint8_t opcode, std::vector<uint8_t> data, bool good = true) {
  return [opcode, data, good](const uint8_t* cdb, platform::DataDirection, uint8_t* buffer, uint32_t length,
                              platform::ScsiResult& result) {
    if (cdb[0] != opcode) return false;
    if (buffer) std::copy_n(data.begin(), std::min<size_t>(data.size(), length), buffer);
    result = good ? Good() : CheckCondition(5, 0x24, 0);
    return true;
  };
}

// A component whose only drive is a recording drive around a new virtual
// medium, selected; the commands of the selection are forgotten.
struct Bench {
  explicit Bench(uint16_t profile, uint32_t romBlocks = 100) {
    scsitest::UseVirtualDrivesOnly(kvnd);
    const bool rom = profile == platform::kProfileCdRom || profile == platform::kProfileDvdRom ||
                     profile == platform::kProfileBdRom;
    if (rom) dir.WriteFile("disc.img", std::string(size_t{romBlocks} * 2048, '\0'));
    Init(scsitest::Medium(dir, "disc.img", profile));
  }
  // A medium opened from an existing file (its state file beside it).
  explicit Bench(const std::string& existingMedium) {
    scsitest::UseVirtualDrivesOnly(kvnd);
    std::string error;
    std::shared_ptr<platform::VirtualDrive> opened = platform::VirtualDrive::Open(existingMedium, std::nullopt, error);
    EXPECT_TRUE(opened) << error;
    if (opened) opened->SetLongOperationPolls(0);
    Init(opened);
  }

  engine::TSCSIDevice& Device() { return testing_support::DeviceOf(kvnd); }
  const SentCommand& Last() const { return drive->Sent.back(); }

  testing_support::TempDir dir;
  engine::TKorvendPro kvnd{false};
  std::shared_ptr<platform::VirtualDrive> medium;
  std::shared_ptr<RecordingDrive> drive;

 private:
  void Init(std::shared_ptr<platform::VirtualDrive> m) {
    medium = std::move(m);
    if (!medium) return;
    drive = std::make_shared<RecordingDrive>(medium);
    kvnd.AddVirtualDrive(drive);
    EXPECT_TRUE(kvnd.ScanDevices(false, "", ""));
    EXPECT_TRUE(kvnd.SelectDevice(0));
    drive->Sent.clear();
  }
};

inline std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> v;
  for (int b : values) v.push_back(static_cast<uint8_t>(b));
  return v;
}

}  // namespace mmctest
