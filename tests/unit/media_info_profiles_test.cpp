// Media and drive information through the component, for every medium the
// virtual drive takes: medium type, state, size, free space, capabilities
// and speeds; the fallbacks of medium detection; the capability actions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/krvCommonLib.h"
#include "engine/krvDeviceTypes.h"
#include "engine/krvMMC.h"
#include "engine/krvMediaInfo.h"
#include "mmc_test_support.h"
#include "platform/Timing.h"
#include "support/ComponentPeer.h"

using namespace engine;
using namespace mmctest;

namespace {

// One row per medium: what the component must answer with it in the drive. Total and Free count
// blocks of 2048 bytes, and MaxWriteSpeed is in KB/s; media that take no writing have 0 for both
// Free and the speed.
struct MediumCase {
  // Becomes part of the test's name, so it has to be unique and made of letters, digits and
  // underscores.
  const char* Name;
  uint16_t Profile;
  uint8_t MediaType;
  bool Ready, Erasable, Writable;
  uint32_t Total, Free;
  int32_t MaxWriteSpeed;
};

// Empty media; the pressed ones hold 100 blocks.
const MediumCase kMedia[] = {
    {"none", platform::kProfileNone, mtUNKNOWN, false, false, false, 0, 0, 0},
    {"cdrom", platform::kProfileCdRom, mtCDROM, true, false, false, 100, 0, 0},
    {"cdr", platform::kProfileCdR, mtCDR, true, false, true, 359846, 359846, 8467},
    {"cdrw", platform::kProfileCdRw, mtCDRW, true, true, true, 359846, 359846, 4234},
    {"dvdrom", platform::kProfileDvdRom, mtDVDROM, true, false, false, 100, 0, 0},
    {"dvd_r", platform::kProfileDvdR, mtDVDR, true, false, true, 2295104, 2295104, 22160},
    {"dvd_ram", platform::kProfileDvdRam, mtDVDRAM, true, true, true, 2236704, 2236704, 6925},
    // Restricted overwrite: as on the other overwritable media, the track
    // less the volume recorded on it (none), so a blank one takes a burn.
    {"dvd_rw_restricted", platform::kProfileDvdRwRestricted, mtDVDRWRO, true, true, true, 2295104, 2295104, 8310},
    {"dvd_rw_sequential", platform::kProfileDvdRwSequential, mtDVDRWSR, true, true, true, 2295104, 2295104, 8310},
    {"dvd_plus_rw", platform::kProfileDvdPlusRw, mtDVDPLUSRW, true, true, true, 2295104, 2295104, 11080},
    {"dvd_plus_r", platform::kProfileDvdPlusR, mtDVDPLUSR, true, false, true, 2295104, 2295104, 22160},
    {"dvd_plus_r_dl", platform::kProfileDvdPlusRDl, mtDVDPLUSRDL, true, false, true, 4173824, 4173824, 11080},
    {"bdrom", platform::kProfileBdRom, mtBDROM, true, false, false, 100, 0, 0},
    {"bd_r", platform::kProfileBdR, mtBDR, true, false, true, 12219392, 12219392, 53940},
    {"bd_re", platform::kProfileBdRe, mtBDRE, true, true, true, 11826176, 11826176, 8990},
};

class MediumInformation : public ::testing::TestWithParam<MediumCase> {};

TEST_P(MediumInformation, AnswersFromTheDrive) {
  const MediumCase& m = GetParam();
  Bench bench(m.Profile);
  TKorvendPro& kvnd = bench.kvnd;
  EXPECT_EQ(kvnd.GetMediaType(), m.MediaType);
  EXPECT_EQ(kvnd.TestUnitReady(), m.Ready);
  // Unlike TestUnitReady, this answers true even with an empty tray.
  EXPECT_TRUE(kvnd.PollUnitReady());
  EXPECT_EQ(kvnd.IsErasable(), m.Erasable);
  EXPECT_EQ(kvnd.IsWritable(), m.Writable);
  EXPECT_EQ(static_cast<uint32_t>(kvnd.GetTotalBlocks()), m.Total);
  EXPECT_EQ(kvnd.GetFreeBlocks(), m.Free);
  EXPECT_EQ(kvnd.GetMaxWriteSpeed(), m.MaxWriteSpeed);
  EXPECT_TRUE(kvnd.IsWriter());

  // The drive's page 2Ah and its features; HD DVD it has not, with a
  // medium in the tray or without.
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 21, 22, 23, 24, 25, 26, 27, 28, 31, 32, 41, 42}) {
    EXPECT_EQ(kvnd.DeviceCapability(n), 1) << n;
  }
  for (int n : {9, 10, 11, 29, 30}) EXPECT_EQ(kvnd.DeviceCapability(n), 0) << n;
}

