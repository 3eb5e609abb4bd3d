#include "platform/FindFile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/Text.h"
#include "platform/WinTime.h"

namespace platform {

struct FindSearch {
  std::vector<WIN32_FIND_DATAW> matches;
  size_t next = 0;
};

namespace {

bool IsShortNameChar(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c < 0x80 && std::strchr("$%'-_@~`!(){}^#&", static_cast<int>(c)) != nullptr && c != 0;
}

// The characters an alias keeps of a name part: blanks and dots go, letters
// are upper-cased, anything outside the 8.3 set becomes '_'. A surrogate
// pair is one character.
std::u16string CleanForAlias(std::u16string_view part) {
  std::u16string out;
  for (size_t i = 0; i < part.size(); ++i) {
    const char16_t c = part[i];
    if (c == u' ' || c == u'.') continue;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < part.size() && part[i + 1] >= 0xDC00 &&
        part[i + 1] <= 0xDFFF) {
      ++i;
    }
    if (IsShortNameChar(c)) {
      out.push_back((c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c);
    } else {
      out.push_back(u'_');
    }
  }
  return out;
}

std::u16string MakeAlias(std::u16string_view name, std::unordered_set<std::u16string>& taken) {
  const size_t lastDot = name.rfind(u'.');
  const bool hasExtension = lastDot != std::u16string_view::npos && lastDot > 0;
  std::u16string base = CleanForAlias(hasExtension ? name.substr(0, lastDot) : name);
  std::u16string extension = hasExtension ? CleanForAlias(name.substr(lastDot + 1)) : u"";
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

bool MatchFrom(std::u16string_view name, size_t n, std::u16string_view mask, size_t m) {
  // Iterative wildcard match with one back-tracking point per '*'.
  size_t starMask = std::u16string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == u'?' || mask[m] == name[n])) {
      ++n, ++m;
    } else if (m < mask.size() && mask[m] == u'*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::u16string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  return m == mask.size();
}

void SplitPattern(std::string_view pattern, std::string& folder, std::string& mask) {
  const size_t slash = pattern.rfind('/');
  // (Single characters are assigned as such: GCC 12 at -O3 warns falsely
  // on assigning one-character literals here.)
  if (slash == std::string_view::npos) {
    folder.assign(1, '.');
    mask.assign(pattern);
  } else {
    if (slash == 0) folder.assign(1, '/'); else folder.assign(pattern.substr(0, slash));
    mask.assign(pattern.substr(slash + 1));
  }
}

bool FillFromStat(const struct stat& st, WIN32_FIND_DATAW& data) {
  const bool isDir = S_ISDIR(st.st_mode);
  if (!isDir && !S_ISREG(st.st_mode)) return false;
  data.dwFileAttributes = isDir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if ((st.st_mode & 0222) == 0) data.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  data.ftLastWriteTime = UnixTimeToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  data.ftLastAccessTime = UnixTimeToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  // Linux keeps no creation time in struct stat; the older of the change
  // and modification times is the closest stand-in.
  data.ftCreationTime = st.st_ctim.tv_sec < st.st_mtim.tv_sec
                            ? UnixTimeToFileTime(st.st_ctim.tv_sec, st.st_ctim.tv_nsec)
                            : data.ftLastWriteTime;
  if (!isDir) {
    const auto size = static_cast<uint64_t>(st.st_size);
    data.nFileSizeHigh = static_cast<uint32_t>(size >> 32);
    data.nFileSizeLow = static_cast<uint32_t>(size);
  }
  return true;
}

// Reads one folder entry; false when it is not something that can be burnt.
bool StatEntry(const std::string& path, WIN32_FIND_DATAW& data) {
  struct stat link;
  if (lstat(path.c_str(), &link) != 0) return false;
  struct stat target;
  if (S_ISLNK(link.st_mode)) {
    if (stat(path.c_str(), &target) != 0 || S_ISDIR(target.st_mode)) return false;
  } else {
    target = link;
  }
  return FillFromStat(target, data);
}

void SetName(WCHAR* field, size_t capacity, std::u16string_view name) {
  const size_t n = std::min(name.size(), capacity - 1);
  std::copy_n(name.data(), n, field);
  field[n] = 0;
}

struct Listed {
  std::u16string name;
  std::u16string key;  // upper-cased name, the sort key
  WIN32_FIND_DATAW data;
};

// Every burnable entry of a folder, sorted, with alternate names.
bool ListFolder(const std::string& folder, std::vector<Listed>& out) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  const std::string prefix = folder == "/" ? "/" : folder + "/";
  while (const dirent* entry = readdir(dir)) {
    const char* raw = entry->d_name;
    if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0) continue;
    Listed item;
    if (!StatEntry(prefix + raw, item.data)) continue;
    item.name = AnsiToWide(raw);
    if (item.name.size() >= MAX_PATH) continue;  // cannot be named in a find record
    if (raw[0] == '.') item.data.dwFileAttributes |= FILE_ATTRIBUTE_HIDDEN;
    item.key = UpperCase(item.name);
    out.push_back(std::move(item));
  }
  closedir(dir);
  std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) {
    return a.key != b.key ? a.key < b.key : a.name < b.name;
  });
  std::vector<std::u16string> names;
  names.reserve(out.size());
  for (const Listed& item : out) names.push_back(item.name);
  const std::vector<std::u16string> aliases = MakeShortNames(names);
  for (size_t i = 0; i < out.size(); ++i) {
    SetName(out[i].data.cFileName, MAX_PATH, out[i].name);
    SetName(out[i].data.cAlternateFileName, 14, aliases[i]);
  }
  return true;
}

