// The command executor: refusal without a transport, sense bookkeeping,
// the WRITE (10) address switch, busy targets and the handle's lifetime.
#include <gtest/gtest.h>

#include <cerrno>

#include "scsi_test_support.h"
#include "support/TempDir.h"
#include "support/ComponentPeer.h"

using namespace scsitest;
using engine::ExecuteCommand;
using engine::TKorvendPro;
using testing_support::TempDir;

namespace {

// A drive that answers every command with one programmed result.
class ScriptedDrive : public platform::ScsiDrive {
 public:
  platform::ScsiResult Answer;
  std::string Path() const override { return "/dev/scripted"; }
  bool QueryAddress(platform::ScsiAddress& a) override {
    a = {1, 2, 3};
    return true;
  }
  bool Open(platform::OpenMode, uint32_t&) override { return open_ = true; }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  platform::ScsiResult Execute(const uint8_t* cdb, size_t, platform::DataDirection, uint8_t* buffer, uint32_t length,
                               uint32_t) override {
    if (cdb[0] == 0x12 && buffer && length >= 36) {  // enough of an INQUIRY to be listed
      buffer[0] = 5;
      platform::ScsiResult good;
      good.Completed = true;
      return good;
    }
    return Answer;
  }

 private:
  bool open_ = false;
};

TEST(ScsiExecutor, WithoutTransportOrSelectionEveryCommandFailsUntouched) {
  TempDir dir;
  TKorvendPro kvnd(false);
  UseVirtualDrivesOnly(kvnd);
  ASSERT_TRUE(engine::OpenCommandTrace(testing_support::DeviceOf(kvnd), dir / "trace.elg", false));
  testing_support::DeviceOf(kvnd).FSense[12] = 0x55;
  auto tur = Request({0x00, 0, 0, 0, 0, 0});
  EXPECT_EQ(ExecuteCommand(testing_support::DeviceOf(kvnd), tur), engine::kStatusFailed);
  EXPECT_EQ(tur.Status, engine::kStatusFailed);
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FSense[12], 0x55) << "sense untouched";
  EXPECT_EQ(testing_support::ReadWholeFile(dir / "trace.elg"), std::string(engine::kEngineVersion) + "\r\n");

  // No drive found: the scan fails and so does every command.
  EXPECT_FALSE(kvnd.ScanDevices(false, "", ""));
  EXPECT_EQ(ExecuteCommand(testing_support::DeviceOf(kvnd), tur), engine::kStatusFailed);
  // Told to use only the ASPI layer, which Linux lacks.
  kvnd.AddVirtualDrive(Medium(dir, "a.img", platform::kProfileCdR));
  EXPECT_FALSE(kvnd.ScanDevices(true, "", ""));
  EXPECT_EQ(kvnd.GetDeviceCount(), 0);
  EXPECT_EQ(ExecuteCommand(testing_support::DeviceOf(kvnd), tur), engine::kStatusFailed);

  // A selection that fails leaves no drive selected.
  ASSERT_TRUE(kvnd.ScanDevices(false, "", ""));
  EXPECT_FALSE(kvnd.SelectDevice(1));
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FHostAdapter, engine::kNoAddress);
  EXPECT_EQ(ExecuteCommand(testing_support::DeviceOf(kvnd), tur), engine::kStatusFailed);
}

TEST(ScsiExecutor, SenseCodeComesFromANonZeroAscAndStaysUntilRead) {
  TKorvendPro kvnd(false);
  UseVirtualDrivesOnly(kvnd);
  auto drive = std::make_shared<ScriptedDrive>();
  kvnd.AddVirtualDrive(drive);
  ASSERT_TRUE(kvnd.ScanDevices(false, "", ""));
  ASSERT_TRUE(kvnd.SelectDevice(0));
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FHostAdapter, 1);

  drive->Answer = CheckCondition(2, 0x3A, 0x00);
  auto tur = Request({0x00, 0, 0, 0, 0, 0});
  EXPECT_EQ(ExecuteCommand(testing_support::DeviceOf(kvnd), tur), engine::kStatusFailed);
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FSenseCode, 14848);
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FSense[12], 0x3A);
  EXPECT_EQ(tur.TargetStatus, 2);

  drive->Answer = platform::ScsiResult{};
  drive->Answer.Completed = true;
  auto again = Request({0x00, 0, 0, 0, 0, 0});
  EXPECT_EQ(ExecuteCommand(testing_support::DeviceOf(kvnd), again), engine::kStatusCompleted);
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FSense[12], 0) << "the sense of the last command";
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FSenseCode, 14848) << "kept until read";
  EXPECT_EQ(kvnd.GetLastErrorText(), "Hardware Error 14848");
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FSenseCode, 0);
}

