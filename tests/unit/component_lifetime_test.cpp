// The component owns its workers: destroying it while a save to file or a
// linking pass runs aborts, wakes and joins them, and no event is raised
// once destruction has begun. Run under ASan and TSan as well.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "engine/krvKVNDPro.h"
#include "support/TempDir.h"

namespace {

using namespace engine;
using testing_support::TempDir;

// Counts reports and tells those that came once destruction had begun.
struct ReportLog {
  std::atomic<bool> destroying{false};
  std::atomic<int> reports{0};
  std::atomic<int> lateReports{0};

  void Count() {
    ++reports;
    if (destroying) ++lateReports;
  }
};

// Destroys the component at a random moment of its operation: from at once
// to a little past the time the whole operation takes here.
void DestroyAtRandomMoment(std::unique_ptr<TKorvendPro> kvnd, ReportLog& log, std::mt19937& random) {
  std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
  if (kvnd->MessageWindow()) kvnd->MessageWindow()->ProcessMessages();
  log.destroying = true;
  kvnd.reset();
}

class ComponentLifetime : public ::testing::TestWithParam<bool> {
 protected:
  std::unique_ptr<TKorvendPro> NewComponent(ReportLog& log) {
    auto kvnd = std::make_unique<TKorvendPro>(GetParam());
    kvnd->SetCacheSize(2);
    kvnd->SetOnWriteDone([&log](TKorvendPro*, uint8_t, bool) { log.Count(); });
    kvnd->SetOnGenerateSmartReferencesDone([&log](TKorvendPro*, bool, int64_t) { log.Count(); });
    return kvnd;
  }

  TempDir dir_;
};

TEST_P(ComponentLifetime, DestroyedWhileSavingToFile) {
  const std::string big = dir_.WriteFile("src/big.bin", testing_support::RandomBytes(6 << 20, 1));
  const std::string small = dir_.WriteFile("src/small.txt", "small");
  std::mt19937 random(7);
  for (int round = 0; round < 12; ++round) {
    ReportLog log;
    auto kvnd = NewComponent(log);
    ASSERT_TRUE(kvnd->InsertFile("\\", big).Entry);
    ASSERT_TRUE(kvnd->InsertFile("\\", small).Entry);
    ASSERT_GT(kvnd->PrepareImage(), 0);
    ASSERT_TRUE(kvnd->SaveToISOFile(dir_ / ("out" + std::to_string(round) + ".iso")));
    DestroyAtRandomMoment(std::move(kvnd), log, random);
    EXPECT_EQ(log.lateReports, 0) << "round " << round;
    EXPECT_LE(log.reports, 1) << "round " << round;
  }
}

TEST_P(ComponentLifetime, DestroyedWhileLinkingDuplicates) {
  const std::string content = testing_support::RandomBytes(4 << 20, 2);
  for (const char* name : {"a", "b", "c"}) dir_.WriteFile(std::string("src/") + name, content);
  std::mt19937 random(11);
  for (int round = 0; round < 12; ++round) {
    ReportLog log;
    auto kvnd = NewComponent(log);
    ASSERT_TRUE(kvnd->InsertDir("\\", dir_ / "src", "*", true, false));
    ASSERT_TRUE(kvnd->GenerateSmartReferences());
    DestroyAtRandomMoment(std::move(kvnd), log, random);
    EXPECT_EQ(log.lateReports, 0) << "round " << round;
    EXPECT_LE(log.reports, 1) << "round " << round;
  }
}

// The compilation's fixed tables (2.6 MB) live on the heap: a component
// fits on a 1 MiB thread stack (the tables alone would need 2.6 MB).
TEST(ComponentStack, FitsOnASmallThreadStack) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 1024 * 1024), 0);
  pthread_t thread;
  int added = -1;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* result) -> void* {
                  TKorvendPro kvnd(false);
                  kvnd.SetVolumeID("On a small stack");
                  *static_cast<int*>(result) = kvnd.MakeDir("\\", "folder") != nullptr ? 1 : 0;
                  return nullptr;
                },
                &added),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(added, 1);
}

INSTANTIATE_TEST_SUITE_P(Owner, ComponentLifetime, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "WithWindow" : "WithoutWindow";
                         });

}  // namespace