bool HasWildcard(std::u16string_view mask) {
  return mask.find_first_of(u"*?") != std::u16string_view::npos;
}

void AddDotEntry(const std::string& folder, const char16_t* name, const char* relative,
                 FindSearch& search) {
  struct stat st;
  WIN32_FIND_DATAW data;
  if (stat((folder + "/" + relative).c_str(), &st) != 0 || !FillFromStat(st, data)) return;
  SetName(data.cFileName, MAX_PATH, name);
  search.matches.push_back(data);
}

}  // namespace

namespace {
HFIND FindFirst(std::u16string_view pattern, WIN32_FIND_DATAW& data, bool literal);
}  // namespace

bool IsValidShortName(std::u16string_view name) {
  if (name == u"." || name == u"..") return true;
  const size_t dot = name.find(u'.');
  const std::u16string_view base = name.substr(0, dot);
  const std::u16string_view extension =
      dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  if (dot != std::u16string_view::npos && extension.empty()) return false;
  for (char16_t c : base) if (!IsShortNameChar(c)) return false;
  for (char16_t c : extension) if (!IsShortNameChar(c)) return false;
  return true;
}

std::vector<std::u16string> MakeShortNames(const std::vector<std::u16string>& names) {
  std::unordered_set<std::u16string> taken;
  for (const std::u16string& name : names) {
    if (IsValidShortName(name)) taken.insert(UpperCase(name));
  }
  std::vector<std::u16string> aliases(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (!IsValidShortName(names[i])) aliases[i] = MakeAlias(names[i], taken);
  }
  return aliases;
}

bool MatchesMask(std::u16string_view name, std::u16string_view mask) {
  if (mask == u"*.*" || mask == u"*") return true;
  return MatchFrom(UpperCase(name), 0, UpperCase(mask), 0);
}

HFIND FindFirstFileW(std::u16string_view pattern, WIN32_FIND_DATAW& data) {
  return FindFirst(pattern, data, false);
}

bool FindFileByName(std::u16string_view path, WIN32_FIND_DATAW& data) {
  FindGuard search(FindFirst(path, data, true));
  return search != nullptr;
}

bool FindFileByName(std::string_view path, WIN32_FIND_DATAA& data) {
  WIN32_FIND_DATAW wide;
  if (!FindFileByName(AnsiToWide(path), wide)) return false;
  data = ToNarrowFindData(wide);
  return true;
}

