/*
 * Checks conversions between 100 ns tick counts and calendar fields, the bias given for two POSIX
 * zones, and messages posted across threads. ZoneScope changes TZ for the whole process, so each
 * zone case has its own block and the old zone is back before the next begins. In the message
 * tests other threads only post, and the unlocked vector and counter rely on the handler running
 * inside ProcessMessages or WaitAndProcess on the test's own thread.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/MessageWindow.h"
#include "platform/WinTime.h"

using namespace platform;

namespace {

// Sets TZ for one test and restores it afterwards.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    // The old value is copied because setenv may overwrite what getenv points to; hadOld_ tells a
    // TZ set to an empty string from one not set.
    if (const char* old = getenv("TZ")) saved_ = old, hadOld_ = true;
    setenv("TZ", zone, 1);
    // localtime_r need not read TZ again by itself, so tzset makes the new zone take effect.
    tzset();
  }
  ~ZoneScope() {
    if (hadOld_) setenv("TZ", saved_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool hadOld_ = false;
};

}  // namespace

TEST(PlatformTime, FileTimesAndCalendarTimesConvertBothWays) {
  const struct { uint64_t ticks; SYSTEMTIME st; } cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {kUnixEpochTicks, {1970, 1, 4, 1, 0, 0, 0, 0}},
      // 2000-02-29 13:45:30.250, a Tuesday
      {kUnixEpochTicks + (951831930ULL * 1000 + 250) * 10000, {2000, 2, 2, 29, 13, 45, 30, 250}},
  };
  for (const auto& c : cases) {
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToSystemTime(TicksToFileTime(c.ticks), st));
    EXPECT_EQ(st.wYear, c.st.wYear);
    EXPECT_EQ(st.wMonth, c.st.wMonth);
    EXPECT_EQ(st.wDayOfWeek, c.st.wDayOfWeek);
    EXPECT_EQ(st.wDay, c.st.wDay);
    EXPECT_EQ(st.wHour, c.st.wHour);
    EXPECT_EQ(st.wMinute, c.st.wMinute);
    EXPECT_EQ(st.wSecond, c.st.wSecond);
    EXPECT_EQ(st.wMilliseconds, c.st.wMilliseconds);
    FILETIME back;
    ASSERT_TRUE(SystemTimeToFileTime(st, back));
    EXPECT_EQ(FileTimeToTicks(back), c.ticks);
  }
  SYSTEMTIME bad{2001, 2, 0, 30, 0, 0, 0, 0};
  bad.wMonth = 13;
  FILETIME ignored;
  EXPECT_FALSE(SystemTimeToFileTime(bad, ignored));
}

TEST(PlatformTime, ZoneDataGivesStandardAndDaylightBias) {
  {
    ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    TIME_ZONE_INFORMATION tz;
    const uint32_t id = GetTimeZoneInformation(tz);
    // Bias is the minutes to add to local time to reach UTC, so one hour east gives -60.
    EXPECT_EQ(tz.Bias, -60);
    EXPECT_EQ(tz.DaylightBias, -60);
    EXPECT_TRUE(id == TIME_ZONE_ID_STANDARD || id == TIME_ZONE_ID_DAYLIGHT);
    struct tm now;
    const time_t t = time(nullptr);
    localtime_r(&t, &now);
    // The expected id follows the current date, so the test holds in summer and in winter.
    EXPECT_EQ(id, now.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD);
  }
  {
    ZoneScope zone("IST-5:30");  // no daylight time
    TIME_ZONE_INFORMATION tz;
    EXPECT_EQ(GetTimeZoneInformation(tz), TIME_ZONE_ID_UNKNOWN);
    EXPECT_EQ(tz.Bias, -330);
    EXPECT_EQ(tz.DaylightBias, 0);
    FILETIME local;
    ASSERT_TRUE(FileTimeToLocalFileTime(TicksToFileTime(kUnixEpochTicks), local));
    // 330 minutes are 19800 seconds, or 198000000000 ticks.
    EXPECT_EQ(FileTimeToTicks(local), kUnixEpochTicks + 330ULL * 60 * 10000000);
  }
}

TEST(PlatformMessageWindow, MessagesFromManyThreadsArriveInPostingOrderPerThread) {
  std::vector<TMessage> received;
  TMessageWindow window([&](TMessage& m) { received.push_back(m); });
  int wakes = 0;
  std::mutex wakeMutex;
  window.SetWakeHook([&] { std::lock_guard<std::mutex> lock(wakeMutex); ++wakes; });

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&window, t] {
      for (int i = 0; i < 100; ++i) window.PostMessage(WM_USER + 1, t, i);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(window.Pending(), 400u);
  EXPECT_EQ(window.ProcessMessages(), 400);
  EXPECT_EQ(wakes, 400);
  std::vector<intptr_t> last(4, -1);
  for (const TMessage& m : received) {
    // WParam is the thread and LParam its counter: from -1 on, each message must come one after
    // its thread's last, while threads may interleave freely.
    EXPECT_EQ(m.LParam, last[static_cast<size_t>(m.WParam)] + 1);
    last[static_cast<size_t>(m.WParam)] = m.LParam;
  }
}

TEST(PlatformMessageWindow, WaitReturnsAsSoonAsAMessageIsPosted) {
  int handled = 0;
  TMessageWindow window([&](TMessage&) { ++handled; });
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    window.PostMessage(WM_USER + 102, 0, 1);
  });
  // Generous limit: the wait must end through the post, not the timeout.
  while (handled == 0) window.WaitAndProcess(std::chrono::seconds(30));
  poster.join();
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(window.WaitAndProcess(std::chrono::milliseconds(1)), 0);
}
