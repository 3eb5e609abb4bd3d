#include "platform/FindFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <future>
#include <iterator>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/Text.h"
#include "platform/Unburnable.h"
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

// An 8.3 character upper-cased (they are all ASCII).
char ShortNameUpper(char16_t c) { return static_cast<char>((c >= u'a' && c <= u'z') ? c - 32 : c); }

// The characters an alias keeps of a name part, at most limit of them:
// blanks and dots go, letters are upper-cased, anything outside the 8.3 set
// becomes '_'. A surrogate pair is one character. (Aliases are ASCII: they
// are made and compared as narrow text, which holds them without a heap
// copy.)
std::string CleanForAlias(std::u16string_view part, size_t limit) {
  std::string out;
  for (size_t i = 0; i < part.size() && out.size() < limit; ++i) {
    const char16_t c = part[i];
    if (c == u' ' || c == u'.') continue;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < part.size() && part[i + 1] >= 0xDC00 &&
        part[i + 1] <= 0xDFFF) {
      ++i;
    }
    out.push_back(IsShortNameChar(c) ? ShortNameUpper(c) : '_');
  }
  return out;
}

// The part of an alias that does not depend on its number: the cleaned base
// and at most three characters of the cleaned extension.
struct AliasStem {
  std::string base;
  std::string extension;
};

// No alias takes more than six characters of the base.
constexpr size_t kAliasBase = 6;

AliasStem StemOf(std::u16string_view name) {
  const size_t lastDot = name.rfind(u'.');
  const bool hasExtension = lastDot != std::u16string_view::npos && lastDot > 0;
  AliasStem stem{CleanForAlias(hasExtension ? name.substr(0, lastDot) : name, kAliasBase),
                 hasExtension ? CleanForAlias(name.substr(lastDot + 1), 3) : std::string()};
  if (stem.base.empty()) stem.base.push_back('_');
  return stem;
}

// BASE~N.EXT: as much of the base as leaves the alias 8 characters before
// the dot (at most six).
std::string AliasWithNumber(const AliasStem& stem, unsigned n) {
  char tail[16] = {'~'};
  const size_t tailSize = static_cast<size_t>(std::to_chars(tail + 1, std::end(tail), n).ptr - tail);
  std::string alias(stem.base, 0, std::min<size_t>(kAliasBase, 8 - tailSize));
  alias.append(tail, tailSize);
  if (!stem.extension.empty()) {
    alias += '.';
    alias += stem.extension;
  }
  return alias;
}

// Hands out aliases for the names of one folder. The numbers below the one
// a stem will try next are all taken, and taken aliases are never freed, so
// no number is tried twice for a stem: a folder costs time in proportion
// to its names, whatever prefixes they share.
class AliasMaker {
 public:
  // aliases: how many aliases will be asked for (room is made for them at once).
  AliasMaker(std::unordered_set<std::string> realShortNames, size_t aliases) : taken_(std::move(realShortNames)) {
    taken_.reserve(taken_.size() + aliases);
  }

  std::string Make(std::u16string_view name) {
    const AliasStem stem = StemOf(name);
    unsigned& next = nextNumber_[stem.base + '.' + stem.extension];
    for (;;) {
      const auto [alias, added] = taken_.insert(AliasWithNumber(stem, ++next));
      if (added) return *alias;
    }
  }

 private:
  std::unordered_set<std::string> taken_;  // real short names (upper case) and aliases given
  std::unordered_map<std::string, unsigned> nextNumber_;  // per stem: the last number tried
};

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

