// Reading Rock Ridge back: the System Use Sharing Protocol entries of one
// ISO 9660 directory record (SP, CE, ST, ER) and the POSIX entries of the
// Rock Ridge Interchange Protocol among them (NM, PX, TF, SL, RE, CL, PL),
// for the import of a volume recorded earlier, whoever wrote it.
//
// Everything comes from the medium and is checked: the length of every
// entry, every continuation area (inside the volume and inside one sector,
// at most kMaxContinuationAreas per record, none visited twice) and the
// length of the name. Entries that cannot be trusted give a Problem and
// the record is to be left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// Reads `count` 2048-byte sectors from `lba` into buffer; false on failure.
using TSectorSource = std::function<bool(uint32_t lba, uint32_t count, uint8_t* buffer)>;

// Continuation areas one record may chain.
constexpr int kMaxContinuationAreas = 32;
// The longest link text Linux takes, in bytes.
constexpr size_t kMaxLinkBytes = 4095;
// The longest name Linux takes, in bytes.
constexpr size_t kMaxRockRidgeNameBytes = 255;

// What the System Use entries of one directory record say.
struct TRockRidgeRecord {
  bool HasEntries = false;  // it carries at least one Rock Ridge entry
  bool HasName = false;     // NM: Name is the whole name, its bytes as recorded
  std::string Name;
  bool HasAttributes = false;  // PX
  uint32_t Mode = 0;           // file type and permission bits, as st_mode
  uint32_t Links = 1;
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  std::optional<int64_t> Modified;  // TF, seconds since 1970-01-01 UTC
  std::optional<int64_t> Accessed;
  std::optional<int64_t> Changed;
  bool SymbolicLink = false;        // SL
  std::string LinkText;             // SL: the link's text as its components give it
  bool Relocated = false;           // RE: shown where a CL record points to it
  std::optional<uint32_t> ChildLink;  // CL: the directory this record stands for
  bool Compressed = false;          // ZF: the data is compressed on the medium
  bool Sparse = false;              // SF: the data does not lie as one run
  bool StartsSharing = false;       // SP (the root's "." record)
  uint8_t SkipBytes = 0;            // SP: bytes before the entries of every other record
  bool DeclaresRockRidge = false;   // ER names the Rock Ridge extension
  std::string Problem;              // why the entries cannot be trusted; empty when sound
};

// The System Use field of a directory record: what follows the identifier
// (and its padding byte) up to the record's length. Its offset, or the
// record's length when the identifier leaves nothing.
size_t SystemUseOffset(const uint8_t* record, size_t length);

// A time of TF in its short (7 bytes, as a directory record's) or long
// (17 bytes, as a volume descriptor's) form, in seconds since 1970-01-01
// UTC; none when unset or out of range.
std::optional<int64_t> ShortFormTime(const uint8_t* t);
std::optional<int64_t> LongFormTime(const uint8_t* t);

class TRockRidgeReader {
 public:
  // volumeSectors: the sectors of the volume; no continuation area beyond
  // them is read.
  TRockRidgeReader(const TSectorSource& read, uint32_t volumeSectors) : read_(read), volumeSectors_(volumeSectors) {}

  // The bytes skipped at the start of each record's System Use field, as
  // SP says (not for the root's "." record, which holds SP itself).
  void SetSkipBytes(uint8_t skip) { skip_ = skip; }

  // Reads the entries of one record of `length` bytes (checked by the
  // caller to hold the record's fixed part and identifier), following its
  // continuation areas. rootDot: the root's "." record, whose entries
  // start the System Use field without skipping.
  TRockRidgeRecord Read(const uint8_t* record, size_t length, bool rootDot = false);

 private:
  struct TArea {
    uint32_t Sector = 0;
    uint32_t Offset = 0;
    uint32_t Length = 0;
  };
  struct TState;

  void ReadArea(const uint8_t* bytes, size_t length, TRockRidgeRecord& r, TState& s);
  static bool ReadLinkComponents(const uint8_t* e, size_t entryLength, TRockRidgeRecord& r, TState& s);
  const uint8_t* Sector(uint32_t lba);

  const TSectorSource& read_;
  uint32_t volumeSectors_;
  uint8_t skip_ = 0;
  // The sector of the continuation area read last: the areas of the
  // records of one directory mostly share their sectors.
  std::vector<uint8_t> sector_;
  std::optional<uint32_t> sectorLba_;
};

}  // namespace engine
