#include "engine/krvRockRidge.h"

#include <algorithm>
#include <cstring>

#include "engine/krvCommonLib.h"
#include "engine/krvTreeTypes.h"
#include "engine/krvUDFTime.h"

namespace engine {
namespace {

constexpr size_t kPXLength = 44;  // with the serial number (RRIP 1.12)
constexpr size_t kTFLength = 5 + 3 * 7;
constexpr size_t kNMHeadLength = 5;
constexpr size_t kMaxNMNameBytes = 255 - kNMHeadLength;
constexpr uint8_t kNMContinue = 0x01;
constexpr uint8_t kTFModifyAccessAttributes = 0x0E;

constexpr char kExtensionId[] = "IEEE_1282";
constexpr char kExtensionDescriptor[] = "THE IEEE 1282 PROTOCOL PROVIDES SUPPORT FOR POSIX FILE SYSTEM SEMANTICS.";
constexpr char kExtensionSource[] =
    "PLEASE CONTACT THE IEEE STANDARDS DEPARTMENT, PISCATAWAY, NJ, USA FOR THE 1282 SPECIFICATION.";

using TEntry = std::vector<uint8_t>;

void PutHead(uint8_t* p, const char (&signature)[3], size_t length) {
  p[0] = static_cast<uint8_t>(signature[0]);
  p[1] = static_cast<uint8_t>(signature[1]);
  p[2] = static_cast<uint8_t>(length);
  p[3] = 1;  // entry version
}

TEntry Head(const char (&signature)[3], size_t length) {
  TEntry e(length, 0);
  PutHead(e.data(), signature, length);
  return e;
}

// (Resized and copied into: GCC 12 at -O3 warns falsely on inserting a
// literal's bytes here.)
void Append(TEntry& e, std::string_view text) {
  const size_t at = e.size();
  e.resize(at + text.size());
  if (!text.empty()) std::memcpy(e.data() + at, text.data(), text.size());
}

TEntry SP() {
  TEntry e = Head("SP", 7);
  e[4] = 0xBE;
  e[5] = 0xEF;
  return e;  // no bytes skipped
}

TEntry ER() {
  constexpr size_t id = sizeof kExtensionId - 1, des = sizeof kExtensionDescriptor - 1,
                   src = sizeof kExtensionSource - 1;
  TEntry e = Head("ER", 8);
  e[2] = static_cast<uint8_t>(8 + id + des + src);
  e[4] = static_cast<uint8_t>(id);
  e[5] = static_cast<uint8_t>(des);
  e[6] = static_cast<uint8_t>(src);
  e[7] = 1;  // extension version
  Append(e, kExtensionId);
  Append(e, kExtensionDescriptor);
  Append(e, kExtensionSource);
  return e;
}

// The PX, TF and NM entries are put at p, kPXLength, kTFLength and
// kNMHeadLength plus the part's bytes long.
void PutPX(uint8_t* p, const TRockRidgeAttributes& a) {
  PutHead(p, "PX", kPXLength);
  PutBoth32(p + 4, a.Mode);
  PutBoth32(p + 12, a.Links);
  PutBoth32(p + 20, a.Uid);
  PutBoth32(p + 28, a.Gid);
  PutBoth32(p + 36, a.Serial);
}

void PutTF(uint8_t* p, const TRockRidgeAttributes& a) {
  PutHead(p, "TF", kTFLength);
  p[4] = kTFModifyAccessAttributes;
  size_t at = 5;
  for (const TRecordTime* t : {&a.Modified, &a.Accessed, &a.Changed}) {
    std::memcpy(p + at, t->data(), t->size());
    at += t->size();
  }
}

void PutNM(uint8_t* p, std::string_view part, bool continued) {
  PutHead(p, "NM", kNMHeadLength + part.size());
  p[4] = continued ? kNMContinue : 0;
  if (!part.empty()) std::memcpy(p + kNMHeadLength, part.data(), part.size());
}

TEntry PX(const TRockRidgeAttributes& a) {
  TEntry e(kPXLength);
  PutPX(e.data(), a);
  return e;
}

TEntry TF(const TRockRidgeAttributes& a) {
  TEntry e(kTFLength);
  PutTF(e.data(), a);
  return e;
}

// NM entries holding the whole name, as many as its length needs, each but
// the last flagged as continued.
void AppendNM(std::vector<TEntry>& entries, std::string_view name) {
  do {
    const std::string_view part = name.substr(0, kMaxNMNameBytes);
    name.remove_prefix(part.size());
    TEntry e(kNMHeadLength + part.size());
    PutNM(e.data(), part, !name.empty());
    entries.push_back(std::move(e));
  } while (!name.empty());
}

// The record of most entries, PX, TF and one NM (or none), when they fit
// into the room left: put in place, in the order the general way lays them.
bool PutPlainRecord(TSystemUse& use, const TRockRidgeAttributes& attributes, TRecordKind kind,
                    std::string_view name, size_t room) {
  const bool named = kind == TRecordKind::Entry;
  if (named && name.size() > kMaxNMNameBytes) return false;
  const size_t total = kPXLength + kTFLength + (named ? kNMHeadLength + name.size() : 0);
  if (total > room) return false;
  use.Record.resize(total);
  uint8_t* p = use.Record.data();
  PutPX(p, attributes);
  PutTF(p + kPXLength, attributes);
  if (named) PutNM(p + kPXLength + kTFLength, name, false);
  return true;
}

// SL: the link's text as components -- ROOT for a leading slash, CURRENT
// and PARENT for "." and "..", names (empty ones too, which keep a double
// or a trailing slash) in pieces of at most what one entry holds, each but
// a name's last piece flagged as continued -- packed into as many SL
// entries as they need, each but the last flagged as continued.
constexpr size_t kSLHeadLength = 5;
constexpr size_t kMaxSLComponentBytes = 255 - kSLHeadLength;  // component records of one entry
constexpr uint8_t kSLContinue = 0x01;
constexpr uint8_t kComponentContinue = 0x01, kComponentCurrent = 0x02, kComponentParent = 0x04,
                  kComponentRoot = 0x08;

std::vector<TEntry> ComponentRecords(std::string_view text) {
  std::vector<TEntry> records;
  const auto add = [&records](uint8_t flags, std::string_view bytes) {
    TEntry r{flags, static_cast<uint8_t>(bytes.size())};
    Append(r, bytes);
    records.push_back(std::move(r));
  };
  if (!text.empty() && text.front() == '/') {
    add(kComponentRoot, {});
    text.remove_prefix(1);
    if (text.empty()) return records;
  }
  for (;;) {
    const size_t slash = text.find('/');
    std::string_view part = text.substr(0, slash);
    if (part == ".") {
      add(kComponentCurrent, {});
    } else if (part == "..") {
      add(kComponentParent, {});
    } else {
      constexpr size_t kPiece = kMaxSLComponentBytes - 2;
      while (part.size() > kPiece) {
        add(kComponentContinue, part.substr(0, kPiece));
        part.remove_prefix(kPiece);
      }
      add(0, part);
    }
    if (slash == std::string_view::npos) break;
    text.remove_prefix(slash + 1);
  }
  return records;
}

void AppendSL(std::vector<TEntry>& entries, std::string_view text) {
  const size_t first = entries.size();
  TEntry e = Head("SL", kSLHeadLength);
  for (const TEntry& record : ComponentRecords(text)) {
    if (e.size() + record.size() > 255) {
      e[4] = kSLContinue;
      e[2] = static_cast<uint8_t>(e.size());
      entries.push_back(std::move(e));
      e = Head("SL", kSLHeadLength);
    }
    e.insert(e.end(), record.begin(), record.end());
  }
  e[2] = static_cast<uint8_t>(e.size());
  entries.push_back(std::move(e));
  for (size_t i = first; i + 1 < entries.size(); ++i) entries[i][4] = kSLContinue;
}

void Concatenate(std::vector<uint8_t>& out, std::vector<TEntry>::const_iterator from,
                 std::vector<TEntry>::const_iterator to) {
  for (; from != to; ++from) out.insert(out.end(), from->begin(), from->end());
}

}  // namespace

TRecordTime RecordTimeFromUnix(int64_t seconds) {
  constexpr int64_t kFirst = -2208988800;  // 1900-01-01
  constexpr int64_t kLast = 5933548799;    // 2155-12-31 23:59:59
  const TUDFTimestamp t = UDFTimestampFromUnixTime(std::clamp(seconds, kFirst, kLast));
  return {static_cast<uint8_t>(GetLE16(t.data() + 2) - 1900), t[4], t[5], t[6], t[7], t[8], 0};
}

void TSystemUse::PointContinuation(size_t k, uint32_t sector, uint32_t offset) {
  std::vector<uint8_t>& holder = k == 0 ? Record : Continuations[k - 1];
  uint8_t* ce = holder.data() + holder.size() - kContinuationEntryLength;
  const auto both = [](uint8_t* p, uint32_t v) {
    PutLE32(p, v);
    PutBE32(p + 4, v);
  };
  both(ce + 4, sector);
  both(ce + 12, offset);
  both(ce + 20, static_cast<uint32_t>(Continuations[k].size()));
}

namespace {

// Moves entries [from, to) into continuation areas of at most a sector, an
// area that more follow ending with a CE entry.
void FillContinuations(TSystemUse& use, std::vector<TEntry>::const_iterator from,
                       std::vector<TEntry>::const_iterator to) {
  const TEntry ce = Head("CE", kContinuationEntryLength);
  while (from != to) {
    std::vector<uint8_t>& area = use.Continuations.emplace_back();
    size_t used = 0;
    auto split = from;
    for (; split != to; ++split) {
      const bool last = split + 1 == to;
      if (used + split->size() + (last ? 0 : kContinuationEntryLength) > kSectorSize) break;
      used += split->size();
    }
    Concatenate(area, from, split);
    if (split != to) area.insert(area.end(), ce.begin(), ce.end());
    from = split;
  }
}

}  // namespace

TSystemUse RockRidgeSystemUse(const TRockRidgeAttributes& attributes, TRecordKind kind, std::string_view name,
                              size_t room, bool rootFirst, const std::string* link) {
  // Entries are put in place where nothing moves on: every record but the
  // root's first, a link's, and those whose name needs a continuation.
  if (!rootFirst && !link) {
    TSystemUse plain;
    if (PutPlainRecord(plain, attributes, kind, name, room)) return plain;
  }
  std::vector<TEntry> entries;
  entries.reserve(6);
  if (rootFirst) entries.push_back(SP());
  entries.push_back(PX(attributes));
  entries.push_back(TF(attributes));
  if (kind == TRecordKind::Entry) AppendNM(entries, name);
  if (link) AppendSL(entries, *link);
  if (rootFirst) entries.push_back(ER());

  size_t total = 0;
  for (const TEntry& e : entries) total += e.size();
  TSystemUse use;
  if (total <= room) {
    Concatenate(use.Record, entries.begin(), entries.end());
    return use;
  }
  // As many entries as leave room for the CE entry stay; the rest move on.
  auto split = entries.begin();
  for (size_t used = 0; split != entries.end() && used + split->size() + kContinuationEntryLength <= room; ++split) {
    used += split->size();
  }
  Concatenate(use.Record, entries.begin(), split);
  const TEntry ce = Head("CE", kContinuationEntryLength);
  use.Record.insert(use.Record.end(), ce.begin(), ce.end());
  FillContinuations(use, split, entries.end());
  return use;
}

std::pair<int32_t, int32_t> TContinuationPlacer::Place(size_t length) {
  const auto bytes = static_cast<int32_t>(length);
  if (Sectors == 0 || bytes > Left) {
    ++Sectors;
    Left = kSectorSize;
  }
  const int32_t offset = kSectorSize - Left;
  Left -= bytes;
  return {Sectors - 1, offset};
}

}  // namespace engine
