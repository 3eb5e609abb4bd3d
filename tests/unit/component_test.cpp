#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/krvKVNDPro.h"
#include "support/TempDir.h"
#include "support/ComponentPeer.h"

using namespace engine;
using testing_support::TempDir;

namespace {

std::unique_ptr<TKorvendPro> NewComponent(bool hasOwner = true) {
  return std::make_unique<TKorvendPro>(hasOwner);
}

}  // namespace

TEST(Component, StartsWithItsInitialProperties) {
  auto kvnd = NewComponent();
  EXPECT_TRUE(kvnd->BurnProof());
  EXPECT_FALSE(kvnd->TestWrite());
  EXPECT_FALSE(kvnd->FinalizeDisc());
  EXPECT_FALSE(kvnd->ReplaceFile());
  EXPECT_EQ(kvnd->VolumeID(), "");
  EXPECT_EQ(kvnd->CacheSize(), 32u);
  EXPECT_TRUE(kvnd->JolietFileSystem());
  EXPECT_FALSE(kvnd->ISO9660v1999FS());
  EXPECT_FALSE(kvnd->UDFBridge());
  EXPECT_EQ(kvnd->BootImage(), "");
  EXPECT_FALSE(kvnd->Version().empty());
  EXPECT_EQ(kvnd->GetState(), esIdle);
  EXPECT_EQ(testing_support::CompilationOf(*kvnd).FDirCount, 1);
  EXPECT_TRUE(testing_support::DeviceOf(*kvnd).FCloseAfterCommand);
  EXPECT_NE(kvnd->MessageWindow(), nullptr);
  EXPECT_EQ(testing_support::CompilationOf(*kvnd).FWindow, kvnd->MessageWindow());
  EXPECT_EQ(testing_support::DeviceOf(*kvnd).FNotifyWindow, kvnd->MessageWindow());
  EXPECT_EQ(NewComponent(false)->MessageWindow(), nullptr);
}

TEST(Component, CacheSizeInMegabytes) {
  const struct { uint32_t set; uint32_t read; uint32_t bytes; } cases[] = {
      {0, 2, 2097152},   {1, 2, 2097152},           {2, 2, 2097152},
      {64, 64, 67108864}, {2047, 2047, 2047u << 20}, {2048, 2047, 2047u << 20},
      {4096, 2047, 2047u << 20}, {0xFFFFFFFF, 2047, 2047u << 20},
  };
  auto kvnd = NewComponent();
  for (const auto& k : cases) {
    kvnd->SetCacheSize(k.set);
    EXPECT_EQ(kvnd->CacheSize(), k.read) << k.set;
    EXPECT_EQ(testing_support::CompilationOf(*kvnd).FCacheSize, k.bytes) << k.set;
  }
}

TEST(Component, BootImageAcceptsOnlyImageAndFloppySizes) {
  TempDir tmp;
  auto kvnd = NewComponent();
  const std::string floppy = tmp.WriteSparseFile("floppy.img", 1474560);
  kvnd->SetBootImage(floppy);
  EXPECT_EQ(kvnd->BootImage(), floppy);
  EXPECT_EQ(testing_support::CompilationOf(*kvnd).FBootImageSize, 1474560);
  const struct { const char* name; uint64_t size; bool accepted; } cases[] = {
      {"a.img", 2048, true},       {"b.img", 1228800, true}, {"c.img", 2949120, true},
      {"d.img", 1474561, false},   {"e.img", 0, false},      {"f.img", 4096, false},
  };
  for (const auto& k : cases) {
    kvnd->SetBootImage(floppy);
    const std::string path = tmp.WriteSparseFile(k.name, k.size);
    kvnd->SetBootImage(path);
    EXPECT_EQ(kvnd->BootImage(), k.accepted ? path : floppy) << k.name;
  }
  kvnd->SetBootImage(floppy);
  kvnd->SetBootImage(tmp / "missing.img");
  kvnd->SetBootImage(tmp.Path());  // a folder is no image
  kvnd->SetBootImage(std::string(2048, 'x'));
  kvnd->SetBootImage("");
  EXPECT_EQ(kvnd->BootImage(), floppy);
  kvnd->ClearFiles();
  EXPECT_EQ(kvnd->BootImage(), "");
}

TEST(Component, ErrorTextIsReadOnce) {
  auto kvnd = NewComponent();
  kvnd->Abort();
  EXPECT_EQ(kvnd->GetState(), esAborting);
  EXPECT_EQ(testing_support::CompilationOf(*kvnd).FAbort, 1);
  EXPECT_EQ(kvnd->GetLastErrorText(), "Aborted by user");
  EXPECT_EQ(kvnd->GetLastErrorText(), "Unknown/No Error!");
  EXPECT_EQ(kvnd->GetState(), esAborting);  // until the next operation sets its own

  testing_support::CompilationOf(*kvnd).FErrorCode = ecCreateFile;
  testing_support::CompilationOf(*kvnd).FFailedFileName = u"/ro/out.iso";
  testing_support::DeviceOf(*kvnd).FSenseCode = 0x0300;
  EXPECT_EQ(kvnd->GetLastErrorText(), "Error creating file \\/ro/out.iso\\");
  EXPECT_EQ(kvnd->GetLastErrorText(), "Hardware Error 768");
  EXPECT_EQ(kvnd->GetLastErrorText(), "Unknown/No Error!");
  EXPECT_EQ(testing_support::DeviceOf(*kvnd).FErrorText, "Unknown/No Error!");
}