INSTANTIATE_TEST_SUITE_P(Profiles, MediumInformation, ::testing::ValuesIn(kMedia),
                         [](const auto& param) { return std::string(param.param.Name); });

TEST(MediumInformation, FixedPacketTrackTakesItsSizeFromTheFormatCapacities) {
  Bench bench(platform::kProfileDvdRwRestricted);
  // Drops the commands sent while the bench was set up, so that the one found below must come from
  // GetTotalBlocks.
  bench.drive->Sent.clear();
  EXPECT_EQ(bench.kvnd.GetTotalBlocks(), 2295104);
  EXPECT_FALSE(bench.drive->WithOpcode(opReadFormatCapacities).empty());
}

// A DVD+RW of 900 blocks whose ISO 9660 volume counts 100.
std::string SmallDvdPlusRw(const testing_support::TempDir& dir) {
  // The state file beside the image gives profile and capacity, so the image itself may be empty.
  // Write both before a Bench opens the path.
  dir.WriteFile("small.img.state",
                "ombrel-virtual-medium 1\nprofile dvd+rw\ncapacity 900\nformatted 1\nfinalized 0\ntimestamp \n");
  return dir.WriteFile("small.img", "");
}

// Builds one ISO 9660 descriptor block: type, the mark CD001, version 1 and, from byte 80, the
// volume size in both byte orders. 100 is stored as 64 00 00 00, then 00 00 00 64.
std::vector<uint8_t> VolumeDescriptor(uint8_t type, uint32_t volumeSpaceSize) {
  std::vector<uint8_t> block(2048, 0);
  block[0] = type;
  std::memcpy(block.data() + 1, "CD001", 5);
  block[6] = 1;
  PutLE32(block.data() + 80, volumeSpaceSize);
  PutBE32(block.data() + 84, volumeSpaceSize);
  return block;
}

TEST(MediumInformation, RandomWritableFreeSpaceLiesBehindTheRecordedVolume) {
  // Declared before bench, so the folder outlives the drive that works in it.
  testing_support::TempDir files;
  Bench bench(SmallDvdPlusRw(files));
  TSCSIDevice& d = bench.Device();
  EXPECT_EQ(RecordedVolumeSize(d), 0u) << "nothing recorded yet";
  ASSERT_TRUE(CmdWrite10(d, 16, 1, VolumeDescriptor(1, 100).data(), 2048));
  ASSERT_TRUE(CmdWrite10(d, 17, 1, VolumeDescriptor(255, 0).data(), 2048));
  EXPECT_EQ(bench.kvnd.GetMediaType(), mtDVDPLUSRW);
  EXPECT_TRUE(bench.kvnd.IsErasable());
  EXPECT_TRUE(bench.kvnd.IsWritable());
  EXPECT_EQ(bench.kvnd.GetTotalBlocks(), 900);
  EXPECT_EQ(bench.kvnd.GetFreeBlocks(), 800u);

  // A supplementary descriptor, wherever it stands, goes before the primary.
  ASSERT_TRUE(CmdWrite10(d, 18, 1, VolumeDescriptor(2, 150).data(), 2048));
  // Block 18 lies behind the terminator in block 17, yet its descriptor counts: type 255 does not
  // end the search. 900 - 150 leaves the 750 below.
  EXPECT_EQ(RecordedVolumeSize(d), 150u);
  EXPECT_EQ(bench.kvnd.GetFreeBlocks(), 750u);

  // A volume larger than the track leaves nothing, not a wrapped count.
  ASSERT_TRUE(CmdWrite10(d, 18, 1, VolumeDescriptor(2, 5000).data(), 2048));
  // In 32 unsigned bits, 900 - 5000 would come out as 4,294,963,196.
  EXPECT_EQ(bench.kvnd.GetFreeBlocks(), 0u);
}

