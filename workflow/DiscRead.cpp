#include "workflow/DiscRead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "platform/FileReplacement.h"
#include "workflow/MediaText.h"
#include "workflow/RecordingJob.h"

namespace workflow {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kSector = 2048;
constexpr uint32_t kChunkSectors = 32;  // 64 KiB a READ (10), as the recording writes
// A drive still settling (after a load or the close of a recording) is asked again.
constexpr auto kSettleWait = 100ms;
constexpr int kSettleTries = 600;
// A map larger than this is no map of ours or ddrescue's.
constexpr std::streamsize kMaxMapBytes = 64 << 20;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Sense key 3 (medium error) or 4 (hardware error): "03/11/00: ...".
bool IsMediumError(const std::string& sense) { return sense.starts_with("03/") || sense.starts_with("04/"); }

bool IsSettling(const std::string& sense) {
  return sense.starts_with("02/04") || sense.starts_with("06/28") || sense.starts_with("06/29");
}

// READ (10) with the waits a drive settling after a load or a close needs.
bool ReadSettled(engine::TKorvendPro& kvnd, uint32_t lba, uint16_t count, uint8_t* buffer,
                 const std::atomic<bool>* cancel) {
  for (int attempt = 0; attempt < kSettleTries; ++attempt) {
    if (kvnd.ReadSectors(lba, count, buffer)) return true;
    if (!IsSettling(kvnd.DescribeLastSense()) || (cancel && *cancel)) return false;
    std::this_thread::sleep_for(kSettleWait);
  }
  return false;
}

// A map file whole; false when it cannot be read or is too large to be a map.
bool ReadMapFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in || in.tellg() > kMaxMapBytes) return false;
  in.seekg(0);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return in.good() || in.eof();
}

// Writes a small file whole under a temporary name and renames it into place.
bool ReplaceFileWith(const std::string& path, const std::string& text) {
  platform::FileReplacement replacement;
  platform::FileHandle file;
  if (!replacement.Begin(path, file)) return false;
  if (!file.Write(text.data(), text.size()) || !file.Flush() || !file.Close()) return false;
  return replacement.Commit();
}

// Keeps the drive open for a long read and closes it again at the end.
class DriveHeldOpen {
 public:
  explicit DriveHeldOpen(engine::TKorvendPro& kvnd) : kvnd_(kvnd) { kvnd_.KeepDriveOpen(true); }
  ~DriveHeldOpen() { kvnd_.KeepDriveOpen(false); }
  DriveHeldOpen(const DriveHeldOpen&) = delete;
  DriveHeldOpen& operator=(const DriveHeldOpen&) = delete;

 private:
  engine::TKorvendPro& kvnd_;
};

}  // namespace

TDiscReadJob::TDiscReadJob(engine::TKorvendPro& kvnd, TReadRequest request, TReadProgress& progress)
    : kvnd_(kvnd), request_(std::move(request)), progress_(progress) {}

void TDiscReadJob::Cancel() { cancelled_ = true; }

bool TDiscReadJob::Fail(std::string error) {
  outcome_.Error = std::move(error);
  return false;
}

// The sessions the drive reports, the one asked for, and the length of its
// volume (or what the drive reports, with --raw-size).
bool TDiscReadJob::ChooseExtent() {
  if (!MakeDriveReady(kvnd_)) {
    const std::string sense = kvnd_.DescribeLastSense();
    kvnd_.GetLastErrorText();
    return Fail("no medium ready in the drive" + (sense.empty() ? "" : ": " + sense));
  }
  outcome_.MediaType = kvnd_.GetMediaType();
  const std::vector<engine::TSessionExtent> sessions = kvnd_.GetRecordedSessions();
  if (sessions.empty()) return Fail("the medium holds no recorded data");
  const engine::TSessionExtent* chosen = nullptr;
  const std::string count = std::to_string(sessions.size());
  if (!request_.Session) {
    if (sessions.size() > 1) {
      return Fail("the disc holds " + count + " sessions: give --session N (1 to " + count + ") or --session last");
    }
    chosen = &sessions.front();
  } else if (*request_.Session == 0) {
    chosen = &sessions.back();
  } else {
    for (const engine::TSessionExtent& s : sessions) {
      if (s.Number == *request_.Session) chosen = &s;
    }
    if (!chosen) return Fail("the disc has no session " + std::to_string(*request_.Session) + ": it holds " + count);
  }
  outcome_.Start = chosen->Start;
  uint32_t end = chosen->RawEnd;
  if (!request_.RawSize) {
    const engine::TVolumeExtent volume = kvnd_.GetVolumeExtent(chosen->Start);
    if (volume.Kind == engine::TVolumeKind::None) {
      return Fail(volume.Problem + "; give --raw-size to read what the drive reports");
    }
    if (volume.End > chosen->RawEnd) {
      return Fail("the volume gives " + std::to_string(volume.End) + " sectors, more than the " +
                  std::to_string(chosen->RawEnd) + " the drive reports; give --raw-size to read those");
    }
    outcome_.Volume = volume.Kind;
    end = volume.End;
  }
  if (end <= chosen->Start) return Fail("the session holds no sectors to read");
  outcome_.Sectors = end - chosen->Start;
  return true;
}