TEST(ScsiExecutor, WriteGoesToTheShortAddressWhenTold) {
  TempDir dir;
  TKorvendPro kvnd(false);
  UseVirtualDrivesOnly(kvnd);
  auto drive = Medium(dir, "ram.img", platform::kProfileDvdRam);
  kvnd.AddVirtualDrive(drive);
  ASSERT_TRUE(kvnd.ScanDevices(false, "", ""));
  ASSERT_TRUE(kvnd.SelectDevice(0));
  testing_support::DeviceOf(kvnd).FClearWrite10HighLba = true;

  std::vector<uint8_t> block(2048, 0x42);
  auto write = Request({0x2A, 0, 0x00, 0x01, 0x23, 0x45, 0, 0, 1, 0});
  write.Flags = engine::kFlagEventNotify | engine::kFlagDataOut;
  write.Buffer = block.data();
  write.DataLength = 2048;
  ASSERT_EQ(ExecuteCommand(testing_support::DeviceOf(kvnd), write), engine::kStatusCompleted);
  EXPECT_EQ(write.Cdb[2], 0);
  EXPECT_EQ(write.Cdb[3], 0);
  EXPECT_EQ(write.Cdb[4], 0x23);
  EXPECT_EQ(write.Cdb[5], 0x45);

  std::vector<uint8_t> back(2048);
  auto read = Request({0x28, 0, 0x00, 0x00, 0x23, 0x45, 0, 0, 1, 0}, back.data(), 2048);
  ASSERT_EQ(ExecuteCommand(testing_support::DeviceOf(kvnd), read), engine::kStatusCompleted);
  EXPECT_EQ(back[0], 0x42) << "the block landed at 2345h";
  auto readHigh = Request({0x28, 0, 0x00, 0x01, 0x23, 0x45, 0, 0, 1, 0}, back.data(), 2048);
  ASSERT_EQ(ExecuteCommand(testing_support::DeviceOf(kvnd), readHigh), engine::kStatusCompleted);
  EXPECT_EQ(readHigh.Cdb[3], 0x01) << "only WRITE (10) is changed";
  EXPECT_EQ(back[0], 0);
}

TEST(ScsiExecutor, BusyTargetIsFlaggedForTheOneCommand) {
  TempDir dir;
  TKorvendPro kvnd(false);
  UseVirtualDrivesOnly(kvnd);
  auto drive = Medium(dir, "cd.img", platform::kProfileCdR);
  kvnd.AddVirtualDrive(drive);
  ASSERT_TRUE(kvnd.ScanDevices(false, "", ""));
  ASSERT_TRUE(kvnd.SelectDevice(0));
  drive->InjectBusy(1);
  auto tur = Request({0x00, 0, 0, 0, 0, 0});
  EXPECT_EQ(ExecuteCommand(testing_support::DeviceOf(kvnd), tur), engine::kStatusFailed);
  EXPECT_TRUE(testing_support::DeviceOf(kvnd).FTargetBusy);
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FSense[12], 0);
  auto again = Request({0x00, 0, 0, 0, 0, 0});
  EXPECT_EQ(ExecuteCommand(testing_support::DeviceOf(kvnd), again), engine::kStatusCompleted);
  EXPECT_FALSE(testing_support::DeviceOf(kvnd).FTargetBusy);
}

TEST(ScsiExecutor, HandleStaysOpenOnlyWhileCloseAfterCommandIsOff) {
  TempDir dir;
  TKorvendPro kvnd(false);
  EXPECT_TRUE(testing_support::DeviceOf(kvnd).FCloseAfterCommand) << "set when the component is made";
  UseVirtualDrivesOnly(kvnd);
  auto drive = Medium(dir, "cd.img", platform::kProfileCdR);
  kvnd.AddVirtualDrive(drive);
  kvnd.SetTestWrite(true);
  kvnd.SetFinalizeDisc(true);
  kvnd.SetBurnProof(false);
  ASSERT_TRUE(kvnd.ScanDevices(false, "", ""));
  EXPECT_FALSE(testing_support::DeviceOf(kvnd).FCloseAfterCommand) << "a scan clears it";
  // The recording options are the component's: a scan keeps them, in the
  // device context too.
  EXPECT_TRUE(kvnd.TestWrite());
  EXPECT_TRUE(kvnd.FinalizeDisc());
  EXPECT_FALSE(kvnd.BurnProof());
  EXPECT_TRUE(testing_support::DeviceOf(kvnd).FTestWrite);
  EXPECT_TRUE(testing_support::DeviceOf(kvnd).FFinalizeDisc);
  EXPECT_FALSE(drive->IsOpen()) << "the scan closes what it opened";

  ASSERT_TRUE(kvnd.SelectDevice(0));
  EXPECT_TRUE(drive->IsOpen());
  testing_support::DeviceOf(kvnd).FCloseAfterCommand = true;
  auto tur = Request({0x00, 0, 0, 0, 0, 0});
  ASSERT_EQ(ExecuteCommand(testing_support::DeviceOf(kvnd), tur), engine::kStatusCompleted);
  EXPECT_FALSE(drive->IsOpen());
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FHandle, nullptr);

  // A drive that cannot be opened fails the command with the system error.
  drive->SetOpenErrors(EACCES, EACCES);
  EXPECT_EQ(ExecuteCommand(testing_support::DeviceOf(kvnd), tur), engine::kStatusFailed);
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FLastSystemError, static_cast<uint32_t>(EACCES));
}

}  // namespace