TEST(MediumDetection, CurrentProfileGivesTheType) {
  struct ProfileType {
    uint16_t Profile;
    uint8_t Type;
  };
  for (const ProfileType p : {ProfileType{0x001B, mtDVDPLUSR}, ProfileType{0x0015, mtUNKNOWN},
                              ProfileType{0x0042, mtBDRRR}, ProfileType{0x0051, mtHDDVDR},
                              ProfileType{0x0022, mtDDCDRW}}) {
    Bench bench(platform::kProfileCdR);
    // GET CONFIGURATION returns the current profile big-endian in bytes 6 and 7: 001Bh goes out as
    // 00h, 1Bh. The medium is a CD-R and no expected type is mtCDR, so the result must come from
    // this answer.
    bench.drive->Hook = Answer(0x46, Bytes({0, 0, 0, 12, 0, 0, p.Profile >> 8, p.Profile & 255}));
    EXPECT_EQ(DetectMediaType(bench.Device()), p.Type) << p.Profile;
    uint16_t hostOrder;
    std::memcpy(&hostOrder, bench.Device().FConfig + 6, 2);
    EXPECT_EQ(hostOrder, p.Profile) << "kept in host order";
  }
}

// Rewrites byte 6 of the ATIP the drive returns.
CommandHook AtipByte6(uint8_t value) {
  // Returning false leaves a command to the virtual drive; just READ TOC/PMA/ATIP (43h) with
  // format 4 is answered here. value is captured by copy because the hook outlives this call.
  return [value](const uint8_t* cdb, platform::DataDirection, uint8_t* buffer, uint32_t length,
                 platform::ScsiResult& result) {
    if (cdb[0] != 0x43 || (cdb[2] & 0x0F) != 4) return false;
    std::vector<uint8_t> atip(28, 0);
    // The length field does not count its own two bytes: 28 - 2 = 26.
    atip[1] = 26;
    atip[4] = 0xD0;
    // Bit 6 tells rewritable from write-once: C0h has it, 80h has not.
    atip[6] = value;
    std::copy_n(atip.begin(), std::min<size_t>(atip.size(), length), buffer);
    result = Good();
    return true;
  };
}

TEST(MediumDetection, WithoutGetConfigurationTheAtipTellsTheCd) {
  struct Fallback {
    const char* Name;
    uint16_t Profile;
    std::optional<uint8_t> Atip6;  // a drive-made ATIP byte 6
    uint8_t Type;
  };
  // Disc information tells erasable or not and no more, so without an ATIP the pressed CD comes
  // out as mtCDR and the DVD+RW as mtCDRW.
  const Fallback cases[] = {
      {"CD-RW's own ATIP (C0h)", platform::kProfileCdRw, std::nullopt, mtCDRW},
      {"CD-R's own ATIP (80h)", platform::kProfileCdR, std::nullopt, mtCDR},
      {"ATIP C0h", platform::kProfileCdRom, 0xC0, mtCDRW},
      {"ATIP 80h", platform::kProfileCdRom, 0x80, mtCDR},
      {"ATIP 00h", platform::kProfileCdRom, 0x00, mtCDROM},
      // No ATIP: the disc information's erasable bit decides.
      {"pressed CD", platform::kProfileCdRom, std::nullopt, mtCDR},
      {"DVD+RW", platform::kProfileDvdPlusRw, std::nullopt, mtCDRW},
      {"empty tray", platform::kProfileNone, std::nullopt, mtUNKNOWN},
  };
  for (const Fallback& c : cases) {
    SCOPED_TRACE(c.Name);
    Bench bench(c.Profile);
    bench.medium->SetRefuseGetConfiguration(true);
    if (c.Atip6) bench.drive->Hook = AtipByte6(*c.Atip6);
    EXPECT_EQ(DetectMediaType(bench.Device()), c.Type);
    EXPECT_EQ(bench.drive->Sent.front().Cdb[0], 0x46) << "asked first, refused";
  }
  // Only the readiness test answers.
  Bench bench(platform::kProfileCdRom);
  bench.medium->SetRefuseGetConfiguration(true);
  bench.drive->Hook = Answer(0x51, {}, false);
  // With READ DISC INFORMATION (51h) failing too, a ready drive is all there is to go by. The same
  // pressed CD gave mtCDR above, while that command still answered.
  EXPECT_EQ(DetectMediaType(bench.Device()), mtCDROM);
}

