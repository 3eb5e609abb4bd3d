// A disc read into an image file, as both front ends run it: which part of
// the medium (a session's volume, its own length, or what the drive
// reports), the read itself with retries and zero-filled bad sectors, the
// map of what was read (kept beside the image while anything is missing,
// so that a later read resumes), the files the bad sectors hit, and the
// image's SHA-256 at the end.
//
// Threads. Run blocks on the caller's thread (the command line's main
// thread, a worker of the application); Cancel may be called from any
// thread, and Progress is called on the thread of Run.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/krvKVNDPro.h"
#include "workflow/ChecksumFile.h"
#include "workflow/Digest.h"
#include "workflow/ReadMap.h"

namespace workflow {

struct TReadRequest {
  std::string ImageFile;
  // Which session: none for a disc of one session, 0 for the last one, N
  // for session N. An image of a later session starts at its first sector.
  std::optional<uint16_t> Session;
  bool RawSize = false;  // read what the drive reports, not the volume's own length
  int Retries = 2;       // further tries of a sector that did not read
  bool Resume = false;   // take up the map beside the image
  std::string Checksum;  // a checksum file or a digest to compare the image with (may be empty)
};

// A run of sectors that could not be read (image sectors, from 0) and the
// files of the volume whose data lies there.
struct TBadRange {
  uint32_t First = 0;
  uint32_t Count = 0;
  std::vector<std::string> Files;
};

struct TReadOutcome {
  bool Started = false;   // the image file was opened and reading began
  bool Complete = false;  // every sector read
  bool Cancelled = false;
  std::string Error;      // why the read did not start or failed (empty otherwise)
  uint8_t MediaType = 0;
  uint32_t Start = 0;     // the medium's sector the image starts at
  uint32_t Sectors = 0;   // the image's length
  engine::TVolumeKind Volume = engine::TVolumeKind::None;
  uint64_t BadSectors = 0;
  std::vector<TBadRange> BadRanges;
  int UnreadableFolders = 0;  // folders of the volume the file names could not be had from
  std::string Sha256;         // of the image as it stands (zero-filled sectors included)
  std::string MapFile;        // kept beside the image while sectors are missing; empty when none
  // --checksum: what the image was compared with, and whether it matched.
  std::optional<TExpectedDigest> Expected;
  std::string ImageDigest;
  bool ChecksumMatches = false;
};

class TReadProgress {
 public:
  virtual ~TReadProgress() = default;
  // Sectors done (read or given up) out of the total, bad ones among them.
  virtual void Progress(uint64_t doneSectors, uint64_t totalSectors, uint64_t badSectors) = 0;
  // A step that takes a while begins ("Computing the SHA-256 of x.iso").
  virtual void Step(const std::string& line) = 0;
};

class TDiscReadJob {
 public:
  TDiscReadJob(engine::TKorvendPro& kvnd, TReadRequest request, TReadProgress& progress);
  TDiscReadJob(const TDiscReadJob&) = delete;
  TDiscReadJob& operator=(const TDiscReadJob&) = delete;

  // Looks at the medium in the selected drive: which sectors the image
  // will hold (Outcome().Start and Sectors). False with Outcome().Error.
  bool Plan();
  // Reads the medium in the selected drive into the image file (planned
  // first unless Plan ran). True when every sector was read (and, with a
  // checksum, the image matched it).
  bool Run();
  void Cancel();
  const TReadOutcome& Outcome() const { return outcome_; }

  // The map file beside an image.
  static std::string MapFileFor(const std::string& imageFile) { return imageFile + ".map"; }

 private:
  bool Fail(std::string error);
  bool ChooseExtent();
  bool ReadAll(platform::FileHandle& file, TReadMap& map, TDigestPipe* digest);
  bool ReadChunk(platform::FileHandle& file, TReadMap& map, uint32_t first, uint32_t count, uint8_t* buffer,
                 uint32_t& bad);
  bool ReadOneSector(uint32_t sector, uint8_t* buffer);
  bool WriteSectors(platform::FileHandle& file, uint32_t first, uint32_t count, const uint8_t* data);
  void NameBadFiles(const TReadMap& map);
  void CompareChecksum();

  engine::TKorvendPro& kvnd_;
  TReadRequest request_;
  TReadProgress& progress_;
  std::atomic<bool> cancelled_{false};
  TReadOutcome outcome_;
  bool planned_ = false;
};

// A bad range in words: "sector 17" or "sectors 17-20 (4)".
std::string SectorRangeText(const TBadRange& range);

// kB/s of user data a drive reads at 1x of the medium: CD 153.6 (75
// sectors of 2048 bytes a second), DVD 1385, BD 4495.5.
double ReadRateOf1x(uint8_t mediaType);

// Reads `bytes` from the start of the medium back and digests them: what a
// recording of an image file left on the disc, compared with the image.
// A sector that will not read ends it (error says which); none when
// cancelled.
std::optional<std::string> DigestDisc(engine::TKorvendPro& kvnd, uint64_t bytes, TDigestAlgorithm algorithm,
                                      const TProgress& progress, const std::atomic<bool>* cancel, std::string& error);

}  // namespace workflow
