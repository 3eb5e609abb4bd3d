/*
 * Finds what is recorded on a medium in three steps: the sessions, the end of the volume in a
 * session, and the files below that end. Each step takes its input as arguments: a session's start
 * goes into the volume search, and the end found there bounds the file listing. Sessions come from
 * drive commands, while volumes are read only through the caller's sector function. Sector
 * addresses count from the start of the medium, not of the session.
 */
#include "engine/krvDiscRead.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/krvCommonLib.h"
#include "engine/krvDeviceTypes.h"
#include "engine/krvMMC.h"
#include "engine/krvMediaInfo.h"
#include "platform/Text.h"

namespace engine {
namespace {

// Added to the session's start: a session at 10000 has its first descriptor at 10016.
constexpr uint32_t kFirstDescriptor = 16;
// Ends the descriptor scan on a medium whose set has no terminator.
constexpr uint32_t kMaxDescriptors = 32;
constexpr uint8_t kTerminator = 255;
constexpr size_t kVolumeSpaceSizeOffset = 80;
constexpr size_t kRootRecordOffset = 156;
// 33 fixed bytes and an identifier of at least one byte.
constexpr size_t kMinRecordLength = 34;
constexpr uint8_t kFlagDirectory = 0x02;
// Bounds on what a medium may make the listing do.
constexpr uint32_t kMaxDirectorySectors = 8192;  // 16 MiB
// Folder and Record call each other for every level, so this also bounds the stack they use.
constexpr int kMaxDepth = 255;
constexpr size_t kMaxFolders = 1000000;
constexpr size_t kMaxFiles = 4000000;
// Tracks asked for: READ TRACK INFORMATION takes a one-byte track here.
constexpr uint32_t kMaxTracks = 255;
// UDF: the anchor at sector 256 of the session, the descriptor tags.
constexpr uint32_t kUdfAnchor = 256;
constexpr uint16_t kTagAnchor = 2;
constexpr uint16_t kTagPartition = 5;
constexpr uint16_t kTagTerminating = 8;
constexpr uint32_t kMaxUdfDescriptors = 64;

// Types taken as one session whose end comes from READ CAPACITY; the others, unknown ones
// included, are asked track by track.
bool IsWrittenInPlace(uint8_t type) {
  return type == mtDVDRAM || type == mtDVDPLUSRW || type == mtBDRE || type == mtDVDRWRO || type == mtCDROM ||
         type == mtDVDROM || type == mtBDROM;
}

// A UDF descriptor tag whose checksum, identifier and location hold.
bool IsUdfTag(const uint8_t* sector, uint16_t identifier, uint32_t location) {
  // The checksum is the sum of the tag's 16 bytes modulo 256, leaving out byte 4, which holds it.
  uint8_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    if (i != 4) sum = static_cast<uint8_t>(sum + sector[i]);
  }
  return sum == sector[4] && GetLE16(sector) == identifier && GetLE32(sector + 12) == location;
}

// Goes from the anchor to the descriptor sequence it points to, and takes the end from the first
// partition descriptor whose tag holds.
TVolumeExtent UdfPartitionEnd(const TSectorSource& read, uint32_t sessionStart) {
  TVolumeExtent out;
  uint8_t sector[kSectorSize];
  const uint32_t anchor = sessionStart + kUdfAnchor;
  // UDF counts tag locations from the start of the medium.
  if (!read(anchor, 1, sector) || !IsUdfTag(sector, kTagAnchor, anchor)) {
    out.Problem = "the session holds neither an ISO 9660 nor a UDF volume";
    return out;
  }
  const uint32_t length = GetLE32(sector + 16) / kSectorSize;
  const uint32_t location = GetLE32(sector + 20);
  for (uint32_t i = 0; i < std::min(length, kMaxUdfDescriptors); ++i) {
    if (!read(location + i, 1, sector)) break;
    const uint16_t tag = GetLE16(sector);
    if (tag == kTagTerminating) break;
    // A partition descriptor with a bad checksum or location is passed over and the search goes
    // on.
    if (tag != kTagPartition || !IsUdfTag(sector, kTagPartition, location + i)) continue;
    // Partition start plus length, added in 64 bits so the range test below sees an overflow: 272
    // + 1000 ends at 1272.
    const uint64_t end = uint64_t{GetLE32(sector + 188)} + GetLE32(sector + 192);
    if (end <= anchor || end > UINT32_MAX) break;
    out.Kind = TVolumeKind::UDF;
    out.End = static_cast<uint32_t>(end);
    return out;
  }
  out.Problem = "the UDF volume of the session describes no partition";
  return out;
}

// The names of one hierarchy's records.
std::string RecordName(const uint8_t* record, bool joliet) {
  // Relies on Folder having checked that the identifier lies inside the record, which limits it to
  // 255 - 33 = 222 bytes.
  const uint8_t length = record[32];
  const uint8_t* id = record + 33;
  std::string name;
  if (joliet) {
    std::u16string wide;
    // Joliet characters are big-endian pairs; an odd last byte is dropped.
    for (uint8_t i = 0; i + 1 < length; i += 2) wide += static_cast<char16_t>((id[i] << 8) | id[i + 1]);
    name = platform::WideToAnsi(wide);
  } else {
    name.assign(reinterpret_cast<const char*>(id), length);
  }
  // Cuts the version, then the dot ISO 9660 leaves on a name without extension: "README.;1"
  // becomes "README." and then "README".
  const size_t version = name.rfind(';');
  if (version != std::string::npos) name.resize(version);
  if (!joliet && !name.empty() && name.back() == '.') name.pop_back();
  return name;
}

// Walks one directory tree and gathers its files. Use a new object for each listing, since the
// visited extents and the counts carry over, and keep the sector function alive as long as the
// object: only a reference is held.
class TVolumeLister {
 public:
  TVolumeLister(const TSectorSource& read, uint32_t volumeEnd, bool joliet)
      : read_(read), end_(volumeEnd), joliet_(joliet) {}