namespace {

// A search for a mask, or (literal) for the one name given, whatever
// characters it holds.
HFIND FindFirst(std::u16string_view pattern, WIN32_FIND_DATAW& data, bool literal) {
  std::string folder, maskNarrow;
  SplitPattern(WideToAnsi(pattern), folder, maskNarrow);
  const std::u16string mask = AnsiToWide(maskNarrow);
  if (mask.empty()) return nullptr;
  std::vector<Listed> listed;
  if (!ListFolder(folder, listed)) return nullptr;

  auto search = std::make_unique<FindSearch>();
  if (HasWildcard(mask) && !literal) {
    if (MatchesMask(u".", mask)) AddDotEntry(folder, u".", ".", *search);
    if (MatchesMask(u"..", mask)) AddDotEntry(folder, u"..", "..", *search);
    for (const Listed& item : listed) {
      if (MatchesMask(item.name, mask)) search->matches.push_back(item.data);
    }
  } else {
    // A plain name: the entry of exactly that name, else the one that
    // differs only in letter case.
    auto exact = std::find_if(listed.begin(), listed.end(),
                              [&](const Listed& item) { return item.name == mask; });
    if (exact == listed.end()) {
      exact = std::find_if(listed.begin(), listed.end(),
                           [&](const Listed& item) { return EqualNoCase(item.name, mask); });
    }
    if (exact != listed.end()) search->matches.push_back(exact->data);
  }
  if (search->matches.empty()) return nullptr;
  data = search->matches[0];
  search->next = 1;
  return search.release();
}

}  // namespace

bool FindNextFileW(HFIND search, WIN32_FIND_DATAW& data) {
  if (!search || search->next >= search->matches.size()) return false;
  data = search->matches[search->next++];
  return true;
}

namespace {

// Copies the fields both forms share (everything before the names).
template <typename To, typename From>
void CopyFindHeader(const From& from, To& to) {
  to.dwFileAttributes = from.dwFileAttributes;
  to.ftCreationTime = from.ftCreationTime;
  to.ftLastAccessTime = from.ftLastAccessTime;
  to.ftLastWriteTime = from.ftLastWriteTime;
  to.nFileSizeHigh = from.nFileSizeHigh;
  to.nFileSizeLow = from.nFileSizeLow;
  to.dwReserved0 = from.dwReserved0;
  to.dwReserved1 = from.dwReserved1;
}

}  // namespace

WIN32_FIND_DATAA ToNarrowFindData(const WIN32_FIND_DATAW& wide) {
  WIN32_FIND_DATAA narrow;
  CopyFindHeader(wide, narrow);
  const std::string name = WideToAnsi(wide.cFileName);
  const std::string alias = WideToAnsi(wide.cAlternateFileName);
  std::memcpy(narrow.cFileName, name.data(), std::min(name.size(), sizeof narrow.cFileName - 1));
  std::memcpy(narrow.cAlternateFileName, alias.data(),
              std::min(alias.size(), sizeof narrow.cAlternateFileName - 1));
  return narrow;
}

WIN32_FIND_DATAW ToWideFindData(const WIN32_FIND_DATAA& narrow) {
  WIN32_FIND_DATAW wide;
  CopyFindHeader(narrow, wide);
  SetName(wide.cFileName, MAX_PATH, AnsiToWide(narrow.cFileName));
  SetName(wide.cAlternateFileName, 14, AnsiToWide(narrow.cAlternateFileName));
  return wide;
}

HFIND FindFirstFileA(std::string_view pattern, WIN32_FIND_DATAA& data) {
  WIN32_FIND_DATAW wide;
  HFIND search = FindFirstFileW(AnsiToWide(pattern), wide);
  if (search) data = ToNarrowFindData(wide);
  return search;
}

bool FindNextFileA(HFIND search, WIN32_FIND_DATAA& data) {
  WIN32_FIND_DATAW wide;
  if (!FindNextFileW(search, wide)) return false;
  data = ToNarrowFindData(wide);
  return true;
}

void FindClose(HFIND search) { delete search; }

}  // namespace platform
