// The MMC command set as the transport receives it: command blocks,
// directions and lengths; the write parameters page for each medium type;
// the streaming descriptor and the DVD time stamp; responses kept in the
// device context.
#include <gtest/gtest.h>

#include <functional>

#include "engine/krvCommonLib.h"
#include "engine/krvDeviceTypes.h"
#include "engine/krvMMC.h"
#include "engine/krvMediaInfo.h"
#include "mmc_test_support.h"

using namespace engine;
using namespace mmctest;
using platform::DataDirection;

namespace {

struct CommandCase {
  const char* Name;
  std::function<void(TSCSIDevice&)> Send;
  std::vector<uint8_t> Cdb;
  DataDirection Direction;
  uint32_t Length;
};

std::vector<uint8_t> g_data(65536, 0);

const std::vector<CommandCase>& CommandCases() {
  static const std::vector<CommandCase> cases = {
      {"test unit ready", [](TSCSIDevice& d) { CmdTestUnitReady(d); }, Bytes({0, 0, 0, 0, 0, 0}),
       DataDirection::None, 0},
      {"rewind unit", [](TSCSIDevice& d) { CmdRewindUnit(d); }, Bytes({1, 0, 0, 0, 0, 0}), DataDirection::None, 0},
      {"format unit", [](TSCSIDevice& d) { CmdFormatUnit(d, 0x11, g_data.data(), 12); },
       Bytes({0x04, 0x11, 0, 0, 0, 0}), DataDirection::Out, 12},
      {"inquiry", [](TSCSIDevice& d) { CmdInquiry(d, g_data.data()); }, Bytes({0x12, 0, 0, 0, 0x40, 0}),
       DataDirection::In, 64},
      {"load, immediate", [](TSCSIDevice& d) { CmdLoadMedium(d, true); }, Bytes({0x1B, 0x01, 0, 0, 0x03, 0}),
       DataDirection::None, 0},
      {"eject", [](TSCSIDevice& d) { CmdEjectMedium(d, false); }, Bytes({0x1B, 0, 0, 0, 0x02, 0}),
       DataDirection::None, 0},
      {"allow removal", [](TSCSIDevice& d) { CmdAllowMediumRemoval(d); }, Bytes({0x1E, 0, 0, 0, 0, 0}),
       DataDirection::None, 0},
      {"read format capacities", [](TSCSIDevice& d) { CmdReadFormatCapacities(d); },
       Bytes({0x23, 0, 0, 0, 0, 0, 0, 0, 0x7C, 0}), DataDirection::In, 124},
      {"read (10) at LBA 16", [](TSCSIDevice& d) { CmdRead10(d, 16, 1, g_data.data()); },
       Bytes({0x28, 0, 0, 0, 0, 0x10, 0, 0, 0x01, 0}), DataDirection::In, 2048},
      {"write (10)", [](TSCSIDevice& d) { CmdWrite10(d, 0x12345, 32, g_data.data(), 65536); },
       Bytes({0x2A, 0, 0x00, 0x01, 0x23, 0x45, 0, 0x00, 0x20, 0}), DataDirection::Out, 65536},
      {"synchronize cache, immediate", [](TSCSIDevice& d) { CmdSynchronizeCache(d, true); },
       Bytes({0x35, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}), DataDirection::None, 0},
      {"ATIP in MSF", [](TSCSIDevice& d) { CmdReadTocPmaAtip(d, 4, 0, true, g_data.data(), 30); },
       Bytes({0x43, 0x02, 0x04, 0, 0, 0, 0, 0, 0x1E, 0}), DataDirection::In, 30},
      {"get configuration", [](TSCSIDevice& d) { CmdGetConfiguration(d, g_data.data(), 114, 0x002A); },
       Bytes({0x46, 0x02, 0x00, 0x2A, 0, 0, 0, 0x00, 0x72, 0}), DataDirection::In, 114},
      {"read disc information", [](TSCSIDevice& d) { CmdReadDiscInformation(d, g_data.data(), 42); },
       Bytes({0x51, 0, 0, 0, 0, 0, 0, 0x00, 0x2A, 0}), DataDirection::In, 42},
      {"read track information", [](TSCSIDevice& d) { CmdReadTrackInformation(d, 0xFF); },
       Bytes({0x52, 0x01, 0, 0, 0, 0xFF, 0, 0, 0x26, 0}), DataDirection::In, 38},
      {"reserve track", [](TSCSIDevice& d) { CmdReserveTrack(d, 0x01020304); },
       Bytes({0x53, 0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0}), DataDirection::None, 0},
      {"mode select", [](TSCSIDevice& d) { CmdModeSelect10(d, g_data.data(), 60); },
       Bytes({0x55, 0x10, 0, 0, 0, 0, 0, 0x00, 0x3C, 0}), DataDirection::Out, 60},
      {"mode sense, default values", [](TSCSIDevice& d) { CmdModeSense10(d, g_data.data(), 512, true, 0x2A); },
       Bytes({0x5A, 0, 0xAA, 0, 0, 0, 0, 0x02, 0x00, 0}), DataDirection::In, 512},
      {"close function 3, track 0", [](TSCSIDevice& d) { CmdCloseTrackSession(d, false, 3, 0); },
       Bytes({0x5B, 0, 0x03, 0, 0, 0, 0, 0, 0, 0}), DataDirection::None, 0},
      {"close function 1, track 2, immediate", [](TSCSIDevice& d) { CmdCloseTrackSession(d, true, 1, 2); },
       Bytes({0x5B, 0x01, 0x01, 0, 0, 0x02, 0, 0, 0, 0}), DataDirection::None, 0},
      {"close track 1", [](TSCSIDevice& d) { CmdCloseTrackOrSession(d, true, false, 1); },
       Bytes({0x5B, 0, 0x01, 0, 0, 0x01, 0, 0, 0, 0}), DataDirection::None, 0},
      {"close session, immediate", [](TSCSIDevice& d) { CmdCloseTrackOrSession(d, false, true, 0); },
       Bytes({0x5B, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0}), DataDirection::None, 0},
      {"read buffer capacity", [](TSCSIDevice& d) { CmdReadBufferCapacity(d); },
       Bytes({0x5C, 0, 0, 0, 0, 0, 0, 0, 0x20, 0}), DataDirection::In, 32},
      {"quick blank", [](TSCSIDevice& d) { CmdBlank(d, true); }, Bytes({0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       DataDirection::None, 0},
      {"full blank", [](TSCSIDevice& d) { CmdBlank(d, false); }, Bytes({0xA1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       DataDirection::None, 0},
      {"set streaming", [](TSCSIDevice& d) { CmdSetStreaming(d, g_data.data(), 28); },
       Bytes({0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x1C, 0}), DataDirection::Out, 28},
      {"set cd speed 0 and 2823", [](TSCSIDevice& d) { CmdSetCdSpeed(d, 0, 2823); },
       Bytes({0xBB, 0x01, 0xFF, 0xFF, 0x0B, 0x07, 0, 0, 0, 0, 0, 0}), DataDirection::None, 0},
      {"send dvd structure", [](TSCSIDevice& d) { CmdSendDvdStructure(d, 0x0F, g_data.data(), 22); },
       Bytes({0xBF, 0, 0, 0, 0, 0, 0, 0x0F, 0x00, 0x16, 0, 0}), DataDirection::Out, 22},
  };
  return cases;
}

TEST(MmcCommands, CommandBlocksReachTheTransportAsBuilt) {
  Bench bench(platform::kProfileCdR);
  for (const CommandCase& c : CommandCases()) {
    SCOPED_TRACE(c.Name);
    bench.drive->Sent.clear();
    c.Send(bench.Device());
    ASSERT_FALSE(bench.drive->Sent.empty());
    const SentCommand& sent = bench.Last();  // a timed transfer may ask for the speeds first
    EXPECT_EQ(sent.Cdb, c.Cdb);
    EXPECT_EQ(sent.Direction, c.Direction);
    EXPECT_EQ(sent.Length, c.Length);
  }
}

// The drive's MODE SENSE answer for page 05h with an 8-byte block
// descriptor between the header and the page, and two marked last bytes.
CommandHook PageAfterBlockDescriptor(platform::VirtualDrive& inner) {
  return [&inner](const uint8_t* cdb, DataDirection, uint8_t* buffer, uint32_t length,
                  platform::ScsiResult& result) {
    if (cdb[0] == 0x55) {  // taken as sent
      result = Good();
      return true;
    }
    if (cdb[0] != 0x5A || (cdb[2] & 0x3F) != 0x05) return false;
    std::vector<uint8_t> page(512, 0);
    const uint8_t sense[10] = {0x5A, 0, 0x05, 0, 0, 0, 0, 0x02, 0x00, 0};
    result = inner.Execute(sense, 10, DataDirection::In, page.data(), 512, 1000);
    std::vector<uint8_t> answer(page.begin(), page.begin() + 8);
    answer[7] = 8;  // block descriptor length
    for (int i = 0; i < 8; ++i) answer.push_back(static_cast<uint8_t>(0xB0 + i));
    answer.insert(answer.end(), page.begin() + 8, page.begin() + 8 + 2 + page[9]);
    answer[answer.size() - 2] = 0xAB;
    answer[answer.size() - 1] = 0xCD;
    PutBE16(answer.data(), static_cast<uint16_t>(answer.size() - 2));
    std::copy_n(answer.begin(), std::min<size_t>(answer.size(), length), buffer);
    return true;
  };
}

TEST(MmcWriteParameters, PageAfterABlockDescriptorGoesBackWithItsHeader) {
  Bench bench(platform::kProfileCdR);
  bench.drive->Hook = PageAfterBlockDescriptor(*bench.medium);
  ASSERT_TRUE(SetWriteParameters(bench.Device(), false, true, mtCDR, false));
  const SentCommand& select = bench.Last();
  ASSERT_EQ(select.Cdb[0], 0x55);
  const uint32_t pageLength = 0x32;
  EXPECT_EQ(select.Length, 16 + pageLength + 2);
  EXPECT_EQ(GetBE16(select.Cdb.data() + 7), 16 + pageLength + 2);
  const std::vector<uint8_t>& list = select.DataOut;
  EXPECT_EQ(list[7], 8) << "header as returned";
  EXPECT_EQ(list[8], 0xB0) << "block descriptor as returned";
  EXPECT_EQ(list[15], 0xB7);
  EXPECT_EQ(list[16], 0x05);
  EXPECT_EQ(list[17], pageLength);
  EXPECT_EQ(list[16 + 50], 0xAB) << "the drive's last two page bytes stay";
  EXPECT_EQ(list[16 + 51], 0xCD);
}

// The page image as it went out with MODE SELECT (after the 8-byte header).
std::vector<uint8_t> SentPage(const Bench& bench) {
  const SentCommand& select = bench.Last();
  EXPECT_EQ(select.Cdb[0], 0x55);
  EXPECT_EQ(select.Length, 8u + 0x32 + 2);
  if (select.DataOut.size() < 8 + 0x34) return std::vector<uint8_t>(0x34, 0);
  return {select.DataOut.begin() + 8, select.DataOut.begin() + 8 + 0x34};
}

struct PageCase {
  const char* Name;
  uint8_t MediaType;
  bool TestWrite, MultiSession;
  uint8_t Byte2;        // BUFE, LS_V, test write, write type
  uint8_t Byte3;        // multi-session, FP, track mode
  uint8_t LinkSize;     // byte 5
  uint32_t PacketSize;  // bytes 10..13
};

// Byte 2 keeps BUFE (40h) from the template in every page.
const PageCase kPageCases[] = {
    {"CD-R, test write", mtCDR, true, false, 0x51, 0xC4, 0, 0},
    {"CD-R, single session", mtCDR, false, false, 0x41, 0x04, 0, 0},
    {"CD-R, multi-session", mtCDR, false, true, 0x41, 0xC4, 0, 0},
    {"DDCD-R", mtDDCDR, false, false, 0x42, 0x05, 0, 0},
    {"DVD-R", mtDVDR, false, false, 0x60, 0xE5, 16, 16},
    {"DVD-RW sequential", mtDVDRWSR, false, false, 0x60, 0xC5, 16, 16},
    {"DVD-RW restricted overwrite", mtDVDRWRO, false, false, 0x60, 0xC5, 16, 16},
    {"DVD+RW", mtDVDPLUSRW, false, false, 0x62, 0x04, 16, 0},
    {"DVD+R, single session", mtDVDPLUSR, false, false, 0x62, 0x04, 0, 0},
    {"DVD+R, multi-session", mtDVDPLUSR, false, true, 0x62, 0xE4, 16, 16},
    {"DVD+R DL, multi-session", mtDVDPLUSRDL, false, true, 0x62, 0xC4, 0, 0},
    {"DVD+R DL, test write, single session", mtDVDPLUSRDL, true, false, 0x72, 0x04, 0, 0},
    {"BD-R", mtBDR, false, false, 0x41, 0x04, 0, 0},
};

TEST(MmcWriteParameters, PageForEachMediumType) {
  Bench bench(platform::kProfileCdR);
  bench.drive->Hook = Answer(0x55, {});  // the page is looked at, not judged
  for (const PageCase& c : kPageCases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(SetWriteParameters(bench.Device(), c.TestWrite, true, c.MediaType, c.MultiSession));
    const std::vector<uint8_t> page = SentPage(bench);
    EXPECT_EQ(page[0], 0x05);
    EXPECT_EQ(page[1], 0x32);
    EXPECT_EQ(page[2], c.Byte2);
    EXPECT_EQ(page[3], c.Byte3);
    EXPECT_EQ(page[4] & 0x0F, 8) << "mode 1";
    EXPECT_EQ(page[5], c.LinkSize);
    EXPECT_EQ(page[8], 0) << "session format";
    EXPECT_EQ(GetBE32(page.data() + 10), c.PacketSize);
    EXPECT_EQ(GetBE16(page.data() + 14), 150) << "audio pause";
    EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 16),
              std::vector<uint8_t>(bench.Device().FWriteParams, bench.Device().FWriteParams + 16));
  }
}

TEST(MmcWriteParameters, TheDriveTakesThePagesItCanWrite) {
  {
    Bench bench(platform::kProfileCdR);
    ASSERT_TRUE(SetWriteParameters(bench.Device(), true, true, mtCDR, false));
    const std::vector<uint8_t> page = SentPage(bench);
    EXPECT_EQ(page[2], 0x51);
    EXPECT_EQ(page[3] >> 6, 3) << "left at 11b from the template";
  }
  {
    Bench bench(platform::kProfileDvdPlusR);
    ASSERT_TRUE(SetWriteParameters(bench.Device(), false, false, mtDVDPLUSR, false));
    const std::vector<uint8_t> page = SentPage(bench);
    EXPECT_EQ(page[2] & 0x0F, 2) << "write type";
    EXPECT_EQ(page[3] & 0x0F, 4) << "track mode";
    EXPECT_EQ(page[3] & 0x20, 0) << "FP";
    EXPECT_EQ(GetBE32(page.data() + 10), 0u) << "packet size";
    EXPECT_EQ(page[5], 0) << "link size";
    EXPECT_EQ(page[2] & 0x20, 0x20) << "LS_V";
    // A DVD+R cannot simulate: the drive refuses the test write.
    EXPECT_FALSE(SetWriteParameters(bench.Device(), true, false, mtDVDPLUSR, false));
  }
}

TEST(MmcWriteParameters, FailedModeSenseSendsNothing) {
  Bench bench(platform::kProfileCdR);
  bench.drive->Hook = Answer(0x5A, {}, false);
  EXPECT_FALSE(SetWriteParameters(bench.Device(), false, true, mtCDR, false));
  EXPECT_TRUE(bench.drive->WithOpcode(0x55).empty());
}

TEST(MmcComposites, StreamingDescriptorAndTimestamp) {
  Bench bench(platform::kProfileDvdR);
  ASSERT_TRUE(SetStreamingPerformance(bench.Device(), 2295104, 22160, 11080, 1000, 1000));
  EXPECT_EQ(bench.Last().Cdb[0], 0xB6);
  EXPECT_EQ(bench.Last().DataOut, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x23, 0x05, 0x40, 0x00, 0x00, 0x56, 0x90,
                                         0x00, 0x00, 0x03, 0xE8, 0x00, 0x00, 0x2B, 0x48, 0x00, 0x00, 0x03, 0xE8}));

  platform::SYSTEMTIME t;
  t.wYear = 2024;
  t.wMonth = 2;
  t.wDay = 29;
  t.wHour = 23;
  t.wMinute = 59;
  t.wSecond = 8;
  ASSERT_TRUE(SendDvdTimestamp(bench.Device(), t));
  EXPECT_EQ(bench.Last().Cdb, Bytes({0xBF, 0, 0, 0, 0, 0, 0, 0x0F, 0x00, 0x16, 0, 0}));
  std::vector<uint8_t> expected = Bytes({0x00, 0x14, 0, 0, 0, 0, 0, 0});
  for (char ch : std::string("20240229235908")) expected.push_back(static_cast<uint8_t>(ch));
  EXPECT_EQ(bench.Last().DataOut, expected);
}

TEST(MmcResponses, TrackInformationIsKeptInHostOrder) {
  Bench bench(platform::kProfileCdR);
  TSCSIDevice& d = bench.Device();
  ASSERT_TRUE(CmdReadTrackInformation(d, 1));
  EXPECT_EQ(TrackInfoValue(d, kTrackDataLength), 46u);
  EXPECT_EQ(TrackInfoValue(d, kTrackStartAddress), 0u);
  EXPECT_EQ(TrackInfoValue(d, kTrackFreeBlocks), 359846u);
  EXPECT_EQ(TrackInfoValue(d, kTrackSize), 359846u);
  // A failed request leaves what the drive returned.
  EXPECT_FALSE(CmdReadTrackInformation(d, 9));
}

TEST(MmcResponses, BufferCapacityIsStoredWhateverTheStatus) {
  Bench bench(platform::kProfileCdR);
  TSCSIDevice& d = bench.Device();
  EXPECT_EQ(DriveBufferUsed(d), 0u) << "before any READ BUFFER CAPACITY";
  ASSERT_TRUE(CmdReadBufferCapacity(d));
  EXPECT_EQ(DriveBufferSize(d), 4u * 1024 * 1024);
  EXPECT_EQ(bench.kvnd.GetDriveBufferSize(), 4 * 1024 * 1024);
  bench.drive->Hook = Answer(0x5C, Bytes({0, 10, 0, 0, 0, 0, 0x03, 0xE8, 0, 0, 0x01, 0x90}), false);
  EXPECT_FALSE(CmdReadBufferCapacity(d));
  EXPECT_EQ(DriveBufferSize(d), 1000u);
  EXPECT_EQ(bench.kvnd.GetDriveBufferUsed(), 600);
}

// Blocks of the format capacities an answer lists.
uint32_t FormatCapacities(std::vector<uint8_t> answer, bool good = true) {
  Bench bench(platform::kProfileCdR);
  bench.drive->Hook = Answer(0x23, std::move(answer), good);
  return CmdReadFormatCapacities(bench.Device());
}

std::vector<uint8_t> Descriptor(uint32_t blocks, uint8_t type, uint32_t parameter) {
  return Bytes({int(blocks >> 24), int(blocks >> 16) & 255, int(blocks >> 8) & 255, int(blocks) & 255, type,
                int(parameter >> 16) & 255, int(parameter >> 8) & 255, int(parameter) & 255});
}

std::vector<uint8_t> CapacityList(std::initializer_list<std::vector<uint8_t>> descriptors) {
  std::vector<uint8_t> list = {0, 0, 0, static_cast<uint8_t>(8 * descriptors.size())};
  for (const auto& d : descriptors) list.insert(list.end(), d.begin(), d.end());
  return list;
}

TEST(MmcResponses, FormatCapacityDescriptorChoice) {
  // The full format descriptor of 2048-byte blocks wins among the first four.
  EXPECT_EQ(FormatCapacities(CapacityList({Descriptor(1000, 0x02, 2048), Descriptor(900, 0x00, 2048)})), 900u);
  EXPECT_EQ(FormatCapacities(CapacityList({Descriptor(1000, 0x02, 2048), Descriptor(800, 0x00, 16),
                                           Descriptor(700, 0x98, 2048)})),
            1000u);
  EXPECT_EQ(FormatCapacities(CapacityList({Descriptor(1000, 0x01, 2048), Descriptor(1, 0x40, 16),
                                           Descriptor(2, 0x40, 16), Descriptor(3, 0x40, 16),
                                           Descriptor(500, 0x00, 2048)})),
            1000u)
      << "a fifth descriptor is not looked at";
  EXPECT_EQ(FormatCapacities(CapacityList({Descriptor(12219392, 0x03, 2048)})), 0u) << "no medium present";
  EXPECT_EQ(FormatCapacities(CapacityList({Descriptor(900, 0x00, 2048)}), false), 0u) << "failed";
}

TEST(MmcResponses, SessionsAndTracksFromTheDiscInformation) {
  Bench bench(platform::kProfileCdR);
  TSCSIDevice& d = bench.Device();
  EXPECT_EQ(CountClosedSessions(d), 0) << "the one empty session is not counted";
  EXPECT_EQ(LastTrackInLastSession(d), 1);

  // One track in a closed session; the second session is open and empty.
  ASSERT_TRUE(SetWriteParameters(d, false, false, mtCDR, true));
  std::vector<uint8_t> blocks(16 * 2048, 0x11);
  ASSERT_TRUE(CmdWrite10(d, 0, 16, blocks.data(), static_cast<uint32_t>(blocks.size())));
  ASSERT_TRUE(CmdSynchronizeCache(d, false));
  ASSERT_TRUE(CmdCloseTrackOrSession(d, true, false, 1));
  ASSERT_TRUE(CmdCloseTrackOrSession(d, false, false, 0));
  EXPECT_EQ(CountClosedSessions(d), 1);
  EXPECT_EQ(LastTrackInLastSession(d), 2);

  // Without disc information: 1 only for a DVD-RAM.
  bench.drive->Hook = Answer(0x51, {}, false);
  EXPECT_EQ(CountClosedSessions(d), 0);
  EXPECT_EQ(LastTrackInLastSession(d), 0);
  Bench ram(platform::kProfileDvdRam);
  ram.drive->Hook = Answer(0x51, {}, false);
  EXPECT_EQ(CountClosedSessions(ram.Device()), 1);
}

TEST(MmcTimedTransfers, FeedTheSpeedFiguresAndTheHistory) {
  Bench bench(platform::kProfileDvdRam);
  TSCSIDevice& d = bench.Device();
  ResetTransferHistory(d);
  std::vector<uint8_t> block(65536, 0x5A);
  ASSERT_TRUE(CmdWrite10(d, 0, 32, block.data(), 65536));
  // The running speed was 0: the drive was asked for its write speed first.
  ASSERT_GE(bench.drive->Sent.size(), 2u);
  EXPECT_EQ(bench.drive->Sent.front().Cdb[0], 0x5A);
  EXPECT_EQ(d.FWriteRate.Commands, 1);
  EXPECT_EQ(d.FWriteRate.Bytes, 65536.0);
  EXPECT_GT(d.FWriteRate.Milliseconds, 0.0);
  EXPECT_GT(d.FWriteRate.Speed, 0);
  EXPECT_EQ(d.FSampleIndex, 1);
  EXPECT_EQ(d.FSampleBytes[0], 65536);
  EXPECT_GT(d.FSampleTicks[0], 0);

  bench.drive->Sent.clear();
  ASSERT_TRUE(CmdWrite10(d, 32, 32, block.data(), 65536));
  EXPECT_EQ(bench.drive->Sent.size(), 1u) << "a running speed is known now";
  std::vector<uint8_t> back(2048);
  ASSERT_TRUE(CmdRead10(d, 33, 1, back.data()));
  EXPECT_EQ(back[0], 0x5A);
  EXPECT_EQ(d.FReadRate.Bytes, 2048.0);
  EXPECT_EQ(d.FSampleIndex, 3) << "reads and writes share the ring";
  EXPECT_EQ(d.FSampleBytes[2], 2048);
  EXPECT_GT(AverageTransferRate(d), 0u);

  // Selecting the drive again starts the running figures afresh.
  ASSERT_TRUE(bench.kvnd.SelectDevice(0));
  EXPECT_EQ(d.FWriteRate.Bytes, 0.0);
  EXPECT_EQ(d.FWriteRate.Milliseconds, 0.0);
}

TEST(MmcTimedTransfers, ShortAddressSwitchReachesTheTransport) {
  Bench bench(platform::kProfileDvdRam);
  EXPECT_EQ(bench.kvnd.DeviceCapability(DC_WRITE10_SHORT_LBA), 0);
  std::vector<uint8_t> block(2048, 0x42);
  ASSERT_TRUE(CmdWrite10(bench.Device(), 0x00012345, 1, block.data(), 2048));
  EXPECT_EQ(bench.Last().Cdb, Bytes({0x2A, 0, 0x00, 0x00, 0x23, 0x45, 0, 0, 1, 0}));
}

}  // namespace