TEST(Component, VolumeLabelsKeepNarrowAndWideFormsTogether) {
  auto kvnd = NewComponent();
  kvnd->SetVolumeID("My Volume");
  EXPECT_EQ(kvnd->VolumeID(), "My Volume");
  EXPECT_EQ(kvnd->VolumeIDW(), u"My Volume");
  kvnd->SetVolumeIDW(u"F\u00FCr Oma");
  EXPECT_EQ(kvnd->VolumeID(), "F\xC3\xBCr Oma");
  kvnd->SetVolumeID("");
  EXPECT_EQ(kvnd->VolumeID(), "");
  EXPECT_EQ(kvnd->VolumeIDW(), u"");

  // Over-long labels are cut to the buffers, never split inside a character.
  kvnd->SetVolumeID(std::string(200, 'a'));
  EXPECT_EQ(kvnd->VolumeID().size(), 95u);
  EXPECT_EQ(kvnd->VolumeIDW().size(), 31u);
  std::string umlauts;
  for (int i = 0; i < 60; ++i) umlauts += "\xC3\xA4";
  kvnd->SetVolumeID(umlauts);
  EXPECT_EQ(kvnd->VolumeID().size(), 94u);
  EXPECT_EQ(kvnd->VolumeIDW(), std::u16string(31, u'\u00E4'));
  kvnd->SetVolumeIDW(std::u16string(30, u'x') + u"\U0001F600");
  EXPECT_EQ(kvnd->VolumeIDW(), std::u16string(30, u'x'));
}

TEST(Component, CompletionMessagesRaiseTheirEvents) {
  auto kvnd = NewComponent();
  std::string raised;
  kvnd->SetOnEraseDone([&](TKorvendPro* s, uint8_t id, bool failed) {
    EXPECT_EQ(s, kvnd.get());
    raised += "erase " + std::to_string(id) + (failed ? " failed;" : " ok;");
  });
  kvnd->SetOnWriteDone([&](TKorvendPro*, uint8_t, bool failed) { raised += failed ? "write failed;" : "write ok;"; });
  kvnd->SetOnVerifyDone([&](TKorvendPro*, uint8_t, int32_t file, bool failed) {
    raised += "verify " + std::to_string(file) + (failed ? " failed;" : " ok;");
  });
  kvnd->SetOnGenerateSmartReferencesDone([&](TKorvendPro*, bool failed, int64_t saved) {
    raised += "smartref " + std::to_string(saved) + (failed ? " failed;" : " ok;");
  });
  platform::TMessageWindow* window = kvnd->MessageWindow();
  window->PostMessage(WM_ERASE_DONE, 0, 1);
  window->PostMessage(WM_WRITE_DONE, 0, 0);
  window->PostMessage(WM_VERIFY_DONE, 1, 7);
  window->PostMessage(WM_SMARTREF_DONE, 0, int64_t{3} << 31);
  window->PostMessage(platform::WM_USER + 50, 0, 0);  // not ours: ignored
  EXPECT_EQ(raised, "");  // nothing runs until the owner drains the window
  EXPECT_EQ(window->ProcessMessages(), 5);
  EXPECT_EQ(raised, "erase 0 failed;write ok;verify 7 failed;smartref 6442450944 ok;");

  // Events without a handler are dropped.
  kvnd->SetOnEraseDone(nullptr);
  window->PostMessage(WM_ERASE_DONE, 0, 0);
  EXPECT_EQ(window->ProcessMessages(), 1);
}

TEST(Component, TreeWrappersUseTheCurrentAddFileHandler) {
  TempDir tmp;
  tmp.WriteFile("Photos/a.jpg", "a");
  tmp.WriteFile("Photos/b.jpg", "b");
  auto kvnd = NewComponent();
  int calls = 0;
  kvnd->SetOnAddFile([&](TKorvendPro* sender, const char16_t*, WIN32_FIND_DATAW&, bool&) {
    EXPECT_EQ(sender, nullptr);
    ++calls;
  });
  kvnd->SetReplaceFile(true);
  ASSERT_NE(kvnd->MakeDir("\\", "Photos"), nullptr);
  ASSERT_NE(kvnd->InsertDir("\\Photos", tmp / "Photos", "*.*", true, false), nullptr);
  ASSERT_TRUE(kvnd->InsertFile("\\", tmp / "Photos/a.jpg").Entry);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(kvnd->GetFileName(0), u"Photos");
  EXPECT_EQ(kvnd->GetFileName(2), u"b.jpg");
  EXPECT_EQ(kvnd->GetFileName(testing_support::CompilationOf(*kvnd).FFileCount), u"");
  EXPECT_EQ(kvnd->GetFileName(-1), u"");
}