TEST(Capabilities, FeatureProbesWithoutAMedium) {
  Bench bench(platform::kProfileNone);
  // Without a medium a feature counts only when the drive returns it: this
  // drive has DVD+RW (reading only), DVD-R without DVD-RW and BD writing;
  // every other probe gets the header alone, as a real drive answers.
  bench.drive->Hook = [](const uint8_t* cdb, platform::DataDirection, uint8_t* buffer, uint32_t length,
                         platform::ScsiResult& result) {
    if (cdb[0] != 0x46) return false;
    const uint16_t feature = GetBE16(cdb + 2);
    // Four bytes follow the length field: the rest of the header, and no feature.
    std::vector<uint8_t> answer = {0, 0, 0, 4, 0, 0, 0, 0};
    // A descriptor is a two-byte code, a flag byte, the length 4 of its data and the data. The
    // first data byte decides here: 40h has the DVD-RW bit (02h) clear, and 00h for 002Ah has the
    // write bit (01h) clear.
    if (feature == 0x002F) answer.insert(answer.end(), {0x00, 0x2F, 0x05, 4, 0x40, 0, 0, 0});
    if (feature == 0x002A) answer.insert(answer.end(), {0x00, 0x2A, 0x04, 4, 0x00, 0, 0, 0});
    if (feature == 0x0041) answer.insert(answer.end(), {0x00, 0x41, 0x04, 4, 0x01, 0, 0, 0});
    std::copy_n(answer.begin(), std::min<size_t>(answer.size(), length), buffer);
    result = Good();
    return true;
  };
  // The capabilities were first read when the bench selected the drive, before the hook was set,
  // so they must be read again.
  ASSERT_TRUE(ReadCapabilities(bench.Device()));
  TKorvendPro& kvnd = bench.kvnd;
  EXPECT_EQ(kvnd.DeviceCapability(DC_READ_DVDPLUSRDL), 0) << "needs the feature's own code";
  EXPECT_EQ(kvnd.DeviceCapability(DC_READ_DVDRW), 0) << "DVD-RW bit clear";
  EXPECT_EQ(kvnd.DeviceCapability(DC_WRITE_DVDRW), 0);
  EXPECT_EQ(kvnd.DeviceCapability(DC_READ_HDDVDROM), 0) << "an answer without the feature is not the feature";
  EXPECT_EQ(kvnd.DeviceCapability(DC_WRITE_HDDVDRAM), 0);
  EXPECT_EQ(kvnd.DeviceCapability(DC_READ_BDROM), 0);
  EXPECT_EQ(kvnd.DeviceCapability(DC_READ_DVDPLUSR), 1);
  EXPECT_EQ(kvnd.DeviceCapability(DC_WRITE_DVDPLUSR), 0) << "write bit clear";
  EXPECT_EQ(kvnd.DeviceCapability(DC_WRITE_BDRE), 1);
}

