// The front ends' D-Bus calls against a private bus with stand-in
// services: logind's sleep inhibitor is taken with the recording's reason
// and released by closing the descriptor logind handed out; without a bus
// or without logind the caller hears why, once; notifications reach the
// notification service.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "desktop/Notification.h"
#include "desktop/SleepInhibitor.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnv.h"

namespace {

using namespace std::chrono_literals;
using testing_support::BusStandIn;
using testing_support::PrivateBus;
using testing_support::ScopedEnv;

constexpr auto kLimit = 20s;

TEST(SleepInhibitor, HoldsUntilReleasedAndHoldsOnceAtATime) {
  PrivateBus bus;
  BusStandIn logind(bus, "logind");
  ASSERT_TRUE(logind.Ready());
  const ScopedEnv systemBus("DBUS_SYSTEM_BUS_ADDRESS", bus.Address());
  std::vector<std::string> reports;
  desktop::SleepInhibitor inhibitor([&](const std::string& reason) { reports.push_back(reason); });

  ASSERT_TRUE(inhibitor.Hold(desktop::kRecordingReason));
  EXPECT_TRUE(inhibitor.Held());
  EXPECT_EQ(logind.Calls().WaitForLine("inhibit 1 ", kLimit),
            "inhibit 1 " + testing_support::InhibitArguments("Recording a disc"));
  EXPECT_TRUE(inhibitor.Hold(desktop::kRecordingReason)) << "a second Hold keeps the one held";
  inhibitor.Release();
  EXPECT_FALSE(inhibitor.Held());
  EXPECT_EQ(logind.Calls().WaitForLine("release 1", kLimit), "release 1");

  {
    const desktop::SleepInhibition erasing(inhibitor, desktop::kErasingReason);
    EXPECT_EQ(logind.Calls().WaitForLine("inhibit 2 ", kLimit),
              "inhibit 2 " + testing_support::InhibitArguments("Erasing a disc"));
  }
  EXPECT_EQ(logind.Calls().WaitForLine("release 2", kLimit), "release 2");
  EXPECT_EQ(logind.Calls().LinesStartingWith("inhibit").size(), 2u);
  EXPECT_TRUE(reports.empty());
}

TEST(SleepInhibitor, WithoutABusOrLogindSaysWhyOnceAndGoesOn) {
  PrivateBus bus;  // a bus where no logind runs
  ASSERT_TRUE(bus.Running());
  for (const std::string& address : {std::string(testing_support::kNoBusAddress), bus.Address()}) {
    const ScopedEnv systemBus("DBUS_SYSTEM_BUS_ADDRESS", address);
    std::vector<std::string> reports;
    desktop::SleepInhibitor inhibitor([&](const std::string& reason) { reports.push_back(reason); });
    EXPECT_FALSE(inhibitor.Hold(desktop::kRecordingReason)) << address;
    EXPECT_FALSE(inhibitor.Held());
    inhibitor.Release();
    EXPECT_FALSE(inhibitor.Hold(desktop::kRecordingReason)) << address;
    ASSERT_EQ(reports.size(), 1u) << address;
    EXPECT_NE(reports[0].find(address == bus.Address() ? "logind" : "no system bus"), std::string::npos) << reports[0];
  }
}

TEST(Notification, ReachesTheNotificationService) {
  PrivateBus bus;
  BusStandIn service(bus, "notifications");
  ASSERT_TRUE(service.Ready());
  {
    const ScopedEnv sessionBus("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    EXPECT_TRUE(desktop::Notify("Recording finished", "The disc is written."));
  }
  EXPECT_EQ(service.Calls().WaitForLine("notify", kLimit), "notify Ombrel|Recording finished|The disc is written.");
  const ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", testing_support::kNoBusAddress);
  EXPECT_FALSE(desktop::Notify("Recording finished", "nobody listens"));
}

}  // namespace