// Fills the fields of a find record (or of a listing's entry) but the names.
bool FillFromStat(const struct stat& st, FindRecordHeader& data) {
  const bool isDir = S_ISDIR(st.st_mode), isLink = S_ISLNK(st.st_mode);
  if (!isDir && !isLink && !S_ISREG(st.st_mode)) return false;
  data.dwFileAttributes = isDir ? FILE_ATTRIBUTE_DIRECTORY : isLink ? FILE_ATTRIBUTE_REPARSE_POINT : FILE_ATTRIBUTE_ARCHIVE;
  if ((st.st_mode & 0222) == 0) data.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  data.ftLastWriteTime = UnixTimeToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  data.ftLastAccessTime = UnixTimeToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  // Linux keeps no creation time in struct stat; the older of the change
  // and modification times is the closest stand-in.
  data.ftCreationTime = st.st_ctim.tv_sec < st.st_mtim.tv_sec
                            ? UnixTimeToFileTime(st.st_ctim.tv_sec, st.st_ctim.tv_nsec)
                            : data.ftLastWriteTime;
  if (!isDir && !isLink) {
    const auto size = static_cast<uint64_t>(st.st_size);
    data.nFileSizeHigh = static_cast<uint32_t>(size >> 32);
    data.nFileSizeLow = static_cast<uint32_t>(size);
  }
  data.unixAttributes = {st.st_mode,        st.st_uid,        st.st_gid,         static_cast<uint32_t>(st.st_nlink),
                         st.st_mtim.tv_sec, st.st_atim.tv_sec, st.st_ctim.tv_sec, st.st_dev,
                         st.st_ino};
  return true;
}

// Reads one entry of an open folder (what a link to a file points to);
// false when it is not something that can be burnt.
bool StatBurnable(int folder, const char* name, struct stat& st) {
  if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISLNK(st.st_mode) && (fstatat(folder, name, &st, 0) != 0 || S_ISDIR(st.st_mode))) {
    return false;
  }
  return S_ISDIR(st.st_mode) || S_ISREG(st.st_mode);
}

// The link an entry of an open folder is, with what it points to; null
// when it cannot be read.
std::unique_ptr<SymbolicLink> ReadLink(int folder, const char* name, const struct stat& own) {
  std::string text(static_cast<size_t>(own.st_size > 0 ? own.st_size : 255) + 1, '\0');
  for (;;) {
    const ssize_t n = readlinkat(folder, name, text.data(), text.size());
    if (n < 0) return nullptr;
    if (static_cast<size_t>(n) < text.size()) {
      text.resize(static_cast<size_t>(n));
      break;
    }
    text.resize(text.size() * 2);  // the link changed since it was looked at
  }
  auto link = std::make_unique<SymbolicLink>();
  link->text = std::move(text);
  struct stat target;
  if (fstatat(folder, name, &target, 0) == 0) {
    link->targetMode = target.st_mode;
    link->targetDevice = target.st_dev;
    link->targetInode = target.st_ino;
  }
  return link;
}

// Looks at one entry of an open folder as a listing with these links takes
// it; false when the listing leaves it out. A kept link fills link.
bool StatListed(int folder, const char* name, LinkHandling links, struct stat& st,
                std::unique_ptr<SymbolicLink>& link) {
  if (links == LinkHandling::AsSearch) return StatBurnable(folder, name, st);
  if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    if (links == LinkHandling::Keep) {
      link = ReadLink(folder, name, st);
      return link != nullptr;
    }
    if (fstatat(folder, name, &st, 0) != 0) return false;
  }
  return S_ISDIR(st.st_mode) || S_ISREG(st.st_mode);
}

bool StatEntry(int folder, const char* name, WIN32_FIND_DATAW& data) {
  struct stat st;
  return StatBurnable(folder, name, st) && FillFromStat(st, data);
}

// Appends a name's sort key: its upper-cased UTF-16 code units, big-endian,
// so that keys compare as the units do, and at the speed of memcmp, which
// the sort of a folder of many names sharing a long prefix feels. Where
// every name of the folder is ASCII, a key is a byte a unit, which compares
// the same in half the room.
void AppendSortKey(std::string& keys, std::u16string_view name, bool ascii) {
  for (const char16_t unit : UpperCase(name)) {
    if (!ascii) keys.push_back(static_cast<char>(unit >> 8));
    keys.push_back(static_cast<char>(unit & 0xFF));
  }
}

// Listings are sorted by name without regard to case, then by exact name.
bool ListedBefore(std::string_view keyA, std::u16string_view nameA, std::string_view keyB,
                  std::u16string_view nameB) {
  const int order = keyA.compare(keyB);
  return order != 0 ? order < 0 : nameA < nameB;
}

bool SeveralCores() {
  static const bool several = std::thread::hardware_concurrency() > 1;
  return several;
}

// Runs first on a thread of its own and second on this one, and returns
// when both are done; with no thread to be had, one after the other.
template <class First, class Second>
void BothAtOnce(const First& first, const Second& second) {
  std::future<void> firstDone;
  try {
    firstDone = std::async(std::launch::async, first);
  } catch (const std::system_error&) {
    first();
  }
  second();
  if (firstDone.valid()) firstDone.get();
}