  void Folder(uint32_t extent, uint32_t bytes, const std::string& path, int depth) {
    const uint32_t sectors = static_cast<uint32_t>(SectorsFor(bytes));
    // An extent is entered in visited_ before it is read, so a folder that points back to an
    // ancestor is refused instead of walked forever. Refused folders, those of zero length too,
    // count as unreadable.
    if (depth > kMaxDepth || sectors == 0 || sectors > kMaxDirectorySectors || uint64_t{extent} + sectors > end_ ||
        !visited_.insert(extent).second || visited_.size() > kMaxFolders) {
      ++unreadable_;
      return;
    }
    // Stays allocated while subfolders are walked, because Record works on pointers into it.
    std::vector<uint8_t> data(size_t{sectors} * kSectorSize);
    if (!read_(extent, sectors, data.data())) {
      ++unreadable_;
      return;
    }
    for (size_t at = 0; at < bytes && at < data.size();) {
      const uint8_t length = data[at];
      if (length == 0) {  // the rest of this sector is empty
        // Records do not cross sectors, so a zero length moves on to the next one: from offset
        // 2000 to 2048.
        at = (at / kSectorSize + 1) * kSectorSize;
        continue;
      }
      const size_t sectorEnd = (at / kSectorSize + 1) * kSectorSize;
      // The order matters: byte 32 is read only once the record is known to reach it. A malformed
      // record ends this folder, but the entries before it are kept.
      if (length < kMinRecordLength || at + length > sectorEnd || size_t{33} + data[at + 32] > length) break;
      Record(&data[at], path, depth);
      at += length;
    }
  }

  std::vector<TVolumeFile> Files;
  int Unreadable() const { return unreadable_; }

 private:
  void Record(const uint8_t* record, const std::string& path, int depth) {
    const uint8_t idLength = record[32];
    // Identifiers 0 and 1 stand for the folder itself and its parent. Following them would reach
    // visited extents and raise the unreadable count.
    const bool selfOrParent = idLength == 1 && (record[33] == 0 || record[33] == 1);
    if (selfOrParent) return;
    // Byte 1 is the length of an extended attribute record, which lies ahead of the data.
    const uint32_t extent = GetLE32(record + 2) + record[1];
    const uint32_t bytes = GetLE32(record + 10);
    const std::string child = path + "/" + RecordName(record, joliet_);
    if (record[25] & kFlagDirectory) {
      Folder(extent, bytes, child, depth + 1);
      return;
    }
    const uint32_t sectors = static_cast<uint32_t>(SectorsFor(bytes));
    // Empty files own no sector and are left out, as are those reaching past the volume's end.
    if (sectors == 0 || uint64_t{extent} + sectors > end_ || Files.size() >= kMaxFiles) return;
    Files.push_back({child, extent, sectors});
  }

  const TSectorSource& read_;
  uint32_t end_;
  bool joliet_;
  std::set<uint32_t> visited_;
  int unreadable_ = 0;
};

}  // namespace

