// The alternate names of a folder must not change when the way they are
// made does: ISO 9660 names are built from them. The reference below is the
// straightforward search (try ~1, ~2, ... against everything taken), kept
// here to hold the fast maker to the very same results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/FindFile.h"
#include "platform/Text.h"

using namespace platform;

namespace {

bool ReferenceShortNameChar(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c < 0x80 && c != 0 && std::strchr("$%'-_@~`!(){}^#&", static_cast<int>(c)) != nullptr;
}

std::u16string ReferenceClean(std::u16string_view part) {
  std::u16string out;
  for (size_t i = 0; i < part.size(); ++i) {
    const char16_t c = part[i];
    if (c == u' ' || c == u'.') continue;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < part.size() && part[i + 1] >= 0xDC00 &&
        part[i + 1] <= 0xDFFF) {
      ++i;
    }
    if (ReferenceShortNameChar(c)) {
      out.push_back((c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c);
    } else {
      out.push_back(u'_');
    }
  }
  return out;
}

std::u16string ReferenceAlias(std::u16string_view name, std::unordered_set<std::u16string>& taken) {
  const size_t lastDot = name.rfind(u'.');
  const bool hasExtension = lastDot != std::u16string_view::npos && lastDot > 0;
  std::u16string base = ReferenceClean(hasExtension ? name.substr(0, lastDot) : name);
  std::u16string extension = hasExtension ? ReferenceClean(name.substr(lastDot + 1)) : u"";
  if (extension.size() > 3) extension.resize(3);
  if (base.empty()) base.push_back(u'_');
  for (unsigned n = 1;; ++n) {
    std::u16string tail = u"~";
    for (char c : std::to_string(n)) tail.push_back(static_cast<char16_t>(c));
    std::u16string alias = base.substr(0, std::min<size_t>(6, 8 - tail.size())) + tail;
    if (!extension.empty()) alias += u"." + extension;
    if (taken.insert(alias).second) return alias;
  }
}

std::vector<std::u16string> ReferenceShortNames(const std::vector<std::u16string>& names) {
  std::unordered_set<std::u16string> taken;
  for (const std::u16string& name : names) {
    if (IsValidShortName(name)) taken.insert(UpperCase(name));
  }
  std::vector<std::u16string> aliases(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (!IsValidShortName(names[i])) aliases[i] = ReferenceAlias(names[i], taken);
  }
  return aliases;
}

std::u16string Digits(unsigned n, size_t width) {
  std::u16string text = AnsiToWide(std::to_string(n));
  if (text.size() < width) text.insert(0, width - text.size(), u'0');
  return text;
}

// A folder as users have them, crowded: many names sharing six and more
// leading characters (into the ~10 and ~100 ranges), stems that differ
// only after the fifth or fourth character (so that their aliases meet
// once the number grows), real short names in the way of aliases, and
// characters outside the 8.3 set, surrogate pairs among them.
std::vector<std::u16string> CrowdedFolder(unsigned seed) {
  std::mt19937 random(seed);
  const std::u16string odd[] = {u"\u00E9t\u00E9", u"\U0001F600", u"a b", u"x+y", u"[1]", u"..",
                                u"\u4E2D\u6587", u"\U0001F4F7\U0001F4F7", u" ", u"~", u"\u00DF"};
  const std::u16string extensions[] = {u".jpg", u".JPEG", u"", u".tar.gz", u".\U0001F600", u".",
                                       u".a b", u".txt"};
  std::vector<std::u16string> names;
  for (unsigned i = 0; i < 1200; ++i) names.push_back(u"photo-" + Digits(i, 5) + u"-holiday.jpg");
  for (unsigned i = 0; i < 300; ++i) {
    names.push_back(u"photo" + Digits(i % 10, 1) + u" album " + Digits(i, 3) + u".jpg");
    names.push_back(u"phot" + Digits(i % 7, 1) + u"x long " + Digits(i, 3) + u".jpg");
  }
  for (unsigned i = 0; i < 60; ++i) names.push_back(u"PHOTO-~" + Digits(i + 1, 1) + u".JPG");
  for (unsigned i = 0; i < 40; ++i) names.push_back(u"PHOT~" + Digits(i + 101, 3) + u".JPG");
  for (unsigned i = 0; i < 1500; ++i) {
    std::u16string name;
    const size_t parts = 1 + random() % 4;
    for (size_t p = 0; p < parts; ++p) {
      name += (random() % 3 == 0) ? odd[random() % std::size(odd)] : u"name" + Digits(random() % 4, 1);
    }
    name += extensions[random() % std::size(extensions)];
    names.push_back(name);
  }
  for (const char16_t* name : {u".hidden", u"...", u".", u"noext", u"A.B.C", u"short.TXT",
                               u"lowercase.txt", u"\U0001F600.txt", u"a\u00FFb.txt"}) {
    names.push_back(name);
  }
  // A lone high surrogate, as a name in no valid encoding may hold.
  names.push_back(u"a" + std::u16string(1, char16_t{0xD800}) + u"b.txt");
  std::shuffle(names.begin(), names.end(), random);
  return names;
}

}  // namespace

TEST(PlatformShortNames, AliasesAreTheSameAsTryingEveryNumberInTurn) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const std::vector<std::u16string> names = CrowdedFolder(seed);
    const std::vector<std::u16string> expected = ReferenceShortNames(names);
    const std::vector<std::string> aliases = MakeShortNames(names);
    ASSERT_EQ(aliases.size(), expected.size());
    size_t mismatches = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      if (aliases[i] == WideToAnsi(expected[i])) continue;
      if (++mismatches <= 10) {
        ADD_FAILURE() << "seed " << seed << ": " << WideToAnsi(names[i]) << " gives "
                      << aliases[i] << ", not " << WideToAnsi(expected[i]);
      }
    }
    EXPECT_EQ(mismatches, 0u) << "seed " << seed;
    // The folder reaches the three-digit numbers, where stems meet.
    EXPECT_NE(std::find(aliases.begin(), aliases.end(), "PHOT~100.JPG"), aliases.end());
    EXPECT_NE(std::find(aliases.begin(), aliases.end(), "PHOT~141.JPG"), aliases.end());
    EXPECT_NE(std::find(aliases.begin(), aliases.end(), "PHOTO~10.JPG"), aliases.end());
  }
}