// From this many entries on, a folder's order is sorted by two threads: a
// sort of this many names takes milliseconds, a thread's start microseconds.
constexpr size_t kSharedSortEntries = 16384;

// Sorts a large folder's order on two threads, a half each, and merges the
// halves; a small one (or one on a single core) on this thread alone.
template <class Less>
void SortShared(std::vector<uint32_t>& order, const Less& less) {
  if (order.size() < kSharedSortEntries || !SeveralCores()) {
    std::sort(order.begin(), order.end(), less);
    return;
  }
  const auto middle = order.begin() + static_cast<std::ptrdiff_t>(order.size() / 2);
  BothAtOnce([&] { std::sort(order.begin(), middle, less); }, [&] { std::sort(middle, order.end(), less); });
  std::inplace_merge(order.begin(), middle, order.end(), less);
}

// The order a listing gives count names (order[i]: the name that goes to
// place i); nameOf(i) is name i. The sort keys are made in one block, and
// are gone when the order is made.
template <class NameOf>
std::vector<uint32_t> ListingOrder(size_t count, const NameOf& nameOf) {
  size_t units = 0;
  bool ascii = true;
  for (size_t i = 0; i < count; ++i) {
    const std::u16string_view name = nameOf(i);
    units += name.size();
    ascii = ascii && std::all_of(name.begin(), name.end(), [](char16_t unit) { return unit < 0x80; });
  }
  std::string keys;
  keys.reserve(ascii ? units : units * 2);  // (upper case is as long as the name but for rare letters)
  std::vector<size_t> keyStarts;
  keyStarts.reserve(count + 1);
  for (size_t i = 0; i < count; ++i) {
    keyStarts.push_back(keys.size());
    AppendSortKey(keys, nameOf(i), ascii);
  }
  keyStarts.push_back(keys.size());
  const auto key = [&](uint32_t i) {
    return std::string_view(keys).substr(keyStarts[i], keyStarts[i + 1] - keyStarts[i]);
  };
  std::vector<uint32_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i);
  SortShared(order, [&](uint32_t a, uint32_t b) { return ListedBefore(key(a), nameOf(a), key(b), nameOf(b)); });
  return order;
}

// The names of a folder's entries as read, one after another, each ended
// by a NUL.
struct RawNames {
  std::string text;
  std::vector<size_t> starts;

  void Add(const char* name) {
    starts.push_back(text.size());
    text.append(name);
    text.push_back('\0');
  }
};

// A folder's names in UTF-16 in one block, each with the place of its
// entry in the reading order. Names too long for a find record are left out.
struct WideNames {
  struct Span {
    uint32_t read;    // (a folder holds fewer than 2^32 entries,
    uint32_t length;  // and a name fewer than MAX_PATH units)
    size_t start;
  };
  std::u16string text;
  std::vector<Span> spans;

  std::u16string_view operator[](size_t i) const {
    return std::u16string_view(text).substr(spans[i].start, spans[i].length);
  }
};

WideNames ToWide(const RawNames& raw) {
  WideNames wide;
  wide.text.reserve(raw.text.size());  // (a name has no more code units than bytes)
  wide.spans.reserve(raw.starts.size());
  for (size_t i = 0; i < raw.starts.size(); ++i) {
    const std::u16string name = AnsiToWide(raw.text.data() + raw.starts[i]);
    if (name.size() >= MAX_PATH) continue;  // cannot be named in a find record
    wide.spans.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(name.size()), wide.text.size()});
    wide.text += name;
  }
  return wide;
}

// A listing's room: a block of this size holds about 1,400 entries of
// 24-character names. (Taken from the allocator, which maps a block this
// large for itself where the program has it so: see MapLargeBlocksApart.
// Given back, it then returns to the system at once.)
constexpr size_t kBlockBytes = size_t{256} << 10;

}  // namespace

// Entries and their names in one piece of memory: the entries first, the
// names after them.
struct FolderListing::Block {
  Block(size_t capacity, size_t nameUnits)
      : memory(std::make_unique_for_overwrite<char[]>(capacity * sizeof(FolderEntry) + nameUnits * sizeof(char16_t))),
        entries(reinterpret_cast<FolderEntry*>(memory.get())),
        names(reinterpret_cast<char16_t*>(entries + capacity)) {}