std::vector<TSessionExtent> RecordedSessions(TSCSIDevice& device) {
  std::vector<TSessionExtent> sessions;
  const uint8_t type = DetectMediaType(device);
  if (IsWrittenInPlace(type)) {
    uint32_t last = 0;
    // READ CAPACITY gives the last block's address, hence the + 1 for the end.
    if (CmdReadCapacity(device, last) && last > 0) sessions.push_back({1, 0, last + 1});
    return sessions;
  }
  uint8_t disc[34] = {};
  if (!CmdReadDiscInformation(device, disc, sizeof disc)) return sessions;
  const uint32_t first = disc[3];
  // The track number is split over two bytes and capped: low byte 44 and high byte 1 make 300,
  // which becomes 255.
  const uint32_t last = std::min<uint32_t>(disc[kDiscLastTrackInLastSession] | (uint32_t{disc[11]} << 8), kMaxTracks);
  for (uint32_t track = std::max<uint32_t>(first, 1); track <= last; ++track) {
    // A refused track ends the loop; the sessions found so far are still returned.
    if (!CmdReadTrackInformation(device, static_cast<uint8_t>(track))) break;
    const bool blank = (device.FTrackInfo[6] & 0x40) != 0;
    if (blank) continue;
    const uint16_t session = static_cast<uint16_t>(device.FTrackInfo[3] | (device.FTrackInfo[33] << 8));
    const uint32_t start = TrackInfoValue(device, kTrackStartAddress);
    const uint64_t end = uint64_t{start} + TrackInfoValue(device, kTrackSize);
    if (end > UINT32_MAX || end <= start) continue;
    // The first track of a session sets its start and later ones only extend it: tracks 0 to 1000
    // and 1000 to 5000 give one session ending at 5000.
    if (sessions.empty() || sessions.back().Number != session) {
      sessions.push_back({session, start, static_cast<uint32_t>(end)});
    } else {
      sessions.back().RawEnd = std::max(sessions.back().RawEnd, static_cast<uint32_t>(end));
    }
  }
  // The medium's capacity as READ CAPACITY gives it counts a CD's run-out
  // behind the last track, which the track information leaves out.
  uint32_t lastBlock = 0;
  if (!sessions.empty() && CmdReadCapacity(device, lastBlock) && lastBlock < UINT32_MAX &&
      lastBlock >= sessions.back().Start) {
    sessions.back().RawEnd = std::max(sessions.back().RawEnd, lastBlock + 1);
  }
  return sessions;
}

TVolumeExtent FindVolumeEnd(const TSectorSource& read, uint32_t sessionStart) {
  TVolumeExtent out;
  uint8_t sector[kSectorSize];
  uint32_t joliet = 0;
  for (uint32_t i = 0; i < kMaxDescriptors; ++i) {
    if (!read(sessionStart + kFirstDescriptor + i, 1, sector)) break;
    if (std::memcmp(sector + 1, "CD001", 5) != 0 || sector[0] == kTerminator) break;
    const uint32_t size = GetLE32(sector + kVolumeSpaceSizeOffset);
    // A size that does not reach past the descriptors' start is not accepted: with a session at
    // 10000, 12000 passes and 2000 does not. The scan then goes on.
    if (sector[0] == 1 && size > uint64_t{sessionStart} + kFirstDescriptor) {
      out.Kind = TVolumeKind::ISO9660;
      out.End = size;
      return out;
    }
    if (sector[0] == 2 && joliet == 0) joliet = size;
  }
  if (joliet > uint64_t{sessionStart} + kFirstDescriptor) {
    out.Kind = TVolumeKind::ISO9660;
    out.End = joliet;
    return out;
  }
  return UdfPartitionEnd(read, sessionStart);
}

// Lists from the Joliet tree if there is one, else from the first primary descriptor; with
// neither, the list is empty and the count 0.
std::vector<TVolumeFile> ListVolumeFiles(const TSectorSource& read, uint32_t sessionStart, uint32_t volumeEnd,
                                         int& unreadableFolders) {
  unreadableFolders = 0;
  uint8_t sector[kSectorSize];
  const uint8_t* root = nullptr;
  uint8_t primary[kSectorSize];
  bool havePrimary = false;
  bool joliet = false;
  for (uint32_t i = 0; i < kMaxDescriptors; ++i) {
    if (!read(sessionStart + kFirstDescriptor + i, 1, sector)) break;
    if (std::memcmp(sector + 1, "CD001", 5) != 0 || sector[0] == kTerminator) break;
    // These three escape sequences mark a supplementary descriptor as Joliet.
    const bool jolietEscape = sector[88] == '%' && sector[89] == '/' &&
                              (sector[90] == '@' || sector[90] == 'C' || sector[90] == 'E');
    if (sector[0] == 2 && jolietEscape) {
      joliet = true;
      // Replaces a primary descriptor already copied, so the root record below comes from the
      // Joliet tree. The copy is needed because each read overwrites the sector buffer.
      std::memcpy(primary, sector, kSectorSize);
      break;
    }
    if (sector[0] == 1 && !havePrimary) {
      havePrimary = true;
      std::memcpy(primary, sector, kSectorSize);
    }
  }
  if (!joliet && !havePrimary) return {};
  root = primary + kRootRecordOffset;
  if (root[0] < kMinRecordLength) return {};
  TVolumeLister lister(read, volumeEnd, joliet);
  // The empty path makes the root's children start with "/".
  lister.Folder(GetLE32(root + 2) + root[1], GetLE32(root + 10), "", 0);
  unreadableFolders = lister.Unreadable();
  // Files with the same extent come in no fixed order.
  std::sort(lister.Files.begin(), lister.Files.end(),
            [](const TVolumeFile& a, const TVolumeFile& b) { return a.Extent < b.Extent; });
  // Files is a member, so returning it without the move would copy the whole list.
  return std::move(lister.Files);
}

}  // namespace engine