bool TDiscReadJob::WriteSectors(platform::FileHandle& file, uint32_t first, uint32_t count, const uint8_t* data) {
  return file.Seek(uint64_t{first} * kSector) && file.Write(data, size_t{count} * kSector);
}

bool TDiscReadJob::ReadOneSector(uint32_t sector, uint8_t* buffer) {
  for (int attempt = 0; attempt <= request_.Retries; ++attempt) {
    if (cancelled_) return false;
    // The request of the chunk waited for a settling drive already.
    if (kvnd_.ReadSectors(outcome_.Start + sector, 1, buffer)) return true;
    // Only a medium or drive error may read on a further try; an address
    // the drive refuses stays refused.
    if (!IsMediumError(kvnd_.DescribeLastSense())) return false;
  }
  return false;
}

// One request of sectors; where it fails, each sector is tried on its own
// and one that does not read is zero-filled and marked bad.
bool TDiscReadJob::ReadChunk(platform::FileHandle& file, TReadMap& map, uint32_t first, uint32_t count,
                             uint8_t* buffer, uint32_t& bad) {
  bad = 0;
  if (!ReadSettled(kvnd_, outcome_.Start + first, static_cast<uint16_t>(count), buffer, &cancelled_)) {
    for (uint32_t i = 0; i < count; ++i) {
      if (cancelled_) return true;  // the rest stays untried in the map
      uint8_t* sector = buffer + size_t{i} * kSector;
      if (ReadOneSector(first + i, sector)) continue;
      if (cancelled_) return true;
      std::memset(sector, 0, kSector);
      map.Set(first + i, 1, TReadMap::kBad);
      ++bad;
    }
  }
  if (!WriteSectors(file, first, count, buffer)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (map.At(first + i) != TReadMap::kBad) map.Set(first + i, 1, TReadMap::kGood);
  }
  return true;
}

// Every sector the map does not hold as read, in order. With a digest (a
// read from the start) each chunk is hashed as it is written.
bool TDiscReadJob::ReadAll(platform::FileHandle& file, TReadMap& map, TDigestPipe* digest) {
  std::unique_ptr<uint8_t[]> own(digest ? nullptr : new uint8_t[size_t{kChunkSectors} * kSector]);
  const uint64_t total = map.Sectors();
  uint64_t done = map.Count(TReadMap::kGood);
  uint64_t bad = 0;
  for (uint32_t sector = 0; sector < map.Sectors() && !cancelled_;) {
    if (map.At(sector) == TReadMap::kGood) {
      ++sector;
      continue;
    }
    uint32_t count = 1;
    while (count < kChunkSectors && sector + count < map.Sectors() && map.At(sector + count) != TReadMap::kGood) {
      ++count;
    }
    uint8_t* buffer = digest ? digest->Buffer() : own.get();
    uint32_t badInChunk = 0;
    if (!ReadChunk(file, map, sector, count, buffer, badInChunk)) {
      return Fail("cannot write the image " + Quoted(request_.ImageFile) + ": " + std::strerror(file.LastError()));
    }
    if (cancelled_) break;
    if (digest) digest->Submit(size_t{count} * kSector);
    sector += count;
    done += count;
    bad += badInChunk;
    progress_.Progress(done, total, bad);
  }
  return true;
}