  std::unique_ptr<char[]> memory;
  FolderEntry* entries;  // (trivially destructible: freeing the memory ends them)
  char16_t* names;
  size_t count = 0;
};

FolderListing::FolderListing() = default;
FolderListing::~FolderListing() = default;
FolderListing::FolderListing(FolderListing&&) noexcept = default;
FolderListing& FolderListing::operator=(FolderListing&&) noexcept = default;

const FolderEntry& FolderListing::const_iterator::operator*() const { return (*block_)->entries[index_]; }

FolderListing::const_iterator& FolderListing::const_iterator::operator++() {
  if (++index_ == (*block_)->count) {
    ++block_;
    index_ = 0;
  }
  return *this;
}

bool FolderListing::TakeAll(const std::function<bool(const FolderEntry&)>& take) {
  bool taken = true;
  for (std::unique_ptr<Block>& block : blocks_) {
    for (size_t i = 0; taken && i < block->count; ++i) taken = take(block->entries[i]);
    block.reset();
    if (!taken) break;
  }
  *this = FolderListing();
  return taken;
}

// Fills listings as a folder is read.
struct FolderListingBuilder {
  // Looks at the entries that go to places [begin, end) of a listing
  // (order[place]: the name of the entry there), relative to the open
  // folder, and appends those that are listed to listing.
  static void LookAt(int folder, const RawNames& raw, const std::vector<WideNames::Span>& spans,
                     const std::vector<uint32_t>& order,
                     size_t begin, size_t end, LinkHandling links, FolderListing& listing) {
    const auto unitsAt = [&](size_t place) { return spans[order[place]].length; };
    struct stat st;
    for (size_t place = begin; place < end;) {
      // The places this block takes: as many as fit, one at least.
      size_t last = place + 1, units = unitsAt(place);
      while (last < end &&
             (last + 1 - place) * sizeof(FolderEntry) + (units + unitsAt(last)) * sizeof(char16_t) <= kBlockBytes) {
        units += unitsAt(last++);
      }
      auto block = std::make_unique<FolderListing::Block>(last - place, units);
      char16_t* nameAt = block->names;
      for (; place < last; ++place) {
        const WideNames::Span& span = spans[order[place]];
        const char* rawName = raw.text.data() + raw.starts[span.read];
        std::unique_ptr<SymbolicLink> link;
        FolderEntry& entry = *new (block->entries + block->count) FolderEntry();
        if (!StatListed(folder, rawName, links, st, link) || !FillFromStat(st, entry)) continue;
        const std::u16string name = AnsiToWide(rawName);
        const size_t nameUnits = std::min<size_t>(name.size(), span.length);
        entry.name = std::u16string_view(nameAt, nameUnits);
        nameAt = std::copy_n(name.data(), nameUnits, nameAt);
        if (rawName[0] == '.') entry.dwFileAttributes |= FILE_ATTRIBUTE_HIDDEN;
        if (link) entry.link = listing.links_.emplace_back(std::move(link)).get();
        ++block->count;
      }
      if (block->count == 0) continue;
      listing.size_ += block->count;
      listing.blocks_.push_back(std::move(block));
    }
  }

  static void Append(FolderListing& to, FolderListing&& from) {
    std::move(from.blocks_.begin(), from.blocks_.end(), std::back_inserter(to.blocks_));
    std::move(from.links_.begin(), from.links_.end(), std::back_inserter(to.links_));
    to.size_ += from.size_;
    from = FolderListing();
  }

  static void SetAliases(FolderListing& listing) {
    std::vector<std::u16string_view> names;
    names.reserve(listing.size());
    for (const FolderEntry& entry : listing) names.push_back(entry.name);
    const std::vector<std::string> aliases = MakeShortNames(names);
    auto alias = aliases.begin();
    for (std::unique_ptr<FolderListing::Block>& block : listing.blocks_) {
      for (size_t i = 0; i < block->count; ++i, ++alias) {
        char* field = block->entries[i].alternateName;
        std::memcpy(field, alias->data(), std::min(alias->size(), sizeof block->entries[i].alternateName - 1));
      }
    }
  }
};

