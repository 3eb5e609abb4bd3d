#include "engine/krvRockRidgeReader.h"

#include <algorithm>
#include <string_view>

#include "engine/krvCommonLib.h"
#include "engine/krvTreeTypes.h"
#include "platform/WinTime.h"

namespace engine {
namespace {

constexpr size_t kEntryHeadLength = 4;  // signature, length, version
constexpr size_t kRecordNameOffset = 33;
constexpr size_t kSPLength = 7;
constexpr size_t kCELength = 28;
constexpr size_t kERHeadLength = 8;
constexpr size_t kPXOldLength = 36;  // RRIP 1.10: no serial number
constexpr size_t kTFHeadLength = 5;
constexpr size_t kNMHeadLength = 5;
constexpr size_t kCLLength = 12;

constexpr uint8_t kNMContinue = 0x01;
constexpr uint8_t kNMCurrent = 0x02;
constexpr uint8_t kNMParent = 0x04;

constexpr uint8_t kTFModify = 0x02;
constexpr uint8_t kTFAccess = 0x04;
constexpr uint8_t kTFAttributes = 0x08;
constexpr uint8_t kTFLongForm = 0x80;
constexpr int kTFTimes = 7;  // creation, modification, access, attributes, backup, expiration, effective

constexpr std::string_view kRockRidgeIds[] = {"RRIP_1991A", "IEEE_P1282", "IEEE_1282"};

constexpr uint16_t Signature(char a, char b) {
  return static_cast<uint16_t>((static_cast<uint8_t>(a) << 8) | static_cast<uint8_t>(b));
}

// Seconds since 1970 of a calendar time given with its offset from GMT in
// 15-minute units; none when a field is out of range.
std::optional<int64_t> UnixSeconds(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                   unsigned second, int8_t offset) {
  if (offset < -48 || offset > 52) return std::nullopt;
  platform::SYSTEMTIME st;
  st.wYear = static_cast<uint16_t>(year);
  st.wMonth = static_cast<uint16_t>(month);
  st.wDay = static_cast<uint16_t>(day);
  st.wHour = static_cast<uint16_t>(hour);
  st.wMinute = static_cast<uint16_t>(minute);
  st.wSecond = static_cast<uint16_t>(second);
  platform::FILETIME ft;
  if (!platform::SystemTimeToFileTime(st, ft)) return std::nullopt;
  const uint64_t ticks = (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
  const int64_t seconds = (static_cast<int64_t>(ticks) - static_cast<int64_t>(platform::kUnixEpochTicks)) / 10000000;
  return seconds - int64_t{offset} * 15 * 60;
}

// The value of `digits` decimal digits; none when one is not a digit.
std::optional<unsigned> Digits(const uint8_t* p, size_t digits) {
  unsigned value = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (p[i] < '0' || p[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(p[i] - '0');
  }
  return value;
}

bool IsRockRidgeEntry(uint16_t signature) {
  switch (signature) {
    case Signature('P', 'X'): case Signature('P', 'N'): case Signature('S', 'L'): case Signature('N', 'M'):
    case Signature('C', 'L'): case Signature('P', 'L'): case Signature('R', 'E'): case Signature('T', 'F'):
    case Signature('S', 'F'): case Signature('R', 'R'):
      return true;
    default:
      return false;
  }
}

// The remaining bytes of an area are padding when they are all zero.
bool IsPadding(const uint8_t* bytes, size_t length) {
  return std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0; });
}

}  // namespace

size_t SystemUseOffset(const uint8_t* record, size_t length) {
  const size_t nameLength = record[32];
  // An identifier of even length is followed by a padding byte.
  const size_t offset = kRecordNameOffset + nameLength + (nameLength % 2 == 0 ? 1 : 0);
  return std::min(offset, length);
}

std::optional<int64_t> ShortFormTime(const uint8_t* t) {
  return UnixSeconds(1900u + t[0], t[1], t[2], t[3], t[4], t[5], static_cast<int8_t>(t[6]));
}

std::optional<int64_t> LongFormTime(const uint8_t* t) {
  const auto year = Digits(t, 4), month = Digits(t + 4, 2), day = Digits(t + 6, 2), hour = Digits(t + 8, 2),
             minute = Digits(t + 10, 2), second = Digits(t + 12, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  return UnixSeconds(*year, *month, *day, *hour, *minute, *second, static_cast<int8_t>(t[16]));
}

// What reading one record's areas carries from one area to the next.
struct TRockRidgeReader::TState {
  bool RootDot = false;
  bool FirstEntry = true;
  bool NameContinues = false;
  bool LinkSeparatorDue = false;  // the next SL component starts after a slash
  std::optional<TArea> Next;  // the continuation area a CE entry named
};

TRockRidgeRecord TRockRidgeReader::Read(const uint8_t* record, size_t length, bool rootDot) {
  TRockRidgeRecord r;
  TState s;
  s.RootDot = rootDot;
  const size_t start = SystemUseOffset(record, length) + (rootDot ? 0 : skip_);
  if (start < length) ReadArea(record + start, length - start, r, s);
  std::vector<TArea> visited;
  while (r.Problem.empty() && s.Next) {
    const TArea area = *s.Next;
    s.Next.reset();
    if (area.Length == 0) break;
    if (visited.size() >= static_cast<size_t>(kMaxContinuationAreas)) {
      r.Problem = "more than " + std::to_string(kMaxContinuationAreas) + " continuation areas";
      break;
    }
    const bool again = std::any_of(visited.begin(), visited.end(), [&area](const TArea& a) {
      return a.Sector == area.Sector && a.Offset == area.Offset;
    });
    if (again) {
      r.Problem = "continuation areas in a loop";
      break;
    }
    if (area.Sector >= volumeSectors_ || area.Offset >= static_cast<uint32_t>(kSectorSize) ||
        area.Length > static_cast<uint32_t>(kSectorSize) - area.Offset) {
      r.Problem = "continuation area outside the volume or its sector";
      break;
    }
    visited.push_back(area);
    const uint8_t* sector = Sector(area.Sector);
    if (!sector) {
      r.Problem = "continuation area cannot be read";
      break;
    }
    ReadArea(sector + area.Offset, area.Length, r, s);
  }
  if (r.Problem.empty() && s.NameContinues) r.Problem = "name goes on beyond its entries";
  return r;
}

// The components of one SL entry, appended to the link's text: a slash
// between components but after the root and within a component continued.
bool TRockRidgeReader::ReadLinkComponents(const uint8_t* e, size_t entryLength, TRockRidgeRecord& r, TState& s) {
  constexpr size_t kSLHeadLength = 5;
  constexpr uint8_t kContinue = 0x01, kCurrent = 0x02, kParent = 0x04, kRoot = 0x08;
  if (entryLength < kSLHeadLength) {
    r.Problem = "malformed SL entry";
    return false;
  }
  for (size_t at = kSLHeadLength; at < entryLength;) {
    if (entryLength - at < 2 || e[at + 1] > entryLength - at - 2) {
      r.Problem = "malformed SL entry";
      return false;
    }
    const uint8_t flags = e[at];
    const std::string_view bytes(reinterpret_cast<const char*>(e + at + 2), e[at + 1]);
    at += 2 + bytes.size();
    if ((flags & ~(kContinue | kCurrent | kParent | kRoot)) != 0 || bytes.find('\0') != std::string_view::npos) {
      r.Problem = "link component this reader cannot take";
      return false;
    }
    if (flags & kRoot) {
      r.LinkText += '/';
      s.LinkSeparatorDue = false;
      continue;
    }
    if (s.LinkSeparatorDue) r.LinkText += '/';
    r.LinkText += (flags & kParent) ? ".." : (flags & kCurrent) ? "." : bytes;
    s.LinkSeparatorDue = (flags & kContinue) == 0;
    if (r.LinkText.size() > kMaxLinkBytes) {
      r.Problem = "link longer than " + std::to_string(kMaxLinkBytes) + " bytes";
      return false;
    }
  }
  return true;
}

void TRockRidgeReader::ReadArea(const uint8_t* bytes, size_t length, TRockRidgeRecord& r, TState& s) {
  bool haveContinuation = false;
  for (size_t pos = 0; length - pos >= kEntryHeadLength;) {
    const uint8_t* e = bytes + pos;
    const size_t entryLength = e[2];
    if (entryLength < kEntryHeadLength || entryLength > length - pos) {
      if (!IsPadding(e, length - pos)) r.Problem = "entry length beyond its area";
      return;
    }
    pos += entryLength;
    const uint16_t signature = Signature(static_cast<char>(e[0]), static_cast<char>(e[1]));
    const bool first = s.FirstEntry;
    s.FirstEntry = false;
    if (IsRockRidgeEntry(signature)) r.HasEntries = true;
    switch (signature) {
      case Signature('S', 'P'):
        if (first && s.RootDot && entryLength >= kSPLength && e[4] == 0xBE && e[5] == 0xEF) {
          r.StartsSharing = true;
          r.SkipBytes = e[6];
        }
        break;
      case Signature('S', 'T'):
        return;
      case Signature('C', 'E'):
        if (entryLength < kCELength || haveContinuation) {
          r.Problem = "malformed continuation entry";
          return;
        }
        haveContinuation = true;
        s.Next = TArea{GetLE32(e + 4), GetLE32(e + 12), GetLE32(e + 20)};
        break;
      case Signature('E', 'R'): {
        const size_t idLength = entryLength >= kERHeadLength ? e[4] : 0;
        if (entryLength < kERHeadLength || kERHeadLength + idLength + e[5] + e[6] > entryLength) {
          r.Problem = "malformed extension reference";
          return;
        }
        const std::string_view id(reinterpret_cast<const char*>(e + kERHeadLength), idLength);
        for (std::string_view known : kRockRidgeIds) r.DeclaresRockRidge |= id == known;
        break;
      }
      case Signature('P', 'X'):
        if (entryLength < kPXOldLength) {
          r.Problem = "malformed PX entry";
          return;
        }
        r.HasAttributes = true;
        r.Mode = GetLE32(e + 4);
        r.Links = GetLE32(e + 12);
        r.Uid = GetLE32(e + 20);
        r.Gid = GetLE32(e + 28);
        break;
      case Signature('T', 'F'): {
        if (entryLength < kTFHeadLength) {
          r.Problem = "malformed TF entry";
          return;
        }
        const uint8_t flags = e[4];
        const size_t size = (flags & kTFLongForm) ? 17 : 7;
        size_t at = kTFHeadLength;
        for (int bit = 0; bit < kTFTimes; ++bit) {
          const auto mask = static_cast<uint8_t>(1u << bit);
          if (!(flags & mask)) continue;
          if (at + size > entryLength) {
            r.Problem = "malformed TF entry";
            return;
          }
          const std::optional<int64_t> t = size == 7 ? ShortFormTime(e + at) : LongFormTime(e + at);
          if (mask == kTFModify) r.Modified = t;
          if (mask == kTFAccess) r.Accessed = t;
          if (mask == kTFAttributes) r.Changed = t;
          at += size;
        }
        break;
      }
      case Signature('N', 'M'): {
        if (entryLength < kNMHeadLength || (r.HasName && !s.NameContinues)) {
          r.Problem = "malformed NM entry";
          return;
        }
        const uint8_t flags = e[4];
        r.HasName = true;
        if (flags & (kNMCurrent | kNMParent)) {
          r.Name = (flags & kNMParent) ? ".." : ".";  // what it holds besides does not count
        } else {
          r.Name.append(reinterpret_cast<const char*>(e + kNMHeadLength), entryLength - kNMHeadLength);
        }
        s.NameContinues = (flags & kNMContinue) != 0;
        if (r.Name.size() > kMaxRockRidgeNameBytes) {
          r.Problem = "name longer than " + std::to_string(kMaxRockRidgeNameBytes) + " bytes";
          return;
        }
        break;
      }
      case Signature('S', 'L'):
        r.SymbolicLink = true;
        if (!ReadLinkComponents(e, entryLength, r, s)) return;
        break;
      case Signature('R', 'E'):
        r.Relocated = true;
        break;
      case Signature('C', 'L'):
        if (entryLength < kCLLength) {
          r.Problem = "malformed CL entry";
          return;
        }
        r.ChildLink = GetLE32(e + 4);
        break;
      case Signature('Z', 'F'):
        r.Compressed = true;
        break;
      case Signature('S', 'F'):
        r.Sparse = true;
        break;
      default:
        break;  // PL, PN, RR, PD, ES and other extensions' entries tell nothing the import keeps
    }
  }
}

const uint8_t* TRockRidgeReader::Sector(uint32_t lba) {
  if (sectorLba_ == lba) return sector_.data();
  sector_.resize(kSectorSize);
  sectorLba_.reset();
  if (!read_(lba, 1, sector_.data())) return nullptr;
  sectorLba_ = lba;
  return sector_.data();
}

}  // namespace engine
