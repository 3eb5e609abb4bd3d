#include "engine/krvUDFUtils.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/krvECMA_167.h"
#include "engine/krvUDFUnicode.h"
#include "platform/Text.h"

namespace engine {
namespace {

std::u16string_view OwnName(const TFileEntry& e) {
  return e.DirNode ? e.DirNode->LongName : e.LongName;
}

// Where the extension (last dot onwards) begins; the length when there is
// none. A leading dot starts no extension.
size_t ExtensionStart(std::u16string_view name) {
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string_view::npos || dot == 0 ? name.size() : dot;
}

// The name within maxUnits code units: the base is cut and the extension
// kept, unless the extension alone would take more than half of the room.
// insert goes between the two ("~N" for a unique form).
std::u16string CutKeepingExtension(std::u16string_view name, std::u16string_view insert, size_t maxUnits) {
  size_t extension = ExtensionStart(name);
  if (name.size() - extension > maxUnits / 2) extension = name.size();
  const std::u16string_view tail = name.substr(extension);
  const size_t room = maxUnits - insert.size() - tail.size();
  std::u16string cut(WholeCharacters(name.substr(0, extension), room));
  cut += insert;
  cut += tail;
  return cut;
}

std::u16string Key(std::u16string_view name) { return platform::UpperCase(name); }

// "~N", the mark a cut name gets to tell it from the others. (Built by
// appending: GCC 12 at -O3 warns falsely of overlapping copies inside
// operator+ of a literal and a temporary string.)
std::u16string NumberMark(unsigned n) {
  std::u16string mark(1, u'~');
  mark += platform::AnsiToWide(std::to_string(n));
  return mark;
}

}  // namespace

uint32_t UDFAbsolute(const TUDFContext& u, int32_t sector) { return static_cast<uint32_t>(u.UDFBase + sector); }

uint32_t UDFBlock(const TUDFContext& u, int32_t sector) {
  return static_cast<uint32_t>(u.UDFBase + sector - u.PartitionStart);
}

std::u16string_view RecordedName(const TUDFContext& u, const TFileEntry& entry) {
  const auto cut = u.CutNames.find(&entry);
  return cut == u.CutNames.end() ? OwnName(entry) : std::u16string_view(cut->second);
}

void AssignCutNames(TUDFContext& u, const TDirNode& dir) {
  const auto recordable = [](const TFileEntry* e) { return IsRecordableName(OwnName(*e)); };
  bool anyTooLong = false;
  for (const TFileEntry* e = dir.Files; e && !anyTooLong; e = e->Next) anyTooLong = !recordable(e);
  if (!anyTooLong) return;
  std::unordered_set<std::u16string> taken;
  for (const TFileEntry* e = dir.Files; e; e = e->Next) {
    if (recordable(e)) taken.insert(Key(OwnName(*e)));
  }
  // Names cut to the same form try the numbers from where the previous one
  // stopped, so that many of them cost no more than one each.
  std::unordered_map<std::u16string, unsigned> nextNumber;
  for (const TFileEntry* e = dir.Files; e; e = e->Next) {
    if (recordable(e)) continue;
    const std::u16string_view name = OwnName(*e);
    std::u16string cut = CutKeepingExtension(name, u"", kMaxSixteenBitNameLength);
    unsigned& n = nextNumber[Key(cut)];
    while (!taken.insert(Key(cut)).second) {
      cut = CutKeepingExtension(name, NumberMark(++n), kMaxSixteenBitNameLength);
    }
    u.CutNames[e] = std::move(cut);
  }
}

size_t IdentifierDescriptorLength(const TUDFContext& u, const TFileEntry& entry) {
  return FileIdentifierDescriptorLength(FileIdentifierLength(RecordedName(u, entry)));
}

uint32_t DataBlockOf(const TCompilation& c, const TFileEntry& entry) {
  const TFileEntry* owner = &entry;
  for (int32_t steps = 0; owner->Link && steps < c.FFileCount; ++steps) owner = owner->Link;
  // An extent the layout keeps as it is counts from the medium's start.
  if (owner->FixedExtent) return static_cast<uint32_t>(owner->Extent - c.FUDF.PartitionStart);
  return UDFBlock(c.FUDF, c.FUDF.FileAreaStartCopy + owner->Extent);
}

}  // namespace engine