TEST(Capabilities, PageFlagsSpeedsAndFailures) {
  Bench bench(platform::kProfileCdR);
  TKorvendPro& kvnd = bench.kvnd;
  TSCSIDevice& d = bench.Device();
  EXPECT_EQ(d.FCapPage[0], 0x2A) << "read when the drive was selected";
  EXPECT_TRUE(d.FCaps[kCapReadMethod2]);
  EXPECT_TRUE(d.FCaps[kCapReadDvdRom]);
  uint16_t bufferKb;
  std::memcpy(&bufferKb, d.FCapPage + 12, 2);
  EXPECT_EQ(bufferKb, 4096) << "page words in host order";
  // Numbers without a capability give 0. 256 + DC_TEST_WRITE would hit a real one if the number
  // were cut to a byte.
  for (int n : {0, 15, 20, 33, 40, 43, 44, 71, 100, 255, 256 + DC_TEST_WRITE, -1}) {
    EXPECT_EQ(kvnd.DeviceCapability(n), 0) << n;
  }

  // The request is kept as given, while the drive settles on a speed it has: 2823 becomes 2822,
  // its 16x.
  EXPECT_TRUE(kvnd.SetSpeed(0, 2823));
  EXPECT_EQ(d.FRequestedReadSpeed, 0);
  EXPECT_EQ(d.FRequestedWriteSpeed, 2823);
  EXPECT_EQ(kvnd.GetWriteSpeed(), 2822) << "the speed the drive took";
  EXPECT_EQ(kvnd.GetReadSpeed(), 8467);
  EXPECT_EQ(kvnd.GetMaxWriteSpeed(), 8467);
  EXPECT_EQ(kvnd.GetDeviceMaxWriteSpeed(), 8467);
  EXPECT_EQ(kvnd.GetDeviceMaxReadSpeed(), 8467);
  // Cleared so that the count covers a single GetWriteSpeed call, which asks the drive anew: 2 + 1
  // + 7 = 10 commands.
  bench.drive->Sent.clear();
  kvnd.GetWriteSpeed();
  ASSERT_EQ(bench.drive->Sent.size(), 10u) << "two page 2Ah, the page 30h probe, seven features";
  // The low six bits of CDB byte 2 are the page and the top two choose the values: AAh is page 2Ah
  // with 10b, the default values, and B0h is page 30h in the same way.
  EXPECT_EQ(bench.drive->Sent[0].Cdb[2], 0xAA);
  EXPECT_EQ(bench.drive->Sent[1].Cdb[2], 0x2A);
  EXPECT_EQ(bench.drive->Sent[2].Cdb[2], 0xB0);

  // A drive without page 2Ah: no speeds, no capabilities, no writer.
  bench.drive->Hook = Answer(0x5A, {}, false);
  // MODE SENSE (5Ah) now fails. The zeros show that a failed read does not leave the earlier 2822
  // or 8467 in place.
  EXPECT_EQ(kvnd.GetWriteSpeed(), 0);
  EXPECT_EQ(kvnd.GetDeviceMaxReadSpeed(), 0);
  EXPECT_EQ(kvnd.DeviceCapability(DC_WRITE_CDR), 0);
  EXPECT_FALSE(kvnd.IsWriter());
}

// The fixed trace file lives in the user's state folder.
class CapabilityActions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value is copied because setenv may invalidate the pointer from getenv.
    if (const char* old = std::getenv("XDG_STATE_HOME")) saved_ = old;
    ::setenv("XDG_STATE_HOME", state_.Path().c_str(), 1);
  }
  // The environment belongs to the whole process, so later tests would otherwise be pointed at a
  // deleted folder. A variable that was not set is unset again, not set to an empty text.
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_STATE_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_STATE_HOME");
    }
  }
  testing_support::TempDir state_;
  std::optional<std::string> saved_;
};

TEST_F(CapabilityActions, TraceOnAndOffAndShortAddresses) {
  Bench bench(platform::kProfileCdR);
  TKorvendPro& kvnd = bench.kvnd;
  EXPECT_EQ(kvnd.DeviceCapability(DC_TRACE_OFF), 0) << "no trace open";
  EXPECT_EQ(kvnd.DeviceCapability(DC_TRACE_ON), 1);
  kvnd.TestUnitReady();
  EXPECT_EQ(kvnd.DeviceCapability(DC_TRACE_OFF), 1);
  const std::string trace = testing_support::ReadWholeFile(state_ / "ombrel/kvndp.elg");
  // rfind with position 0 matches at the start or not at all, so 0 means that the file begins with
  // the version line.
  EXPECT_EQ(trace.rfind(std::string(kEngineVersion) + "\r\n", 0), 0u);
  EXPECT_NE(trace.find("TEST UNIT READY"), std::string::npos);

  EXPECT_FALSE(bench.Device().FClearWrite10HighLba);
  // Sets the flag and still answers 0, so this result does not tell whether the action was done.
  EXPECT_EQ(kvnd.DeviceCapability(DC_WRITE10_SHORT_LBA), 0);
  EXPECT_TRUE(bench.Device().FClearWrite10HighLba);
}

