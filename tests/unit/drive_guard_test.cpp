// While a recording uses the drive, the component's calls on the drive and
// its settings are refused and change nothing, and the recording goes on
// as it began: a rescan cannot turn a test write into a real one. The
// progress getters stay readable. Run under TSan as well.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "engine/krvDeviceTypes.h"
#include "engine/krvKVNDPro.h"
#include "support/Event.h"
#include "support/TempDir.h"
#include "unit/scsi_test_support.h"

namespace {

using namespace std::chrono_literals;
using engine::TKorvendPro;
using testing_support::TempDir;

constexpr char kBusyText[] = "Another operation is running; wait for its end or abort it";

struct DriveCall {
  const char* Name;
  // Makes the call; true when it answered as a refused call does.
  std::function<bool()> Refused;
};

TEST(DriveGuard, CallsOnTheDriveAreRefusedWhileARecordingRunsAndTheRecordingGoesOn) {
  TempDir dir;
  TKorvendPro kvnd(false);
  scsitest::UseVirtualDrivesOnly(kvnd);
  const auto medium = scsitest::Medium(dir, "disc.img", platform::kProfileDvdR);
  ASSERT_TRUE(medium);
  kvnd.AddVirtualDrive(medium);
  ASSERT_TRUE(kvnd.ScanDevices(false, "", ""));
  ASSERT_TRUE(kvnd.SelectDevice(0));
  kvnd.SetReadyPolling(5, engine::kReadyWaitLimitMs);
  kvnd.SetTestWrite(true);
  kvnd.SetCacheSize(2);
  ASSERT_TRUE(kvnd.InsertFile("\\", dir.WriteFile("src/big.bin", testing_support::RandomBytes(8 << 20, 1))).Entry);
  ASSERT_GT(kvnd.PrepareImage(), 0);
  testing_support::Event done;
  bool failed = true;
  kvnd.SetOnWriteDone([&](TKorvendPro*, uint8_t, bool writeFailed) {
    failed = writeFailed;
    done.Set();
  });
  // Slow enough that the recording is still writing while it is probed;
  // the pace is lifted afterwards.
  medium->SetPace(1.0);
  ASSERT_TRUE(kvnd.BurnDisc());
  for (auto waited = 0ms; kvnd.GetSectorsWritten() == 0 && waited < 30s; waited += 1ms) std::this_thread::sleep_for(1ms);
  ASSERT_GT(kvnd.GetSectorsWritten(), 0);

  const auto other = scsitest::Medium(dir, "other.img", platform::kProfileCdR);
  const DriveCall calls[] = {
      {"ScanDevices", [&] { return !kvnd.ScanDevices(false, "", ""); }},
      {"SelectDevice", [&] { return !kvnd.SelectDevice(0); }},
      {"AddVirtualDrive", [&] { kvnd.AddVirtualDrive(other); return true; }},
      {"SetTestWrite", [&] { kvnd.SetTestWrite(false); return kvnd.TestWrite(); }},
      {"SetFinalizeDisc", [&] { kvnd.SetFinalizeDisc(true); return !kvnd.FinalizeDisc(); }},
      {"SetBurnProof", [&] { kvnd.SetBurnProof(false); return kvnd.BurnProof(); }},
      // A limit of 1 ms would fail the closing's waits.
      {"SetReadyPolling", [&] { kvnd.SetReadyPolling(1, 1); return true; }},
      {"DeviceCapability", [&] { return kvnd.DeviceCapability(engine::DC_TRACE_ON) == 0; }},
      {"IsWriter", [&] { return !kvnd.IsWriter(); }},
      {"TestUnitReady", [&] { return !kvnd.TestUnitReady(); }},
      {"EjectMedia", [&] { return !kvnd.EjectMedia(true); }},
      {"GetMediaType", [&] { return kvnd.GetMediaType() == engine::mtUNKNOWN; }},
      {"GetFreeBlocks", [&] { return kvnd.GetFreeBlocks() == 0; }},
      {"SetSpeed", [&] { return !kvnd.SetSpeed(0, 0); }},
      {"SynchronizeCache", [&] { return !kvnd.SynchronizeCache(); }},
      {"ImportSession", [&] { return !kvnd.ImportSession(); }},
  };
  for (const DriveCall& call : calls) {
    EXPECT_TRUE(call.Refused()) << call.Name;
    EXPECT_EQ(kvnd.GetLastErrorText(), kBusyText) << call.Name;
  }
  // What the progress display reads goes on working.
  const uint16_t state = kvnd.GetState();
  EXPECT_TRUE(state == engine::esWriting || state == engine::esClosingTrack) << state;
  EXPECT_GT(kvnd.GetSectorsToWrite(), 0u);
  kvnd.GetActualWriteSpeed();
  EXPECT_LE(kvnd.GetDriveBufferUsed(), kvnd.GetDriveBufferSize());

  medium->SetPace(std::nullopt);
  ASSERT_TRUE(done.WaitFor(60s));
  EXPECT_FALSE(failed) << kvnd.GetLastErrorText();
  // Still a rehearsal, on the one drive of the first scan.
  EXPECT_TRUE(kvnd.TestWrite());
  ASSERT_TRUE(kvnd.ScanDevices(false, "", ""));
  EXPECT_EQ(kvnd.GetDeviceCount(), 1);
  ASSERT_TRUE(kvnd.SelectDevice(0));
  EXPECT_EQ(static_cast<int64_t>(kvnd.GetFreeBlocks()), kvnd.GetTotalBlocks()) << "the test write left it blank";
}

}  // namespace
