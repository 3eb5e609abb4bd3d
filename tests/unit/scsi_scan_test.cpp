// Drive enumeration: list order, addresses, descriptions, selection.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/SgioTransport.h"
#include "scsi_test_support.h"
#include "support/TempDir.h"
#include "support/ComponentPeer.h"

using namespace scsitest;
using engine::TKorvendPro;
using testing_support::TempDir;

namespace {

TEST(ScsiScan, DrivesWithoutAddressFollowTheOthersWithTheNextHostNumber) {
  TempDir dir;
  TKorvendPro kvnd(false);
  // The machine's drives come first, then the virtual ones in order.
  auto machine = Medium(dir, "machine.img", platform::kProfileCdR);
  machine->SetAddress(platform::ScsiAddress{3, 0, 0});
  std::shared_ptr<platform::ScsiDrive> machineDrive = machine;
  engine::SetDriveSource(testing_support::DeviceOf(kvnd), [machineDrive] {
    platform::ScsiDriveList list;
    struct Borrowed : platform::ScsiDrive {
      std::shared_ptr<platform::ScsiDrive> D;
      std::string Path() const override { return D->Path(); }
      bool QueryAddress(platform::ScsiAddress& a) override { return D->QueryAddress(a); }
      bool Open(platform::OpenMode m, uint32_t& e) override { return D->Open(m, e); }
      void Close() override { D->Close(); }
      bool IsOpen() const override { return D->IsOpen(); }
      platform::ScsiResult Execute(const uint8_t* c, size_t n, platform::DataDirection d, uint8_t* b, uint32_t l,
                                   uint32_t t) override {
        return D->Execute(c, n, d, b, l, t);
      }
    };
    auto borrowed = std::make_unique<Borrowed>();
    borrowed->D = machineDrive;
    list.push_back(std::move(borrowed));
    return list;
  });
  auto noAddress1 = Medium(dir, "first.img", platform::kProfileDvdPlusR);
  auto addressed = Medium(dir, "second.img", platform::kProfileBdR);
  auto noAddress2 = Medium(dir, "third.img", platform::kProfileCdRw);
  auto unreadable = Medium(dir, "fourth.img", platform::kProfileCdRw);
  noAddress1->SetAddress(std::nullopt);
  noAddress2->SetAddress(std::nullopt);
  addressed->SetAddress(platform::ScsiAddress{1, 4, 2});
  unreadable->SetOpenErrors(EACCES, EACCES);
  for (auto& d : {noAddress1, addressed, noAddress2, unreadable}) kvnd.AddVirtualDrive(d);
  noAddress2->InjectBusy(1);  // its INQUIRY at scan time fails

  ASSERT_TRUE(kvnd.ScanDevices(false, "", ""));
  ASSERT_EQ(kvnd.GetDeviceCount(), 4);
  const std::string id = ": OMBREL   VIRTUAL RECORDER 1.00 ";
  EXPECT_EQ(kvnd.GetDeviceName(0), "3:0:0," + machine->Path() + id);
  EXPECT_EQ(kvnd.GetDeviceName(1), "1:4:2," + addressed->Path() + id);
  EXPECT_EQ(kvnd.GetDeviceName(2), "4:0:0," + noAddress1->Path() + id);
  EXPECT_EQ(kvnd.GetDeviceName(3), "5:0:0," + noAddress2->Path() + ":    ") << "INQUIRY failed: empty texts";
  EXPECT_EQ(kvnd.GetDeviceName(4), "");
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FDrives[2].HostAdapter, 4);
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FDrives[3].DeviceType, engine::kCdRomDeviceType);

  ASSERT_TRUE(kvnd.SelectDevice(2));
  EXPECT_STREQ(testing_support::DeviceOf(kvnd).FVendor, "OMBREL  ");
  EXPECT_STREQ(testing_support::DeviceOf(kvnd).FProduct, "VIRTUAL RECORDER");
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FHostAdapter, 4);
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FDrive, noAddress1.get());
  EXPECT_FALSE(kvnd.SelectDevice(4));
  EXPECT_EQ(testing_support::DeviceOf(kvnd).FDrive, nullptr);
}

TEST(ScsiScan, OpticalDeviceNodesAreListedInNumericOrder) {
  TempDir dir;
  for (const char* name : {"sr10", "sr2", "sr0", "srx", "sg0", "sr", "sda", "sr1a"}) dir.WriteFile(name, "");
  const std::vector<std::string> paths = platform::ListOpticalDevicePaths(dir.Path());
  EXPECT_EQ(paths, (std::vector<std::string>{dir / "sr0", dir / "sr2", dir / "sr10"}));
}

TEST(ScsiScan, DescriptorSenseBecomesFixedSense) {
  const uint8_t descriptor[] = {0x72, 0x05, 0x24, 0x01, 0, 0, 0, 0};
  uint8_t fixed[24];
  platform::ToFixedSense(descriptor, sizeof descriptor, fixed);
  EXPECT_EQ(fixed[0], 0x70);
  EXPECT_EQ(fixed[2], 0x05);
  EXPECT_EQ(fixed[12], 0x24);
  EXPECT_EQ(fixed[13], 0x01);
  const uint8_t already[18] = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0x01};
  platform::ToFixedSense(already, sizeof already, fixed);
  EXPECT_EQ(fixed[2], 0x02);
  EXPECT_EQ(fixed[12], 0x3A);
  EXPECT_EQ(fixed[13], 0x01);
}

}  // namespace