TEST(TrayAndCache, EjectLoadAndSynchronize) {
  Bench bench(platform::kProfileCdR);
  TKorvendPro& kvnd = bench.kvnd;
  ASSERT_TRUE(kvnd.EjectMedia(true));
  // Byte 1 is 01h for true, which asks for an answer before the tray has finished moving, and 00h
  // for false below. Byte 4 is 02h to eject and 03h to load.
  EXPECT_EQ(bench.Last().Cdb, Bytes({0x1B, 0x01, 0, 0, 0x02, 0}));
  EXPECT_FALSE(kvnd.TestUnitReady());
  // 14850 is 3A02h, the sense codes 3Ah and 02h in one number: 58 * 256 + 2.
  EXPECT_EQ(kvnd.GetLastErrorText(), "Hardware Error 14850") << "medium not present, tray open";
  ASSERT_TRUE(kvnd.LoadMedia(false));
  EXPECT_EQ(bench.Last().Cdb, Bytes({0x1B, 0x00, 0, 0, 0x03, 0}));
  // Has to come before TestUnitReady, which would otherwise meet the medium-changed report.
  EXPECT_TRUE(kvnd.PollUnitReady()) << "answers true and takes the medium-changed report";
  EXPECT_TRUE(kvnd.TestUnitReady());
  EXPECT_TRUE(kvnd.SynchronizeCache());
  // Start block and count are both zero, which means the whole medium.
  EXPECT_EQ(bench.Last().Cdb, Bytes({0x35, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(TransferRate, AverageOverTheHistory) {
  TKorvendPro kvnd(false);
  TSCSIDevice& d = testing_support::DeviceOf(kvnd);
  AddTransferSample(d, 512, platform::kPerformanceFrequency);
  EXPECT_EQ(AverageTransferRate(d), 0u) << "no tick length before a recording starts";
  ResetTransferHistory(d);
  AddTransferSample(d, 512, platform::kPerformanceFrequency);  // 512 bytes in one second
  EXPECT_EQ(AverageTransferRate(d), 512u);
  AddTransferSample(d, 1, platform::kPerformanceFrequency);
  EXPECT_EQ(AverageTransferRate(d), 257u) << "513 bytes in two seconds, rounded up";

  // The ring holds 64 transfers; an index out of range starts it again.
  ResetTransferHistory(d);
  for (int i = 0; i < 64; ++i) AddTransferSample(d, 1000, platform::kPerformanceFrequency / 1000);
  // One past the last slot; the wrap waits for the next sample.
  EXPECT_EQ(d.FSampleIndex, 64);
  EXPECT_EQ(AverageTransferRate(d), 1000000u);
  AddTransferSample(d, 3000, platform::kPerformanceFrequency / 1000);
  EXPECT_EQ(d.FSampleIndex, 1);
  EXPECT_EQ(d.FSampleBytes[0], 3000);
  // The 65th sample took the place of the first: 63 * 1000 + 3000 = 66,000 bytes in 64 ms.
  EXPECT_EQ(AverageTransferRate(d), 1031250u);
  ResetTransferHistory(d);
  EXPECT_EQ(AverageTransferRate(d), 0u);
}

TEST(TransferRate, MeasuredSpeedsAnswerThePreviousFigure) {
  TKorvendPro kvnd(false);
  ResetTransferHistory(testing_support::DeviceOf(kvnd));
  AddTransferSample(testing_support::DeviceOf(kvnd), 1048577, platform::kPerformanceFrequency);
  EXPECT_EQ(kvnd.GetActualWriteSpeed(), 0) << "first call";
  // A call returns the figure stored by the call before and stores a new one: 1,048,577 / 1024
  // rounds up to 1025.
  EXPECT_EQ(kvnd.GetActualWriteSpeed(), 1025) << "1 MiB and a byte per second, rounded up";
  EXPECT_EQ(kvnd.GetActualReadSpeed(), 0) << "a sample of its own";
  ResetTransferHistory(testing_support::DeviceOf(kvnd));
  // The reset shows one call late: the stored 1025 comes out first, then 0. The read side still
  // holds 1025 from its own first call.
  EXPECT_EQ(kvnd.GetActualWriteSpeed(), 1025);
  EXPECT_EQ(kvnd.GetActualWriteSpeed(), 0);
  EXPECT_EQ(kvnd.GetActualReadSpeed(), 1025);
}

}  // namespace
