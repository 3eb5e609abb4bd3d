#include <gtest/gtest.h>

#include "platform/Text.h"

using namespace platform;

TEST(PlatformText, EveryLinuxNameRoundTripsThroughUtf16) {
  const std::string names[] = {
      "plain.txt",
      "\xC3\x84\xC3\x96\xC3\x9C.txt",      // ÄÖÜ.txt
      "\xF0\x9F\x93\xB7 photo",             // a character beyond the BMP
      "latin1-\xE4-byte",                   // invalid: lone 0xE4
      "trunc\xC3",                          // invalid: cut sequence
      "overlong\xC0\xAF",                   // invalid: overlong '/'
      "surrogate\xED\xA0\x80",              // invalid: encoded surrogate
      "\xFF\xFE",                           // invalid bytes only
  };
  for (const std::string& name : names) {
    EXPECT_EQ(WideToAnsi(AnsiToWide(name)), name) << name;
  }
}

TEST(PlatformText, ValidUtf8BecomesRealUtf16AndInvalidBytesLoneSurrogates) {
  EXPECT_EQ(AnsiToWide("\xC3\x84"), u"\u00C4");
  EXPECT_EQ(AnsiToWide("\xF0\x9F\x93\xB7"), u"\U0001F4F7");
  EXPECT_EQ(AnsiToWide("a\xE4"), std::u16string(u"a\xDCE4"));
  // A lone surrogate that no byte escape produced cannot be written as UTF-8.
  EXPECT_EQ(WideToAnsi(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

TEST(PlatformText, CaseInsensitiveComparisonFoldsBeyondAscii) {
  EXPECT_TRUE(EqualNoCase(u"A.TXT", u"a.txt"));
  EXPECT_TRUE(EqualNoCase(u"\u00C4rger", u"\u00E4RGER"));
  EXPECT_FALSE(EqualNoCase(u"a.txt", u"a.txt "));
  EXPECT_LT(CompareNoCase(u"abc", u"ABD"), 0);
  EXPECT_GT(CompareNoCase(u"b", u"A"), 0);
  EXPECT_EQ(UpperCase(u"stra\u00DFe \u00E9"), u"STRA\u00DFE \u00C9");
  // Texts equal without regard to case hash alike (the Joliet clash check
  // compares only names whose hashes meet).
  EXPECT_EQ(NoCaseHash(u"\u00C4rger.TXT"), NoCaseHash(u"\u00E4RGER.txt"));
  EXPECT_EQ(NoCaseHash(u"\U0001F4F7 a"), NoCaseHash(u"\U0001F4F7 A"));
  EXPECT_NE(NoCaseHash(u"a.txt"), NoCaseHash(u"a.txt "));
}

TEST(PlatformText, LocaleComparisonIsCaseSensitive) {
  EXPECT_EQ(CompareLocale(u"abc", u"abc"), 0);
  EXPECT_NE(CompareLocale(u"abc", u"ABC"), 0);
  EXPECT_EQ(CompareLocale(u"a", u"b"), -1);
  EXPECT_EQ(CompareLocale(u"b", u"a"), 1);
}
