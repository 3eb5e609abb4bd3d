#include "platform/VirtualMediumStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform::vd {

namespace {

constexpr std::string_view kHeader = "ombrel-virtual-medium 1";
constexpr size_t kMaxStateFileSize = 4u << 20;  // far beyond 65535 tracks
constexpr size_t kMaxTracks = 65535;
constexpr size_t kTimestampLength = 14;

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    const size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

// A decimal number of at most `max`: digits only, no sign, no blanks.
bool ParseNumber(std::string_view text, uint64_t max, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(ch - '0');
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

bool ParseU32(std::string_view text, uint32_t& value) {
  uint64_t v = 0;
  if (!ParseNumber(text, UINT32_MAX, v)) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

bool ParseFlag(std::string_view text, bool& value) {
  if (text != "0" && text != "1") return false;
  value = text == "1";
  return true;
}

// The most blocks any format of the profile gives.
uint32_t LargestCapacity(const ProfileInfo& info) {
  uint32_t largest = info.Capacity;
  for (const FormatOffer& f : info.Formats) largest = std::max(largest, f.Blocks);
  return largest;
}

// The tracks must lie in order on the medium without overlapping, in
// sessions numbered from 1 without gaps, and fit the medium.
bool CheckTracks(const MediumState& m, std::string& error) {
  const Kind kind = InfoOf(m.Profile).MediumKind;
  if (kind == Kind::Random || kind == Kind::RestrictedOverwrite || kind == Kind::None) {
    if (!m.Tracks.empty()) error = "tracks on a medium that has none";
    return m.Tracks.empty();
  }
  if (kind == Kind::Sequential && m.Tracks.empty()) {
    error = "a sequential medium without tracks";
    return false;
  }
  uint64_t previousEnd = 0;
  uint16_t previousSession = 1;
  for (size_t i = 0; i < m.Tracks.size(); ++i) {
    const Track& t = m.Tracks[i];
    const uint64_t extent = t.Reserved ? t.Reserved : t.Written;
    const std::string which = "track " + std::to_string(i + 1) + ": ";
    if (t.Session < previousSession || t.Session > previousSession + 1 || (i == 0 && t.Session != 1)) {
      error = which + "session numbers out of order";
      return false;
    }
    if (t.Start < previousEnd) {
      error = which + "overlaps the track before it";
      return false;
    }
    if (t.Reserved && t.Written > t.Reserved) {
      error = which + "more written than reserved";
      return false;
    }
    if (uint64_t{t.Start} + extent > m.Capacity || (kind == Kind::Sequential && t.Start >= m.Capacity)) {
      error = which + "beyond the end of the medium";
      return false;
    }
    if (!t.Closed && i + 1 < m.Tracks.size() && !t.Reserved) {
      error = which + "an open track that is not the last";
      return false;
    }
    // Closing a reserved track fills it, an empty track stays open, and
    // closing a session closes its tracks: a new session (or track) begins
    // where the last one ends.
    if (t.Closed && t.Reserved && t.Written != t.Reserved) {
      error = which + "closed before the end of its reservation";
      return false;
    }
    if (t.Closed && !t.Reserved && !t.Written) {
      error = which + "closed without holding anything";
      return false;
    }
    if (!t.Closed && t.Session != m.Tracks.back().Session) {
      error = which + "open in a closed session";
      return false;
    }
    previousEnd = uint64_t{t.Start} + extent;
    previousSession = t.Session;
  }
  return true;
}

bool WriteAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// ---------------------------------------------------------------------------
// The state file.

std::string FormatState(const MediumState& m) {
  const char* name = ProfileName(m.Profile);
  std::string out;
  out += std::string(kHeader) + "\n";
  out += "profile " + std::string(name ? name : "none") + "\n";
  out += "capacity " + std::to_string(m.Capacity) + "\n";
  out += "formatted " + std::to_string(m.Formatted ? 1 : 0) + "\n";
  out += "finalized " + std::to_string(m.Finalized ? 1 : 0) + "\n";
  out += "timestamp " + m.Timestamp + "\n";
  for (const Track& t : m.Tracks) {
    out += "track " + std::to_string(t.Session) + ' ' + std::to_string(t.Start) + ' ' + std::to_string(t.Reserved) +
           ' ' + std::to_string(t.Written) + ' ' + std::to_string(t.Closed ? 1 : 0) + "\n";
  }
  return out;
}

bool ParseState(std::string_view text, MediumState& medium, std::string& error) {
  if (text.size() > kMaxStateFileSize) {
    error = "too large for a virtual medium state file";
    return false;
  }
  const size_t firstEnd = text.find('\n');
  if (firstEnd == std::string_view::npos || text.substr(0, firstEnd) != kHeader) {
    error = "not a virtual medium state file";
    return false;
  }
  MediumState m;
  bool seen[5] = {};  // profile, capacity, formatted, finalized, timestamp
  size_t at = firstEnd + 1;
  size_t lineNumber = 1;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    if (line.empty()) continue;
    const std::vector<std::string_view> f = Fields(line);
    bool good = !f.empty();
    int key = -1;
    if (!good) {
    } else if (f[0] == "profile") {
      key = 0;
      const auto profile = f.size() == 2 ? ProfileFromName(f[1]) : std::nullopt;
      good = profile.has_value();
      if (good) m.Profile = *profile;
    } else if (f[0] == "capacity") {
      key = 1;
      good = f.size() == 2 && ParseU32(f[1], m.Capacity);
    } else if (f[0] == "formatted") {
      key = 2;
      good = f.size() == 2 && ParseFlag(f[1], m.Formatted);
    } else if (f[0] == "finalized") {
      key = 3;
      good = f.size() == 2 && ParseFlag(f[1], m.Finalized);
    } else if (f[0] == "timestamp") {
      key = 4;
      good = f.size() == 1 || (f.size() == 2 && f[1].size() == kTimestampLength &&
                               std::all_of(f[1].begin(), f[1].end(), [](char ch) { return ch >= '0' && ch <= '9'; }));
      if (good && f.size() == 2) m.Timestamp = std::string(f[1]);
    } else if (f[0] == "track") {
      Track t;
      uint64_t session = 0;
      good = f.size() == 6 && m.Tracks.size() < kMaxTracks && ParseNumber(f[1], 0xFFFF, session) && session >= 1 &&
             ParseU32(f[2], t.Start) && ParseU32(f[3], t.Reserved) && ParseU32(f[4], t.Written) &&
             ParseFlag(f[5], t.Closed);
      t.Session = static_cast<uint16_t>(session);
      if (good) m.Tracks.push_back(t);
    } else {
      good = false;
    }
    if (good && key >= 0) {
      good = !seen[key];
      seen[key] = true;
    }
    if (!good) {
      error = "damaged line " + std::to_string(lineNumber) + " \"" + std::string(line.substr(0, 80)) + "\"";
      return false;
    }
  }
  if (!seen[0]) {
    error = "no known profile";
    return false;
  }
  const ProfileInfo& info = InfoOf(m.Profile);
  if (info.MediumKind != Kind::Rom && m.Capacity > LargestCapacity(info)) {
    error = "damaged: capacity " + std::to_string(m.Capacity) + " is more than a " + info.Name + " holds";
    return false;
  }
  if (info.MediumKind != Kind::Rom && !CheckTracks(m, error)) {
    error = "damaged: " + error;
    return false;
  }
  medium = std::move(m);
  return true;
}

bool LoadStateFile(const std::string& path, MediumState& medium, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char chunk[65536];
  bool failed = false;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      error = path + ": " + std::strerror(errno);
      break;
    }
    if (n == 0) break;
    text.append(chunk, static_cast<size_t>(n));
    if (text.size() > kMaxStateFileSize) break;  // ParseState says why
  }
  ::close(fd);
  if (failed) return false;
  std::string reason;
  if (!ParseState(text, medium, reason)) {
    error = path + ": " + reason;
    return false;
  }
  return true;
}