// The files of the volume whose data lies in each bad run, read from the
// image as it now stands (a folder in a bad sector reads as zeros and is
// counted as unreadable).
void TDiscReadJob::NameBadFiles(const TReadMap& map) {
  outcome_.BadRanges.clear();
  for (const auto& [first, count] : map.Runs(TReadMap::kBad)) outcome_.BadRanges.push_back({first, count, {}});
  if (outcome_.BadRanges.empty() || outcome_.Volume != engine::TVolumeKind::ISO9660) return;
  platform::FileHandle image;
  if (!image.Open(request_.ImageFile, platform::FileMode::Read)) return;
  const uint32_t start = outcome_.Start;
  const uint32_t end = start + outcome_.Sectors;
  const engine::TSectorSource fromImage = [&](uint32_t lba, uint32_t count, uint8_t* buffer) {
    if (lba < start || uint64_t{lba} + count > end) return false;
    const size_t bytes = size_t{count} * kSector;
    return image.Seek(uint64_t{lba - start} * kSector) && image.Read(buffer, bytes) == static_cast<int64_t>(bytes);
  };
  const std::vector<engine::TVolumeFile> files =
      engine::ListVolumeFiles(fromImage, start, end, outcome_.UnreadableFolders);
  // Runs in order of their sectors; each file finds the first run that may
  // hold its data by a binary search.
  for (const engine::TVolumeFile& file : files) {
    if (file.Extent < start) continue;
    const uint64_t from = file.Extent - start;
    const uint64_t to = from + file.Sectors;
    auto run = std::upper_bound(outcome_.BadRanges.begin(), outcome_.BadRanges.end(), from,
                                [](uint64_t at, const TBadRange& r) { return at < uint64_t{r.First} + r.Count; });
    for (; run != outcome_.BadRanges.end() && run->First < to; ++run) run->Files.push_back(file.Path);
  }
  for (TBadRange& range : outcome_.BadRanges) {
    std::sort(range.Files.begin(), range.Files.end());
    range.Files.erase(std::unique(range.Files.begin(), range.Files.end()), range.Files.end());
  }
}

void TDiscReadJob::CompareChecksum() {
  if (!outcome_.Expected) return;
  const TDigestAlgorithm algorithm = outcome_.Expected->Entry.Algorithm;
  if (algorithm == TDigestAlgorithm::SHA256) {
    outcome_.ImageDigest = outcome_.Sha256;
  } else {
    progress_.Step(std::string("Computing the ") + DigestName(algorithm) + " of the image");
    std::string error;
    const auto digest = DigestFile(request_.ImageFile, algorithm, {}, &cancelled_, error);
    if (!digest) return;
    outcome_.ImageDigest = *digest;
  }
  outcome_.ChecksumMatches = outcome_.ImageDigest == outcome_.Expected->Entry.Hex;
}

bool TDiscReadJob::Plan() {
  outcome_ = TReadOutcome{};
  if (!request_.Checksum.empty()) {
    TExpectedDigest expected;
    std::string error;
    if (!ExpectedDigestFor(request_.Checksum, request_.ImageFile, expected, error)) return Fail(error);
    outcome_.Expected = expected;
  }
  planned_ = ChooseExtent();
  return planned_;
}

