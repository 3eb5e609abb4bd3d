#include <gtest/gtest.h>

#include "engine/krvCommonLib.h"
#include "engine/krvSysUtilsW.h"
#include "engine/krvTreeTypes.h"

using namespace engine;

TEST(CommonLib, SectorsForRoundsUpAndSaturates) {
  const struct { uint64_t size; int32_t sectors; } cases[] = {
      {0, 0}, {1, 1}, {2048, 1}, {2049, 2}, {uint64_t{5} << 30, 2621440},
      {~uint64_t{0}, INT32_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(SectorsFor(c.size), c.sectors) << c.size;
}

TEST(CommonLib, ByteOrderHelpers) {
  EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
  EXPECT_EQ(SwapBytes16(0x1122), 0x2211);
  EXPECT_TRUE(TestBit(0x80000000u, 31));
  EXPECT_FALSE(TestBit(0x7FFFFFFFu, 31));
  EXPECT_EQ(IfThen(true, 1, 2), 1);
  uint8_t both[8];
  PutLE32(both, 0x01020304);
  PutBE32(both + 4, 0x01020304);
  EXPECT_EQ(both[0], 4);
  EXPECT_EQ(both[4], 1);
  EXPECT_EQ(GetLE32(both), 0x01020304u);
  EXPECT_EQ(GetBE32(both + 4), 0x01020304u);
}

TEST(CommonLib, ErrorAndStateTexts) {
  const struct { uint32_t code; const char16_t* file; const char* text; } cases[] = {
      {0, u"", "Unknown/No Error!"},
      {1, u"", "Data not prepared "},
      {2, u"/tmp/a.txt", "Error opening file \\/tmp/a.txt\\"},
      {2, u"", "Error opening file"},
      {3, u"/out.iso", "Error creating file \\/out.iso\\"},
      {3, u"", "Error creating file"},
      {4, u"", "Aborted by user"},
      {0x0300, u"", "Hardware Error 768"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorText(c.code, c.file), c.text);
  EXPECT_STREQ(StateText(esIdle), " IDLE ");
  EXPECT_STREQ(StateText(esBurnErrorAborting), " BURN ERROR: ABORTING ");
  EXPECT_STREQ(StateText(esGenSmartRef), " GEN. SM. REF ");
  EXPECT_STREQ(StateText(12), "");
}

TEST(SysUtilsW, CopyAppendFindAndCompareStayInsideTheirBuffers) {
  char16_t buffer[6];
  WStrLCopy(buffer, u"abcdefgh", 6);
  EXPECT_EQ(std::u16string(buffer), u"abcde");
  WStrLCopy(buffer, u"ab", 6);
  WStrLCat(buffer, u"cdefg", 6);
  EXPECT_EQ(std::u16string(buffer), u"abcde");
  EXPECT_EQ(WStrLen(buffer), 5u);
  const char16_t* text = u"hello world";
  EXPECT_EQ(WStrPos(text, u"world"), text + 6);
  EXPECT_EQ(WStrPos(u"abc", u""), nullptr);
  EXPECT_EQ(WStrPos(u"", u"a"), nullptr);
  char16_t upper[] = u"r\u00E9sum\u00E9";
  EXPECT_EQ(std::u16string(WStrUpper(upper)), u"R\u00C9SUM\u00C9");
  EXPECT_EQ(WStrComp(u"abc", u"abc"), 0);
  EXPECT_EQ(WStrLComp(u"abcX", u"abcY", 3), 0);
  EXPECT_NE(WStrLComp(u"abcX", u"abcY", 4), 0);
}