bool SaveStateFile(const std::string& path, const MediumState& medium, std::string& error) {
  const std::string text = FormatState(medium);
  const std::string temporary = path + ".new";
  auto fail = [&](const std::string& what) {
    error = what + ": " + std::strerror(errno);
    return false;
  };
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(temporary);
  if (!WriteAll(fd, text.data(), text.size()) || ::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    errno = saved;
    return fail(temporary);
  }
  if (::close(fd) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    return fail(temporary);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    return fail(path);
  }
  const std::string folder = FolderOf(path);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fail(folder);
  // Some file systems cannot sync a folder; the rename stands all the same.
  const bool synced = ::fsync(dir) == 0 || errno == EINVAL || errno == EROFS;
  const int saved = errno;
  ::close(dir);
  errno = saved;
  return synced || fail(folder);
}

// ---------------------------------------------------------------------------
// The medium file.

MediumFile::~MediumFile() {
  if (fd_ >= 0) ::close(fd_);
}

MediumFile::MediumFile(MediumFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

MediumFile& MediumFile::operator=(MediumFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool MediumFile::Open(const std::string& path, bool readOnly, std::string& error) {
  const int flags = (readOnly ? O_RDONLY : (O_RDWR | O_CREAT)) | O_CLOEXEC;
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

bool MediumFile::Read(uint32_t lba, uint32_t count, uint8_t* buffer) const {
  const uint64_t bytes = uint64_t{count} * kBlockSize;
  const uint64_t offset = uint64_t{lba} * kBlockSize;
  uint64_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pread(fd_, buffer + done, bytes - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;  // beyond the end of the file: never written, reads as zeros
    done += static_cast<uint64_t>(n);
  }
  std::memset(buffer + done, 0, bytes - done);
  return true;
}

bool MediumFile::Write(uint32_t lba, uint32_t count, const uint8_t* data) {
  const uint64_t bytes = uint64_t{count} * kBlockSize;
  const uint64_t offset = uint64_t{lba} * kBlockSize;
  uint64_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pwrite(fd_, data + done, bytes - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<uint64_t>(n);
  }
  return true;
}

bool MediumFile::Clear() { return ::ftruncate(fd_, 0) == 0; }

bool MediumFile::Sync() { return ::fdatasync(fd_) == 0; }

}  // namespace platform::vd