bool TDiscReadJob::Run() {
  if (!planned_ && !Plan()) return false;
  planned_ = false;
  const std::string mapFile = MapFileFor(request_.ImageFile);
  TReadMap map(outcome_.Sectors);
  platform::FileHandle file;
  platform::FileReplacement replacement;
  if (request_.Resume) {
    std::string text;
    std::string error;
    if (!ReadMapFile(mapFile, text)) return Fail("cannot read the map " + Quoted(mapFile) + " to resume from");
    if (!TReadMap::Parse(text, outcome_.Sectors, map, error)) return Fail(Quoted(mapFile) + ": " + error);
    if (!file.Open(request_.ImageFile, platform::FileMode::ReadWrite)) {
      return Fail("cannot open the image " + Quoted(request_.ImageFile) + " to resume: " +
                  std::strerror(file.LastError()));
    }
    // Sectors the map holds as bad are tried again.
    for (const auto& [first, count] : map.Runs(TReadMap::kBad)) map.Set(first, count, TReadMap::kUntried);
  } else if (!replacement.Begin(request_.ImageFile, file)) {
    return Fail("cannot write the image " + Quoted(request_.ImageFile) + ": " + std::strerror(replacement.LastError()));
  }
  outcome_.Started = true;
  std::optional<TDigestPipe> digest;
  if (!request_.Resume) digest.emplace(TDigestAlgorithm::SHA256, size_t{kChunkSectors} * kSector);
  bool written = false;
  {
    const DriveHeldOpen held(kvnd_);
    written = ReadAll(file, map, digest ? &*digest : nullptr);
  }
  outcome_.Cancelled = cancelled_;
  outcome_.BadSectors = map.Count(TReadMap::kBad);
  outcome_.Complete = written && !cancelled_ && map.Count(TReadMap::kGood) == map.Sectors();
  written = written && file.Flush();
  const int closeError = file.Close() ? 0 : errno;
  if (!written || closeError != 0) {
    if (outcome_.Error.empty()) {
      outcome_.Error = "cannot write the image " + Quoted(request_.ImageFile) + ": " + std::strerror(closeError);
    }
    return false;
  }
  if (!request_.Resume && !replacement.Commit()) {
    return Fail("cannot put the image in place as " + Quoted(request_.ImageFile) + ": " +
                std::strerror(replacement.LastError()));
  }
  // What is missing stays in the map for a later --resume; a complete image needs none.
  if (outcome_.Complete) {
    unlink(mapFile.c_str());
  } else {
    const uint32_t stoppedAt = static_cast<uint32_t>(std::min<uint64_t>(map.Count(TReadMap::kGood) +
                                                                       map.Count(TReadMap::kBad), map.Sectors()));
    if (!ReplaceFileWith(mapFile, map.Text(stoppedAt, !cancelled_))) {
      return Fail("cannot write the map " + Quoted(mapFile) + ": " + std::strerror(errno));
    }
    outcome_.MapFile = mapFile;
  }
  if (cancelled_) return false;
  NameBadFiles(map);
  if (digest) {
    outcome_.Sha256 = digest->FinishHex();
  } else {
    progress_.Step("Computing the SHA-256 of the image");
    std::string error;
    const auto sha = DigestFile(request_.ImageFile, TDigestAlgorithm::SHA256, {}, &cancelled_, error);
    if (sha) outcome_.Sha256 = *sha;
  }
  CompareChecksum();
  return outcome_.Complete && (!outcome_.Expected || outcome_.ChecksumMatches);
}

std::string SectorRangeText(const TBadRange& range) {
  if (range.Count == 1) return "sector " + std::to_string(range.First);
  return "sectors " + std::to_string(range.First) + "-" + std::to_string(range.First + range.Count - 1) + " (" +
         std::to_string(range.Count) + ")";
}

double ReadRateOf1x(uint8_t mediaType) {
  constexpr double kCdDataRate = 153.6;
  const double unit = SpeedUnit(mediaType);
  // SpeedUnit gives a CD's 1x as the drive counts it, 176.4 kB/s of audio frames.
  return unit < 200 ? kCdDataRate : unit;
}

std::optional<std::string> DigestDisc(engine::TKorvendPro& kvnd, uint64_t bytes, TDigestAlgorithm algorithm,
                                      const TProgress& progress, const std::atomic<bool>* cancel, std::string& error) {
  if (!MakeDriveReady(kvnd)) {
    error = "no medium ready in the drive to read back: " + kvnd.DescribeLastSense();
    kvnd.GetLastErrorText();
    return std::nullopt;
  }
  const uint64_t sectors = (bytes + kSector - 1) / kSector;
  if (sectors > UINT32_MAX) {
    error = "the image is larger than any disc";
    return std::nullopt;
  }
  TDigestPipe pipe(algorithm, size_t{kChunkSectors} * kSector);
  const DriveHeldOpen held(kvnd);
  for (uint64_t sector = 0; sector < sectors; sector += kChunkSectors) {
    if (cancel && *cancel) {
      error = "aborted by user";
      return std::nullopt;
    }
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kChunkSectors, sectors - sector));
    uint8_t* buffer = pipe.Buffer();
    if (!ReadSettled(kvnd, static_cast<uint32_t>(sector), static_cast<uint16_t>(count), buffer, cancel)) {
      error = "sector " + std::to_string(sector) + " of the disc cannot be read back: " + kvnd.DescribeLastSense();
      kvnd.GetLastErrorText();
      return std::nullopt;
    }
    // Exactly the image's bytes: the last sector's padding is left out.
    const uint64_t at = sector * kSector;
    pipe.Submit(static_cast<size_t>(std::min<uint64_t>(size_t{count} * kSector, bytes - at)));
    if (progress) progress(std::min<uint64_t>(at + size_t{count} * kSector, bytes), bytes);
  }
  return pipe.FinishHex();
}

}  // namespace workflow
