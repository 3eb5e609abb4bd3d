// Where a virtual medium lives: the medium file (the disc's sectors, LBA ×
// 2048, never-written sectors read as zeros) and the state file beside it.
// The state file is read as untrusted input: every number, count and
// address is checked against the medium before it is taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/VirtualMedium.h"

namespace platform::vd {

// The state file's text for a medium.
std::string FormatState(const MediumState& medium);
// Parses a state file's text; false with a reason (no path) when it is not
// one or when anything in it does not fit the medium.
bool ParseState(std::string_view text, MediumState& medium, std::string& error);

// Reads and parses a state file; the error names the path.
bool LoadStateFile(const std::string& path, MediumState& medium, std::string& error);
// Replaces the state file atomically: written to a new file, synced,
// renamed over the old one and the folder synced. Every step is checked;
// false with the reason.
bool SaveStateFile(const std::string& path, const MediumState& medium, std::string& error);

class MediumFile {
 public:
  MediumFile() = default;
  ~MediumFile();
  MediumFile(const MediumFile&) = delete;
  MediumFile& operator=(const MediumFile&) = delete;
  MediumFile(MediumFile&& other) noexcept;
  MediumFile& operator=(MediumFile&& other) noexcept;

  // Opens (a writable medium: creates) the file; false with the reason.
  bool Open(const std::string& path, bool readOnly, std::string& error);
  bool IsOpen() const { return fd_ >= 0; }

  // count blocks at lba; what lies beyond the end of the file reads as zeros.
  bool Read(uint32_t lba, uint32_t count, uint8_t* buffer) const;
  bool Write(uint32_t lba, uint32_t count, const uint8_t* data);
  // Forgets every sector (a full blank or format): the file becomes empty.
  bool Clear();
  // The written sectors reach the disk.
  bool Sync();

 private:
  int fd_ = -1;
};

}  // namespace platform::vd