namespace {

// From this many entries on, a folder's entries are looked at by two
// threads, and a folder of many entries takes about half the time. One look
// (an fstatat) costs a few microseconds and a thread's start and end a dozen
// system calls: a walk that lists folders of a thousand entries ahead on
// every core gains nothing from a thread a folder, and pays for it.
constexpr size_t kSharedLookEntries = 4096;

// Looks at every entry of an open folder in listing order, on two threads
// where the folder is large and the machine has the cores.
void LookAtAll(int folder, const RawNames& raw, const std::vector<WideNames::Span>& spans,
               const std::vector<uint32_t>& order,
               LinkHandling links, FolderListing& listing) {
  const size_t count = order.size();
  if (count < kSharedLookEntries || !SeveralCores()) {
    FolderListingBuilder::LookAt(folder, raw, spans, order, 0, count, links, listing);
    return;
  }
  const size_t half = count / 2;
  FolderListing second;
  BothAtOnce([&] { FolderListingBuilder::LookAt(folder, raw, spans, order, 0, half, links, listing); },
             [&] { FolderListingBuilder::LookAt(folder, raw, spans, order, half, count, links, second); });
  FolderListingBuilder::Append(listing, std::move(second));
}

// Every burnable entry of a folder, sorted, with alternate names. The
// folder is read once: its names, sorted, then a look at each entry
// relative to the folder, in the listing's order.
bool ListSorted(const std::string& folder, LinkHandling links, FolderListing& out) {
  FolderListing listing;
  {
    RawNames raw;
    const auto takeName = [&raw](int, const dirent& entry) { raw.Add(entry.d_name); };
    const auto lookAtAll = [&](int descriptor) {
      WideNames wide = ToWide(raw);
      const std::vector<uint32_t> order = ListingOrder(wide.spans.size(), [&](size_t i) { return wide[i]; });
      // Each name is made again from its bytes as its entry is looked at, so
      // that the names in UTF-16 are not held beside the listing being made.
      std::u16string().swap(wide.text);
      LookAtAll(descriptor, raw, wide.spans, order, links, listing);
    };
    if (!ForEachFolderEntry(folder, takeName, lookAtAll)) return false;
  }
  FolderListingBuilder::SetAliases(listing);
  out = std::move(listing);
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

std::vector<std::string> MakeShortNames(const std::vector<std::u16string>& names) {
  return MakeShortNames(std::vector<std::u16string_view>(names.begin(), names.end()));
}

std::vector<std::string> MakeShortNames(const std::vector<std::u16string_view>& names) {
  std::vector<bool> isShort(names.size());
  std::unordered_set<std::string> realShortNames;
  for (size_t i = 0; i < names.size(); ++i) {
    isShort[i] = IsValidShortName(names[i]);
    if (!isShort[i]) continue;
    std::string upper;
    for (const char16_t c : names[i]) upper.push_back(ShortNameUpper(c));
    realShortNames.insert(std::move(upper));
  }
  const auto aliases = static_cast<size_t>(std::count(isShort.begin(), isShort.end(), false));
  AliasMaker maker(std::move(realShortNames), aliases);
  std::vector<std::string> made(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (!isShort[i]) made[i] = maker.Make(names[i]);
  }
  return made;
}

bool MatchesMask(std::u16string_view name, std::u16string_view mask) {
  if (mask == u"*.*" || mask == u"*") return true;
  return MatchFrom(UpperCase(name), 0, UpperCase(mask), 0);
}

bool ReadFileRecord(const std::string& path, FindRecordHeader& data) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) && FillFromStat(st, data);
}

bool ListFolder(std::u16string_view folder, FolderListing& entries, LinkHandling links) {
  return ListSorted(WideToAnsi(folder), links, entries);
}

bool ForEachFolderEntry(const std::string& folder, const std::function<void(int, const dirent&)>& take,
                        const std::function<void(int)>& done) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  DIR* dir = fdopendir(descriptor);
  if (!dir) {
    close(descriptor);
    return false;
  }
  while (const dirent* entry = readdir(dir)) {
    const char* raw = entry->d_name;
    if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0) continue;
    take(descriptor, *entry);
  }
  if (done) done(descriptor);
  closedir(dir);
  return true;
}

