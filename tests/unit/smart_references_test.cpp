#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/krvHash.h"
#include "engine/krvKVNDPro.h"
#include "engine/krvSmartReferences.h"
#include "support/TempDir.h"
#include "support/ComponentPeer.h"

using namespace engine;
using testing_support::TempDir;

namespace {

constexpr auto kEventTimeout = std::chrono::seconds(60);

std::string Pattern(size_t length, unsigned seed) {
  std::string out(length, '\0');
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>((i * 131 + seed * 7919) % 251);
  return out;
}

// A widely published pair of 128-byte messages that differ in six bytes but
// share one MD5 digest (79054025255FB1A26E4BC422AEF54EB4).
std::string CollisionA() {
  const char* hex =
      "d131dd02c5e6eec4693d9a0698aff95c2fcab58712467eab4004583eb8fb7f89"
      "55ad340609f4b30283e488832571415a085125e8f7cdc99fd91dbdf280373c5b"
      "d8823e3156348f5bae6dacd436c919c6dd53e2b487da03fd02396306d248cda0"
      "e99f33420f577ee8ce54b67080a80d1ec69821bcb6a8839396f9652b6ff72a70";
  std::string out;
  for (size_t i = 0; hex[i] != 0; i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return out;
}

std::string CollisionB() {
  std::string out = CollisionA();
  for (const size_t i : {19, 45, 59, 83, 109, 123}) out[i] = static_cast<char>(out[i] ^ 0x80);
  return out;
}

// A component without a message window and a scratch folder; files are
// added to the root in the order they are written.
class SmartReferences : public ::testing::Test {
 protected:
  TFileEntry* Add(const std::string& name, const std::string& content) {
    const std::string path = dir_.WriteFile(name, content);
    TEntryResult result = kvnd_.InsertFile("\\", path);
    EXPECT_NE(result.Entry, nullptr) << name;
    return result.Entry;
  }
  TFileEntry* AddSparse(const std::string& name, uint64_t size) {
    TEntryResult result = kvnd_.InsertFile("\\", dir_.WriteSparseFile(name, size));
    EXPECT_NE(result.Entry, nullptr) << name;
    return result.Entry;
  }
  TCompilation& Compilation() { return testing_support::CompilationOf(kvnd_); }

  std::optional<std::array<uint8_t, 16>> Digest(const TFileEntry* entry) { return DigestOf(Compilation(), *entry); }

  void ExpectLinked(const TFileEntry* entry, const TFileEntry* target) {
    EXPECT_EQ(entry->Link, target);
    EXPECT_FALSE(entry->HasSource());
    EXPECT_EQ(Digest(entry), Digest(target));
    EXPECT_EQ(target->Link, nullptr);
    EXPECT_TRUE(target->HasSource());
  }

  TempDir dir_;
  TKorvendPro kvnd_{false};
};

// Runs GenerateSmartReferences and waits for its event.
struct DoneEvent {
  TKorvendPro* Sender = nullptr;
  bool Failed = true;
  int64_t CanSaveBytes = -1;
  std::thread::id Thread;
};

DoneEvent GenerateAndWait(TKorvendPro& kvnd) {
  std::promise<DoneEvent> done;
  kvnd.SetOnGenerateSmartReferencesDone([&done](TKorvendPro* sender, bool failed, int64_t saved) {
    done.set_value({sender, failed, saved, std::this_thread::get_id()});
  });
  EXPECT_TRUE(kvnd.GenerateSmartReferences());
  std::future<DoneEvent> event = done.get_future();
  const auto deadline = std::chrono::steady_clock::now() + kEventTimeout;
  while (event.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
    if (kvnd.MessageWindow()) kvnd.MessageWindow()->WaitAndProcess(std::chrono::milliseconds(20));
    else event.wait_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(event.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  return event.valid() && event.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready
             ? event.get()
             : DoneEvent{};
}

}  // namespace

TEST_F(SmartReferences, TwoIdentical5000ByteFilesSaveThreeSectors) {
  const std::string content = Pattern(5000, 1);
  TFileEntry* first = Add("a.bin", content);
  TFileEntry* second = Add("b.bin", content);

  const TSmartReferenceRun run = LinkIdenticalFiles(Compilation());
  EXPECT_EQ(run.BytesSaved, 6144u);
  EXPECT_EQ(run.Links, 1);
  EXPECT_EQ(run.FilesHashed, 2);
  EXPECT_EQ(run.BytesHashed, 10000u);
  ExpectLinked(second, first);
  EXPECT_EQ(Digest(first), MD5Digest(content.data(), content.size()));
}

TEST_F(SmartReferences, EachFileHashedOnceAndOnlyEqualContentLinked) {
  // Size 5000: a, c and e are equal, b differs. Size 70000 (more than one
  // read): f and g are equal. The pair of size 128 shares its MD5 digest
  // but not its bytes; the third copy of it links. Files whose first and
  // last bytes no other file of their size shares (b, and y of the pair)
  // are never read whole.
  TFileEntry* a = Add("a", Pattern(5000, 1));
  TFileEntry* b = Add("b", Pattern(5000, 2));
  TFileEntry* c = Add("c", Pattern(5000, 1));
  TFileEntry* f = Add("f", Pattern(70000, 3));
  TFileEntry* collisionA = Add("x", CollisionA());
  TFileEntry* collisionB = Add("y", CollisionB());
  TFileEntry* collisionA2 = Add("z", CollisionA());
  TFileEntry* e = Add("e", Pattern(5000, 1));
  TFileEntry* g = Add("g", Pattern(70000, 3));

  const TSmartReferenceRun run = LinkIdenticalFiles(Compilation());
  EXPECT_EQ(run.FilesSampled, 9);
  EXPECT_EQ(run.FilesHashed, 7);
  EXPECT_EQ(run.BytesHashed, 3u * 5000 + 2 * 70000 + 2 * 128);
  EXPECT_EQ(run.Links, 4);
  EXPECT_EQ(run.BytesSaved, (2u * 3 + 35 + 1) * 2048);
  ExpectLinked(c, a);
  ExpectLinked(e, a);
  ExpectLinked(g, f);
  ExpectLinked(collisionA2, collisionA);
  for (const TFileEntry* own : {a, b, f, collisionA, collisionB}) {
    EXPECT_EQ(own->Link, nullptr);
    EXPECT_TRUE(own->HasSource());
  }
  EXPECT_EQ(Digest(a), MD5Digest(Pattern(5000, 1).data(), 5000));
  EXPECT_TRUE(Digest(f).has_value());
  EXPECT_FALSE(Digest(b).has_value());
  EXPECT_FALSE(Digest(collisionB).has_value());
}

TEST_F(SmartReferences, EqualDigestsAreConfirmedByteForByte) {
  // Digests known from an earlier run: the pair's common digest must not
  // link them, their bytes decide.
  TFileEntry* x = Add("x", CollisionA());
  TFileEntry* y = Add("y", CollisionB());
  SetDigest(Compilation(), *x, MD5Digest(CollisionA().data(), 128));
  SetDigest(Compilation(), *y, MD5Digest(CollisionB().data(), 128));
  ASSERT_EQ(Digest(x), Digest(y));

  const TSmartReferenceRun run = LinkIdenticalFiles(Compilation());
  EXPECT_EQ(run.FilesHashed, 0);
  EXPECT_EQ(run.FilesSampled, 0);
  EXPECT_GT(run.BytesCompared, 0u);
  EXPECT_EQ(run.Links, 0);
  EXPECT_EQ(y->Link, nullptr);
}

TEST_F(SmartReferences, FilesAlikeAtBothEndsAreHashedWhole) {
  // Equal in their first and last 4 KiB, different between: both are read
  // whole and stay apart; the third, a true copy, links.
  std::string middle = Pattern(300000, 4);
  const std::string other = middle.substr(0, 150000) + "!" + middle.substr(150001);
  TFileEntry* a = Add("a", middle);
  TFileEntry* b = Add("b", other);
  TFileEntry* copy = Add("c", middle);

  const TSmartReferenceRun run = LinkIdenticalFiles(Compilation());
  EXPECT_EQ(run.FilesHashed, 3);
  EXPECT_EQ(run.Links, 1);
  EXPECT_EQ(b->Link, nullptr);
  EXPECT_EQ(Digest(b), MD5Digest(other.data(), other.size()));
  ExpectLinked(copy, a);
}

TEST_F(SmartReferences, ManyFilesReadAheadOfTheDigestKeepTheirOwnDigests) {
  // More pieces than the reader holds at once, in files of several sizes
  // (exact multiples of 64 KiB among them), every second one a copy.
  std::vector<std::pair<TFileEntry*, std::string>> files;
  for (unsigned i = 0; i < 24; ++i) {
    const unsigned pair = i / 2;
    const size_t size = (pair % 3 == 0) ? 131072 : 100000 + 1000 * (pair % 3);
    const std::string content = Pattern(size, pair);
    std::string name = "f";  // (appended: GCC 12 at -O3 warns falsely on "f" + temporary)
    name += std::to_string(i);
    files.emplace_back(Add(name, content), content);
  }
  const TSmartReferenceRun run = LinkIdenticalFiles(Compilation());
  EXPECT_EQ(run.FilesHashed, 24);
  EXPECT_EQ(run.Links, 12);
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& [entry, content] = files[i];
    EXPECT_EQ(Digest(entry), MD5Digest(content.data(), content.size())) << i;
    if (i % 2 == 1) ExpectLinked(entry, files[i - 1].first);
  }
}

TEST_F(SmartReferences, WhatIsNeverReadOrLinked) {
  // Unique sizes, empty files and directories are no candidates for reading.
  Add("one", "x");
  Add("two", "xy");
  Add("big", Pattern(70000, 1));
  TFileEntry* empty1 = Add("empty1", "");
  TFileEntry* empty2 = Add("empty2", "");
  ASSERT_NE(kvnd_.MakeDir("\\", "folder"), nullptr);
  ASSERT_NE(kvnd_.MakeDir("\\", "folder2"), nullptr);
  // Equal content on disk now, but recorded with different sizes.
  TFileEntry* grown = Add("grown", "abc");
  dir_.WriteFile("grown", "abcd");
  Add("same", "abcd");

  const TSmartReferenceRun run = LinkIdenticalFiles(Compilation());
  EXPECT_EQ(run.FilesHashed, 0);
  EXPECT_EQ(run.Links, 0);
  EXPECT_EQ(run.BytesSaved, 0u);
  for (int32_t i = 0; i < Compilation().FFileCount; ++i) {
    EXPECT_EQ(Compilation().FFiles[i]->Link, nullptr);
    EXPECT_FALSE(Digest(Compilation().FFiles[i]).has_value());
  }
  EXPECT_FALSE(IsSmartReferenceCandidate(*empty1));
  EXPECT_FALSE(IsSmartReferenceCandidate(*empty2));
  EXPECT_TRUE(IsSmartReferenceCandidate(*grown));
}

TEST_F(SmartReferences, SecondRunReadsNothingAndMakesNoNewLinks) {
  TFileEntry* a = Add("a", Pattern(5000, 1));
  Add("b", Pattern(5000, 1));
  TFileEntry* c = Add("c", Pattern(5000, 2));
  Add("d", Pattern(5000, 2));
  ASSERT_EQ(LinkIdenticalFiles(Compilation()).Links, 2);

  // c now holds a's bytes on disk; its known digest still says otherwise,
  // and a second run must take the digests it has rather than read again.
  dir_.WriteFile("c", Pattern(5000, 1));
  const TSmartReferenceRun again = LinkIdenticalFiles(Compilation());
  EXPECT_EQ(again.FilesHashed, 0);
  EXPECT_EQ(again.BytesHashed + again.BytesCompared + again.BytesSampled, 0u);
  EXPECT_EQ(again.Links, 0);
  EXPECT_EQ(c->Link, nullptr);
  EXPECT_NE(Digest(c), Digest(a));

  // A copy added afterwards is hashed alone and linked to the first.
  TFileEntry* e = Add("e", Pattern(5000, 1));
  const TSmartReferenceRun third = LinkIdenticalFiles(Compilation());
  EXPECT_EQ(third.FilesHashed, 1);
  EXPECT_EQ(third.Links, 1);
  ExpectLinked(e, a);
  EXPECT_EQ(c->Link, nullptr);
}

TEST_F(SmartReferences, FileSetApartByItsEndsIsOnlySampledAgain) {
  // A file no other shares its ends with gets no digest; a later run looks
  // at its ends again (it may have changed) but reads it no further.
  Add("a", Pattern(5000, 1));
  Add("b", Pattern(5000, 1));
  TFileEntry* c = Add("c", Pattern(5000, 2));
  ASSERT_EQ(LinkIdenticalFiles(Compilation()).Links, 1);
  EXPECT_FALSE(Digest(c).has_value());

  const TSmartReferenceRun again = LinkIdenticalFiles(Compilation());
  EXPECT_EQ(again.FilesHashed, 0);
  EXPECT_EQ(again.BytesHashed + again.BytesCompared, 0u);
  EXPECT_EQ(again.BytesSampled, 2u * 2 * 4096);  // the ends of a and c
  EXPECT_EQ(again.Links, 0);
}

TEST_F(SmartReferences, UnreadableCandidateStaysUnlinkedAndTheRunEnds) {
  TFileEntry* gone = Add("gone", Pattern(5000, 1));
  TFileEntry* b = Add("b", Pattern(5000, 1));
  TFileEntry* c = Add("c", Pattern(5000, 1));
  std::filesystem::remove(dir_ / "gone");

  const DoneEvent event = GenerateAndWait(kvnd_);
  EXPECT_FALSE(event.Failed);
  EXPECT_EQ(event.CanSaveBytes, 6144);
  EXPECT_EQ(gone->Link, nullptr);
  EXPECT_FALSE(Digest(gone).has_value());
  ExpectLinked(c, b);
  EXPECT_EQ(kvnd_.GetState(), esIdle);
  EXPECT_EQ(kvnd_.GetSmartRefPosition(), kvnd_.GetSmartRefTotal());
  EXPECT_EQ(kvnd_.GetSmartRefTotal(), 9);
}

TEST_F(SmartReferences, AbortIsNoticedWithin64KiB) {
  TFileEntry* a = AddSparse("a", 1 << 20);
  TFileEntry* b = AddSparse("b", 1 << 20);
  Compilation().FAbort = 1;

  const TSmartReferenceRun run = LinkIdenticalFiles(Compilation());
  EXPECT_EQ(run.BytesHashed, kBlockSize);
  EXPECT_EQ(run.Links, 0);
  EXPECT_FALSE(Digest(a).has_value());
  EXPECT_FALSE(Digest(b).has_value());
  EXPECT_EQ(Compilation().FState, esAborting);
  EXPECT_EQ(Compilation().FErrorCode, ecAborted);
}

TEST_F(SmartReferences, AbortWhileRunningReportsFailure) {
  // Enough identical data that the run cannot end before the abort lands.
  for (const char* name : {"a", "b", "c"}) AddSparse(name, uint64_t{512} << 20);
  std::promise<bool> done;
  kvnd_.SetOnGenerateSmartReferencesDone(
      [&done](TKorvendPro*, bool failed, int64_t) { done.set_value(failed); });
  ASSERT_TRUE(kvnd_.GenerateSmartReferences());
  EXPECT_EQ(kvnd_.GetState(), esGenSmartRef);
  const auto deadline = std::chrono::steady_clock::now() + kEventTimeout;
  while (kvnd_.GetSmartRefPosition() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  kvnd_.Abort();
  std::future<bool> failed = done.get_future();
  ASSERT_EQ(failed.wait_for(kEventTimeout), std::future_status::ready);
  EXPECT_TRUE(failed.get());
  EXPECT_EQ(kvnd_.GetState(), esIdle);
  EXPECT_EQ(kvnd_.GetSmartRefPosition(), kvnd_.GetSmartRefTotal());
  EXPECT_EQ(kvnd_.GetLastErrorText(), "Aborted by user");
}

TEST_F(SmartReferences, NoCandidateOrOneReportsNothingSaved) {
  for (const bool withOne : {false, true}) {
    if (withOne) Add("only", "data");
    const DoneEvent event = GenerateAndWait(kvnd_);
    EXPECT_FALSE(event.Failed);
    EXPECT_EQ(event.CanSaveBytes, 0);
    EXPECT_EQ(event.Sender, &kvnd_);
    EXPECT_NE(event.Thread, std::this_thread::get_id());  // no window: the worker calls
    EXPECT_EQ(kvnd_.GetSmartRefPosition(), kvnd_.GetSmartRefTotal());
    EXPECT_EQ(kvnd_.GetSmartRefTotal(), withOne ? 1 : 0);
  }
}

TEST(SmartReferencesWindow, CompletionComesThroughTheMessageWindow) {
  TempDir dir;
  TKorvendPro kvnd;
  const std::string content = Pattern(5000, 1);
  ASSERT_NE(kvnd.InsertFile("\\", dir.WriteFile("a", content)).Entry, nullptr);
  ASSERT_NE(kvnd.InsertFile("\\", dir.WriteFile("b", content)).Entry, nullptr);

  const DoneEvent event = GenerateAndWait(kvnd);
  EXPECT_EQ(event.Sender, &kvnd);
  EXPECT_FALSE(event.Failed);
  EXPECT_EQ(event.CanSaveBytes, 6144);
  EXPECT_EQ(event.Thread, std::this_thread::get_id());
  EXPECT_EQ(kvnd.GetState(), esIdle);

  // Without a handler nothing is posted.
  kvnd.SetOnGenerateSmartReferencesDone(nullptr);
  ASSERT_TRUE(kvnd.GenerateSmartReferences());
  testing_support::CompilationOf(kvnd).FWorkerThread.join();  // the component owns the thread
  EXPECT_EQ(kvnd.MessageWindow()->Pending(), 0u);
  EXPECT_EQ(kvnd.GetState(), esIdle);
}

TEST(SmartReferencesWindow, SavingsOf2GiBAndMoreAreNotWrapped) {
  constexpr uint64_t kSaved = (uint64_t{5} << 30) + 6144;  // 5 GiB and three sectors
  for (const bool withWindow : {true, false}) {
    TKorvendPro kvnd(withWindow);
    int64_t reported = -1;
    kvnd.SetOnGenerateSmartReferencesDone([&](TKorvendPro*, bool, int64_t saved) { reported = saved; });
    testing_support::CompilationOf(kvnd).FSmartRefDoneHandler = kvnd.OnGenerateSmartReferencesDone();
    ReportSmartReferencesDone(testing_support::CompilationOf(kvnd), &kvnd, kSaved);
    if (withWindow) {
      EXPECT_EQ(kvnd.MessageWindow()->ProcessMessages(), 1);
    }
    EXPECT_EQ(reported, static_cast<int64_t>(kSaved)) << "window " << withWindow;
  }
}