bool ListFolderKinds(std::u16string_view folder, FolderKinds& listing, LinkHandling links) {
  // An entry's kind as read, and its reason if left out.
  struct Kind {
    bool isFolder;
    bool isLink;
    const std::string* reason;
  };
  RawNames raw;
  std::vector<Kind> kinds;
  listing.names_.clear();
  listing.reasons_.clear();
  listing.entries_.clear();
  const bool opened = ForEachFolderEntry(WideToAnsi(folder), [&](int descriptor, const dirent& entry) {
    // Files and folders the file system names as such need no closer look;
    // links and entries of unknown type are looked at as the listing does.
    bool isFolder = entry.d_type == DT_DIR, isLink = false;
    std::string reason;
    if (entry.d_type != DT_DIR && entry.d_type != DT_REG) {
      struct stat st;
      std::unique_ptr<SymbolicLink> link;
      if (StatListed(descriptor, entry.d_name, links, st, link)) {
        isFolder = S_ISDIR(st.st_mode);
        isLink = link != nullptr;
      } else {
        reason = UnburnableReason(descriptor, entry.d_name, links);
        if (reason.empty()) return;  // gone since it was read
      }
    }
    const std::string* kept = reason.empty() ? nullptr : &listing.reasons_.emplace_back(std::move(reason));
    kinds.push_back({isFolder, isLink, kept});
    raw.Add(entry.d_name);
  });
  if (!opened) return false;
  WideNames wide = ToWide(raw);
  raw = RawNames();
  const std::vector<uint32_t> order = ListingOrder(wide.spans.size(), [&](size_t i) { return wide[i]; });
  listing.names_ = std::move(wide.text);
  const std::u16string_view names(listing.names_);
  listing.entries_.reserve(order.size());
  for (const uint32_t i : order) {
    const WideNames::Span& span = wide.spans[i];
    const Kind& kind = kinds[span.read];
    listing.entries_.push_back({names.substr(span.start, span.length), kind.isFolder, kind.isLink,
                                kind.reason ? std::string_view(*kind.reason) : std::string_view()});
  }
  return true;
}

std::vector<const FolderEntry*> SelectMatches(const FolderListing& entries, std::u16string_view mask,
                                              bool literal) {
  std::vector<const FolderEntry*> matches;
  if (HasWildcard(mask) && !literal) {
    for (const FolderEntry& entry : entries) {
      if (MatchesMask(entry.name, mask)) matches.push_back(&entry);
    }
    return matches;
  }
  // A plain name: the entry of exactly that name, else the one that differs
  // only in letter case.
  auto named = [&](auto same) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const FolderEntry& entry) { return same(entry.name, mask); });
  };
  auto exact = named([](std::u16string_view a, std::u16string_view b) { return a == b; });
  if (exact == entries.end()) exact = named(EqualNoCase);
  if (exact != entries.end()) matches.push_back(&*exact);
  return matches;
}

bool TakeMatches(FolderListing& entries, std::u16string_view mask,
                 const std::function<bool(const FolderEntry&)>& take) {
  if (HasWildcard(mask)) {
    return entries.TakeAll([&](const FolderEntry& entry) { return !MatchesMask(entry.name, mask) || take(entry); });
  }
  bool taken = true;
  for (const FolderEntry* match : SelectMatches(entries, mask)) {
    taken = take(*match);
    if (!taken) break;
  }
  entries = FolderListing();
  return taken;
}

HFIND FindFirstFileW(std::u16string_view pattern, WIN32_FIND_DATAW& data) {
  return FindFirst(pattern, data, false);
}

namespace {

// What FindFileByName keeps of the folder it read last on this thread: the
// names of its entries in listing order with their alternate names, so
// that adding the files of one folder one by one reads the folder once,
// not once a file. Entries come and go only with a new modification time
// of their folder; as file times advance in ticks, a folder changed within
// the two seconds before it was read is not kept.
struct TFolderNames {
  std::string folder;  // empty: nothing kept
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  std::vector<std::pair<std::u16string, std::string>> entries;  // name, alias
  std::unordered_map<std::u16string, size_t> byName;
};

thread_local TFolderNames lastFolderNames;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The names of a folder, read anew unless the ones kept still hold.
const TFolderNames* NamesOf(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  TFolderNames& kept = lastFolderNames;
  if (!kept.folder.empty() && kept.folder == folder && kept.device == st.st_dev &&
      kept.inode == st.st_ino && SameTime(kept.modified, st.st_mtim)) {
    return &kept;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  kept = TFolderNames();
  FolderListing listed;
  if (!ListSorted(folder, LinkHandling::AsSearch, listed)) return nullptr;
  kept.entries.reserve(listed.size());
  kept.byName.reserve(listed.size());
  for (const FolderEntry& entry : listed) {
    kept.byName.emplace(entry.name, kept.entries.size());
    kept.entries.emplace_back(entry.name, entry.alternateName);
  }
  if (now.tv_sec - st.st_mtim.tv_sec >= 2) {
    kept.folder = folder;
    kept.device = st.st_dev;
    kept.inode = st.st_ino;
    kept.modified = st.st_mtim;
  }
  return &kept;
}

// The entry of exactly that name, else the first that differs only in
// letter case; npos when there is none.
size_t EntryNamed(const TFolderNames& names, std::u16string_view name) {
  if (const auto it = names.byName.find(std::u16string(name)); it != names.byName.end()) return it->second;
  for (size_t i = 0; i < names.entries.size(); ++i) {
    if (EqualNoCase(names.entries[i].first, name)) return i;
  }
  return std::u16string_view::npos;
}

}  // namespace

bool FindFileByName(std::u16string_view path, WIN32_FIND_DATAW& data) {
  std::string folder, nameNarrow;
  SplitPattern(WideToAnsi(path), folder, nameNarrow);
  if (nameNarrow.empty()) return false;
  const TFolderNames* names = NamesOf(folder);
  if (!names) return false;
  const size_t index = EntryNamed(*names, AnsiToWide(nameNarrow));
  if (index == std::u16string_view::npos) return false;
  const auto& [name, alias] = names->entries[index];
  // The record itself is read now: sizes and times change without the
  // folder's time.
  const std::string entryName = WideToAnsi(name);
  WIN32_FIND_DATAW found;
  if (!StatEntry(AT_FDCWD, (folder == "/" ? "/" : folder + "/").append(entryName).c_str(), found)) {
    return false;
  }
  if (entryName[0] == '.') found.dwFileAttributes |= FILE_ATTRIBUTE_HIDDEN;
  SetName(found.cFileName, MAX_PATH, name);
  SetName(found.cAlternateFileName, 14, alias);
  data = found;
  return true;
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
  FolderListing listed;
  if (!ListSorted(folder, LinkHandling::AsSearch, listed)) return nullptr;

  auto search = std::make_unique<FindSearch>();
  if (HasWildcard(mask) && !literal) {
    if (MatchesMask(u".", mask)) AddDotEntry(folder, u".", ".", *search);
    if (MatchesMask(u"..", mask)) AddDotEntry(folder, u"..", "..", *search);
  }
  for (const FolderEntry* match : SelectMatches(listed, mask, literal)) {
    match->ToFindData(search->matches.emplace_back());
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

void SetName(WCHAR* field, size_t capacity, std::u16string_view name) {
  const size_t n = std::min(name.size(), capacity - 1);
  std::copy_n(name.data(), n, field);
  field[n] = 0;
}

void SetName(WCHAR* field, size_t capacity, std::string_view asciiName) {
  const size_t n = std::min(asciiName.size(), capacity - 1);
  std::copy_n(asciiName.data(), n, field);
  field[n] = 0;
}

void FolderEntry::ToFindData(WIN32_FIND_DATAW& data) const {
  static_cast<FindRecordHeader&>(data) = *this;
  SetName(data.cFileName, MAX_PATH, name);
  SetName(data.cAlternateFileName, 14, std::string_view(alternateName));
}

WIN32_FIND_DATAA ToNarrowFindData(const WIN32_FIND_DATAW& wide) {
  WIN32_FIND_DATAA narrow;
  static_cast<FindRecordHeader&>(narrow) = wide;
  const std::string name = WideToAnsi(wide.cFileName);
  const std::string alias = WideToAnsi(wide.cAlternateFileName);
  std::memcpy(narrow.cFileName, name.data(), std::min(name.size(), sizeof narrow.cFileName - 1));
  std::memcpy(narrow.cAlternateFileName, alias.data(),
              std::min(alias.size(), sizeof narrow.cAlternateFileName - 1));
  return narrow;
}

WIN32_FIND_DATAW ToWideFindData(const WIN32_FIND_DATAA& narrow) {
  WIN32_FIND_DATAW wide;
  static_cast<FindRecordHeader&>(wide) = narrow;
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
