#include "platform/VirtualDrive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {

// ---------------------------------------------------------------------------
// Media the drive takes.

namespace {

enum class Family : uint8_t { Cd, Dvd, Bd };
enum class Kind : uint8_t { None, Rom, Sequential, RestrictedOverwrite, Random };

struct FormatOffer {
  uint8_t Type;        // format type (upper six bits of the descriptor byte)
  uint32_t Blocks;
  uint32_t Parameter;  // 3-byte type-dependent parameter
};

struct ProfileInfo {
  uint16_t Profile;
  const char* Name;
  Family MediumFamily;
  Kind MediumKind;
  uint32_t Capacity;      // blocks of a blank (or formatted) medium
  bool Erasable;          // the disc information's erasable bit
  bool Blankable;         // BLANK works
  bool TestWrite;         // simulation is possible
  uint16_t ReadSpeed;     // kB/s
  std::vector<uint16_t> WriteSpeeds;  // kB/s, fastest first
  std::vector<FormatOffer> Formats;
};

// Speeds in kB/s (1000 bytes per second): CD 1x 176.4, DVD 1x 1385, BD 1x 4495.
const std::vector<ProfileInfo>& Profiles() {
  static const std::vector<ProfileInfo> profiles = {
      {kProfileNone, "none", Family::Cd, Kind::None, 0, false, false, false, 8467, {}, {}},
      {kProfileCdRom, "cdrom", Family::Cd, Kind::Rom, 0, false, false, false, 8467, {}, {}},
      {kProfileCdR, "cdr", Family::Cd, Kind::Sequential, 359846, false, false, true, 8467,
       {8467, 7056, 5645, 4234, 2822, 1411, 706}, {}},
      {kProfileCdRw, "cdrw", Family::Cd, Kind::Sequential, 359846, true, true, true, 5645,
       {4234, 2822, 1764, 706}, {}},
      {kProfileDvdRom, "dvdrom", Family::Dvd, Kind::Rom, 0, false, false, false, 22160, {}, {}},
      {kProfileDvdR, "dvd-r", Family::Dvd, Kind::Sequential, 2295104, false, false, true, 22160,
       {22160, 11080, 5540}, {}},
      {kProfileDvdRam, "dvd-ram", Family::Dvd, Kind::Random, 2236704, true, false, false, 6925,
       {6925, 4155, 2770}, {{0x00, 2236704, 2048}}},
      {kProfileDvdRwRestricted, "dvd-rw", Family::Dvd, Kind::RestrictedOverwrite, 2295104, true, true,
       false, 11080, {8310, 5540, 2770},
       {{0x10, 2295104, 16}, {0x13, 2295104, 16}, {0x15, 2295104, 16}}},
      {kProfileDvdRwSequential, "dvd-rw-seq", Family::Dvd, Kind::Sequential, 2295104, true, true, true,
       11080, {8310, 5540, 2770}, {{0x10, 2295104, 16}, {0x15, 2295104, 16}}},
      {kProfileDvdPlusRw, "dvd+rw", Family::Dvd, Kind::Random, 2295104, true, false, false, 11080,
       {11080, 5540}, {{0x26, 2295104, 0}}},
      {kProfileDvdPlusR, "dvd+r", Family::Dvd, Kind::Sequential, 2295104, false, false, false, 22160,
       {22160, 11080, 5540}, {}},
      {kProfileDvdPlusRDl, "dvd+r-dl", Family::Dvd, Kind::Sequential, 4173824, false, false, false, 11080,
       {11080, 5540, 3324}, {}},
      {kProfileBdRom, "bdrom", Family::Bd, Kind::Rom, 0, false, false, false, 35960, {}, {}},
      {kProfileBdR, "bd-r", Family::Bd, Kind::Sequential, 12219392, false, false, false, 35960,
       {53940, 26970, 17980, 8990}, {}},
      {kProfileBdRe, "bd-re", Family::Bd, Kind::Random, 11826176, true, false, false, 35960,
       {8990, 4495}, {{0x30, 11826176, 0x3000}, {0x31, 12219392, 0}}},
  };
  return profiles;
}

const ProfileInfo& InfoOf(uint16_t profile) {
  for (const ProfileInfo& p : Profiles()) {
    if (p.Profile == profile) return p;
  }
  return Profiles().front();
}

// Profiles in the order the drive lists them in its profile list.
constexpr uint16_t kProfileListOrder[] = {
    kProfileBdRe,  kProfileBdR,   kProfileBdRom,  kProfileDvdPlusRDl, kProfileDvdPlusR,
    kProfileDvdPlusRw, kProfileDvdRwSequential, kProfileDvdRwRestricted, kProfileDvdRam,
    kProfileDvdR,  kProfileDvdRom, kProfileCdRw,  kProfileCdR,  kProfileCdRom,
};

constexpr uint32_t kBlockSize = 2048;
constexpr uint32_t kDriveBufferSize = 4u * 1024u * 1024u;
constexpr uint32_t kCdTrackGap = 150;            // pre-gap of the next track
constexpr uint32_t kCdFirstSessionGap = 11400;   // lead-out, lead-in and pre-gap
constexpr uint32_t kCdNextSessionGap = 6900;
constexpr uint32_t kDvdSessionGap = 30720;       // border-out and next border-in
constexpr uint8_t kWriteParametersPageLength = 0x32;
constexpr uint32_t kMsfOffset = 150;             // LBA 0 is MSF 00:02:00

// Sense keys.
constexpr uint8_t kNotReady = 0x02;
constexpr uint8_t kMediumError = 0x03;
constexpr uint8_t kIllegalRequest = 0x05;
constexpr uint8_t kUnitAttention = 0x06;
constexpr uint8_t kDataProtect = 0x07;

constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint8_t kStatusBusy = 0x08;

void PutBE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void PutBE24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  PutBE16(p + 1, v);
}
void PutBE32(uint8_t* p, uint32_t v) {
  PutBE16(p, v >> 16);
  PutBE16(p + 2, v);
}
uint32_t GetBE16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t GetBE32(const uint8_t* p) { return (GetBE16(p) << 16) | GetBE16(p + 2); }

// 00 MM SS FF of an LBA.
uint32_t ToMsf(uint32_t lba) {
  const uint32_t frames = lba + kMsfOffset;
  return ((frames / 4500) << 16) | (((frames / 75) % 60) << 8) | (frames % 75);
}

// Length of a CDB by its operation code group.
size_t CdbLengthOf(uint8_t opcode) {
  if (opcode < 0x20) return 6;
  if (opcode < 0x60) return 10;
  if (opcode >= 0xA0 && opcode < 0xC0) return 12;
  return 0;
}

bool NeedsMedium(uint8_t opcode) {
  switch (opcode) {
    case 0x00: case 0x04: case 0x25: case 0x28: case 0x2A: case 0x35: case 0x43:
    case 0x51: case 0x52: case 0x53: case 0x5B: case 0xA1: case 0xBF:
      return true;
    default:
      return false;
  }
}

// Commands that neither report nor clear a unit attention.
bool IgnoresUnitAttention(uint8_t opcode) {
  return opcode == 0x12 || opcode == 0x03 || opcode == 0x46 || opcode == 0x4A;
}

bool ValidDataBlockType(uint8_t type) {
  return type <= 3 || type == 8 || (type >= 10 && type <= 13);
}

void AppendFeature(std::vector<uint8_t>& out, uint16_t code, uint8_t version, bool current,
                   std::initializer_list<uint8_t> data) {
  out.push_back(static_cast<uint8_t>(code >> 8));
  out.push_back(static_cast<uint8_t>(code));
  out.push_back(static_cast<uint8_t>((version << 2) | (current ? 1 : 0)));
  out.push_back(static_cast<uint8_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

// The path made absolute against the working folder, so that the drive's
// description names the file wherever it is read.
std::string AbsolutePath(const std::string& path) {
  if (path[0] == '/') return path;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

}  // namespace

std::optional<uint16_t> ProfileFromName(std::string_view name) {
  for (const ProfileInfo& p : Profiles()) {
    if (name == p.Name) return p.Profile;
  }
  return std::nullopt;
}

const char* ProfileName(uint16_t profile) {
  for (const ProfileInfo& p : Profiles()) {
    if (p.Profile == profile) return p.Name;
  }
  return nullptr;
}

const std::vector<uint16_t>& VirtualProfiles() {
  static const std::vector<uint16_t> all = [] {
    std::vector<uint16_t> v;
    for (const ProfileInfo& p : Profiles()) v.push_back(p.Profile);
    return v;
  }();
  return all;
}

// ---------------------------------------------------------------------------
// One command and its answer.

struct VirtualDrive::Command {
  const uint8_t* Cdb;
  DataDirection Direction;
  uint8_t* Buffer;
  uint32_t Length;

  uint8_t Op() const { return Cdb[0]; }
  // Parameter data sent with the command, or null when fewer than n bytes came.
  const uint8_t* Parameters(uint32_t n) const {
    return (Direction == DataDirection::Out && Buffer && Length >= n) ? Buffer : nullptr;
  }
};

struct VirtualDrive::Reply {
  uint8_t Status = kStatusGood;
  uint8_t Key = 0, Asc = 0, Ascq = 0;
  uint16_t Progress = 0;
  bool HasProgress = false;
  uint32_t HostError = 0;  // the transfer itself failed (errno)
  std::vector<uint8_t> Data;

  static Reply Good() { return {}; }
  static Reply Check(uint8_t key, uint8_t asc, uint8_t ascq) {
    Reply r;
    r.Status = kStatusCheckCondition;
    r.Key = key;
    r.Asc = asc;
    r.Ascq = ascq;
    return r;
  }
  static Reply Busy() {
    Reply r;
    r.Status = kStatusBusy;
    return r;
  }
  static Reply HostFailure(uint32_t error) {
    Reply r;
    r.HostError = error;
    return r;
  }
  // Data-in answer cut to the allocation length.
  static Reply WithData(std::vector<uint8_t> data, uint32_t allocation) {
    Reply r;
    if (data.size() > allocation) data.resize(allocation);
    r.Data = std::move(data);
    return r;
  }
};

namespace {
using Reply = VirtualDrive::Reply;
Reply InvalidOpcode() { return Reply::Check(kIllegalRequest, 0x20, 0x00); }
Reply InvalidFieldInCdb() { return Reply::Check(kIllegalRequest, 0x24, 0x00); }
Reply InvalidFieldInParameters() { return Reply::Check(kIllegalRequest, 0x26, 0x00); }
Reply ParameterListLengthError() { return Reply::Check(kIllegalRequest, 0x1A, 0x00); }
Reply LbaOutOfRange() { return Reply::Check(kIllegalRequest, 0x21, 0x00); }
Reply InvalidAddressForWrite() { return Reply::Check(kIllegalRequest, 0x21, 0x02); }
Reply CannotWriteIncompatibleFormat() { return Reply::Check(kIllegalRequest, 0x30, 0x05); }
Reply CannotFormatIncompatibleMedium() { return Reply::Check(kIllegalRequest, 0x30, 0x06); }
Reply CommandSequenceError() { return Reply::Check(kIllegalRequest, 0x2C, 0x00); }
Reply WriteProtected() { return Reply::Check(kDataProtect, 0x27, 0x00); }
}  // namespace

// ---------------------------------------------------------------------------
// Opening and persistence.

VirtualDrive::VirtualDrive(std::string mediumPath, int mediumFd)
    : mediumPath_(std::move(mediumPath)), mediumFd_(mediumFd), bufferClock_(std::chrono::steady_clock::now()) {
  // Write parameters a drive starts with: track at once, mode 1, data track,
  // audio pause 150.
  uint8_t* p = writeParameters_;
  p[0] = 0x05;
  p[1] = kWriteParametersPageLength;
  p[2] = 0x01;
  p[3] = 0x04;
  p[4] = 0x08;
  PutBE16(p + 14, 150);
}

VirtualDrive::~VirtualDrive() {
  if (dirty_) SaveState();
  if (mediumFd_ >= 0) ::close(mediumFd_);
}

std::unique_ptr<VirtualDrive> VirtualDrive::FromSpec(const std::string& spec, std::string& error) {
  const size_t colon = spec.rfind(':');
  if (colon != std::string::npos) {
    if (auto profile = ProfileFromName(spec.substr(colon + 1))) return Open(spec.substr(0, colon), profile, error);
  }
  return Open(spec, std::nullopt, error);
}

std::unique_ptr<VirtualDrive> VirtualDrive::Open(const std::string& path, std::optional<uint16_t> profile,
                                                 std::string& error) {
  if (path.empty()) {
    error = "a virtual drive needs a medium file";
    return nullptr;
  }
  const std::string mediumPath = AbsolutePath(path);
  const std::string statePath = StatePathFor(mediumPath);
  struct stat st{};
  const bool hasState = ::stat(statePath.c_str(), &st) == 0;
  const bool mediumExists = ::stat(mediumPath.c_str(), &st) == 0;
  const uint64_t mediumSize = mediumExists ? static_cast<uint64_t>(st.st_size) : 0;

  Medium loaded;
  if (hasState) {
    // The medium's own profile wins over the one given.
    VirtualDrive probe(mediumPath, -1);
    if (!probe.LoadState(statePath, error)) return nullptr;
    loaded = probe.medium_;
    profile = loaded.Profile;
  } else if (!profile) {
    error = mediumPath + ": a new virtual medium needs a profile (FILE:PROFILE)";
    return nullptr;
  }
  const ProfileInfo& info = InfoOf(*profile);
  if (!hasState && info.MediumKind == Kind::Rom && !mediumExists) {
    error = mediumPath + ": a pressed (ROM) medium needs an existing image file";
    return nullptr;
  }
  if (!hasState && info.MediumKind != Kind::Rom && mediumSize > 0) {
    error = mediumPath + ": the file holds data but is no virtual medium (no " + statePath +
            "); name a new file";
    return nullptr;
  }
  const int flags = (info.MediumKind == Kind::Rom ? O_RDONLY : (O_RDWR | O_CREAT)) | O_CLOEXEC;
  const int fd = ::open(mediumPath.c_str(), flags, 0666);
  if (fd < 0) {
    error = mediumPath + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<VirtualDrive> drive(new VirtualDrive(mediumPath, fd));
  if (hasState) {
    drive->medium_ = loaded;
  } else {
    drive->InitBlankMedium(*profile, mediumSize);
  }
  if (info.MediumKind == Kind::Rom) drive->InitBlankMedium(*profile, mediumSize);  // follows the file
  if (!drive->SaveState()) {
    error = statePath + ": " + std::strerror(errno);
    return nullptr;
  }
  return drive;
}

void VirtualDrive::InitBlankMedium(uint16_t profile, uint64_t fileSize) {
  const ProfileInfo& info = InfoOf(profile);
  medium_ = Medium{};
  medium_.Profile = profile;
  medium_.Capacity = info.Capacity;
  switch (info.MediumKind) {
    case Kind::None:
      break;
    case Kind::Rom:
      medium_.Capacity = static_cast<uint32_t>((fileSize + kBlockSize - 1) / kBlockSize);
      medium_.Finalized = true;
      medium_.Tracks.push_back({1, 0, 0, medium_.Capacity, true});
      break;
    case Kind::Sequential:
      medium_.Tracks.push_back({1, 0, 0, 0, false});
      break;
    case Kind::RestrictedOverwrite:
      medium_.Formatted = true;
      break;
    case Kind::Random:
      // A DVD+RW comes blank; DVD-RAM and BD-RE come formatted.
      medium_.Formatted = profile != kProfileDvdPlusRw;
      break;
  }
}

bool VirtualDrive::SaveState() {
  std::ostringstream out;
  out << "ombrel-virtual-medium 1\n"
      << "profile " << ProfileName(medium_.Profile) << "\n"
      << "capacity " << medium_.Capacity << "\n"
      << "formatted " << (medium_.Formatted ? 1 : 0) << "\n"
      << "finalized " << (medium_.Finalized ? 1 : 0) << "\n"
      << "timestamp " << medium_.Timestamp << "\n";
  for (const Track& t : medium_.Tracks) {
    out << "track " << t.Session << ' ' << t.Start << ' ' << t.Reserved << ' ' << t.Written << ' '
        << (t.Closed ? 1 : 0) << "\n";
  }
  const std::string statePath = StatePathFor(mediumPath_);
  const std::string temporary = statePath + ".new";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file << out.str();
    if (!file.flush()) return false;
  }
  if (::rename(temporary.c_str(), statePath.c_str()) != 0) return false;
  dirty_ = false;
  return true;
}

bool VirtualDrive::LoadState(const std::string& statePath, std::string& error) {
  std::ifstream file(statePath, std::ios::binary);
  std::string line;
  if (!file || !std::getline(file, line) || line != "ombrel-virtual-medium 1") {
    error = statePath + ": not a virtual medium state file";
    return false;
  }
  Medium m;
  bool haveProfile = false;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "profile") {
      std::string name;
      in >> name;
      auto p = ProfileFromName(name);
      if (!p) break;
      m.Profile = *p;
      haveProfile = true;
    } else if (key == "capacity") {
      in >> m.Capacity;
    } else if (key == "formatted") {
      int v = 0;
      in >> v;
      m.Formatted = v != 0;
    } else if (key == "finalized") {
      int v = 0;
      in >> v;
      m.Finalized = v != 0;
    } else if (key == "timestamp") {
      in >> m.Timestamp;
      in.clear();
    } else if (key == "track") {
      Track t;
      int closed = 0;
      in >> t.Session >> t.Start >> t.Reserved >> t.Written >> closed;
      t.Closed = closed != 0;
      if (t.Reserved && t.Written > t.Reserved) in.setstate(std::ios::failbit);
      if (uint64_t{t.Start} + t.Written > m.Capacity) in.setstate(std::ios::failbit);
      m.Tracks.push_back(t);
    }
    if (in.fail()) {
      error = statePath + ": damaged line \"" + line + "\"";
      return false;
    }
  }
  if (!haveProfile) {
    error = statePath + ": no known profile";
    return false;
  }
  medium_ = m;
  return true;
}

// ---------------------------------------------------------------------------
// ScsiDrive.

bool VirtualDrive::QueryAddress(ScsiAddress& address) {
  if (!address_) return false;
  address = *address_;
  return true;
}

bool VirtualDrive::Open(OpenMode mode, uint32_t& systemError) {
  systemError = mode == OpenMode::ReadWrite ? openErrorReadWrite_ : openErrorReadOnly_;
  open_ = systemError == 0;
  return open_;
}

void VirtualDrive::Close() {
  open_ = false;
  if (dirty_) SaveState();
}

void VirtualDrive::InjectNotReady(uint8_t ascq, int commands) {
  notReadyAscq_ = ascq;
  notReadyAnswers_ = commands;
  notReadyProgress_ = 0;
}

ScsiResult VirtualDrive::Execute(const uint8_t* cdb, size_t cdbLength, DataDirection direction, uint8_t* buffer,
                                 uint32_t length, uint32_t timeoutMs) {
  (void)timeoutMs;  // every command completes at once
  ScsiResult result;
  if (!open_) {
    result.SystemError = EBADF;
    return result;
  }
  if (cdb == nullptr || cdbLength == 0 || cdbLength > 16) {
    result.SystemError = EINVAL;
    return result;
  }
  Reply reply;
  const size_t needed = CdbLengthOf(cdb[0]);
  if (needed == 0) {
    reply = InvalidOpcode();
  } else if (cdbLength < needed) {
    reply = InvalidFieldInCdb();
  } else {
    reply = Dispatch({cdb, direction, buffer, length});
  }
  if (reply.HostError) {
    result.SystemError = reply.HostError;
    return result;
  }
  if (!reply.Data.empty() && direction == DataDirection::In && buffer) {
    std::memcpy(buffer, reply.Data.data(), std::min<size_t>(reply.Data.size(), length));
  }
  result.Status = reply.Status;
  result.Completed = reply.Status == kStatusGood;
  if (reply.Status == kStatusCheckCondition) {
    result.Sense[0] = 0x70;
    result.Sense[2] = reply.Key;
    result.Sense[7] = 10;
    result.Sense[12] = reply.Asc;
    result.Sense[13] = reply.Ascq;
    if (reply.HasProgress) {
      result.Sense[15] = 0x80;
      PutBE16(result.Sense + 16, reply.Progress);
    }
    result.SenseLength = 18;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Dispatch and the conditions every command meets first.

Reply VirtualDrive::CheckCommonConditions(const Command& c) {
  if (busyCommands_ > 0) {
    --busyCommands_;
    return Reply::Busy();
  }
  if (unitAttention_ != kAttentionNone && !IgnoresUnitAttention(c.Op())) {
    const Attention a = unitAttention_;
    unitAttention_ = kAttentionNone;
    return a == kAttentionReset ? Reply::Check(kUnitAttention, 0x29, 0x00)
                                : Reply::Check(kUnitAttention, 0x28, 0x00);
  }
  if (!NeedsMedium(c.Op())) return Reply::Good();
  if (!HasMedium()) return Reply::Check(kNotReady, 0x3A, trayOpen_ ? 0x02 : 0x01);
  if (notReadyAnswers_ > 0) {
    --notReadyAnswers_;
    Reply r = Reply::Check(kNotReady, 0x04, notReadyAscq_);
    r.HasProgress = true;
    notReadyProgress_ = static_cast<uint16_t>(std::min<uint32_t>(0xFFFF, notReadyProgress_ + 0x4000u));
    r.Progress = notReadyProgress_;
    return r;
  }
  return Reply::Good();
}

Reply VirtualDrive::Dispatch(const Command& c) {
  Reply first = CheckCommonConditions(c);
  if (first.Status != kStatusGood) return first;
  switch (c.Op()) {
    case 0x00: return TestUnitReady(c);
    case 0x03: return RequestSense(c);
    case 0x04: return FormatUnit(c);
    case 0x12: return Inquiry(c);
    case 0x1B: return StartStopUnit(c);
    case 0x1E: return PreventAllowRemoval(c);
    case 0x23: return ReadFormatCapacities(c);
    case 0x25: return ReadCapacity(c);
    case 0x28: return Read10(c);
    case 0x2A: return Write10(c);
    case 0x35: return SynchronizeCache(c);
    case 0x43: return ReadTocPmaAtip(c);
    case 0x46: return refuseGetConfiguration_ ? InvalidOpcode() : GetConfiguration(c);
    case 0x51: return ReadDiscInformation(c);
    case 0x52: return ReadTrackInformation(c);
    case 0x53: return ReserveTrack(c);
    case 0x55: return ModeSelect(c);
    case 0x5A: return ModeSense(c);
    case 0x5B: return CloseTrackSession(c);
    case 0x5C: return ReadBufferCapacity(c);
    case 0xA1: return Blank(c);
    case 0xB6: return SetStreaming(c);
    case 0xBB: return SetCdSpeed(c);
    case 0xBF: return SendDvdStructure(c);
    default: return InvalidOpcode();  // REWIND UNIT included, as MMC drives answer it
  }
}

// ---------------------------------------------------------------------------
// Medium model.

bool VirtualDrive::IsSequential() const { return InfoOf(medium_.Profile).MediumKind == Kind::Sequential; }
bool VirtualDrive::IsRom() const { return InfoOf(medium_.Profile).MediumKind == Kind::Rom; }
bool VirtualDrive::IsRandomWritable() const {
  const Kind k = InfoOf(medium_.Profile).MediumKind;
  return k == Kind::Random || k == Kind::RestrictedOverwrite;
}
bool VirtualDrive::IsWritableMedium() const { return IsSequential() || IsRandomWritable(); }

bool VirtualDrive::TestWriteActive() const {
  return (writeParameters_[2] & 0x10) != 0 && InfoOf(medium_.Profile).TestWrite;
}

uint8_t VirtualDrive::DiscStatus() const {
  const Kind k = InfoOf(medium_.Profile).MediumKind;
  if (k == Kind::Rom) return 2;
  if (k == Kind::RestrictedOverwrite) return 2;
  if (k == Kind::Random) {
    if (medium_.Profile == kProfileDvdPlusRw) return medium_.Formatted ? 2 : 0;
    return 3;  // random-access media
  }
  if (medium_.Finalized) return 2;
  for (const Track& t : medium_.Tracks) {
    if (t.Written || t.Reserved || t.Closed) return 1;
  }
  return 0;
}

uint8_t VirtualDrive::LastSessionState() const {
  if (!IsSequential()) return DiscStatus() == 0 ? 0 : 3;
  if (medium_.Finalized) return 3;
  const uint16_t last = SessionCount();
  for (const Track& t : medium_.Tracks) {
    if (t.Session == last && (t.Written || t.Reserved)) return 1;
  }
  return 0;
}

uint16_t VirtualDrive::SessionCount() const {
  return medium_.Tracks.empty() ? uint16_t{1} : medium_.Tracks.back().Session;
}

uint32_t VirtualDrive::TrackSize(const Track& t) const {
  if (t.Reserved) return t.Reserved;
  if (t.Closed) return t.Written;
  return medium_.Capacity - t.Start;  // the open track runs to the end of the medium
}

uint32_t VirtualDrive::RecordedEnd() const {
  uint32_t end = 0;
  for (const Track& t : medium_.Tracks) {
    if (t.Written) end = std::max(end, t.Start + t.Written);
  }
  return end;
}

// Closes a track: a reserved track is padded to its size; an open track
// that took data ends there and an invisible track follows it.
void VirtualDrive::CloseTrack(Track& t) {
  if (t.Closed || (!t.Reserved && !t.Written)) return;
  std::vector<Track>& tracks = simulatedTracks_ ? *simulatedTracks_ : medium_.Tracks;
  const bool wasInvisible = !t.Reserved && &t == &tracks.back();
  if (t.Reserved) t.Written = t.Reserved;
  t.Closed = true;
  if (wasInvisible) {
    const uint32_t gap = InfoOf(medium_.Profile).MediumFamily == Family::Cd ? kCdTrackGap : 0;
    const uint32_t start = t.Start + t.Written + gap;
    if (start < medium_.Capacity) tracks.push_back({t.Session, start, 0, 0, false});
  }
}

void VirtualDrive::StartNewSession(uint32_t previousEnd) {
  const uint16_t session = SessionCount();
  uint32_t gap = 0;
  switch (InfoOf(medium_.Profile).MediumFamily) {
    case Family::Cd: gap = session == 1 ? kCdFirstSessionGap : kCdNextSessionGap; break;
    case Family::Dvd: gap = kDvdSessionGap; break;
    case Family::Bd: gap = 0; break;
  }
  const uint64_t start = uint64_t{previousEnd} + gap;
  if (start + 1 > medium_.Capacity) {
    medium_.Finalized = true;
    return;
  }
  medium_.Tracks.push_back({static_cast<uint16_t>(session + 1), static_cast<uint32_t>(start), 0, 0, false});
}

// The track a write at an address may go to: an open reserved track or the
// invisible track, whose next writable address it is.
VirtualDrive::Track* VirtualDrive::OpenTrack(std::vector<Track>& tracks) {
  for (Track& t : tracks) {
    if (!t.Closed && (t.Reserved ? t.Written < t.Reserved : &t == &tracks.back())) return &t;
  }
  return nullptr;
}

uint16_t VirtualDrive::MaxReadSpeed() const { return InfoOf(medium_.Profile).ReadSpeed; }

uint16_t VirtualDrive::MaxWriteSpeed() const {
  const auto& speeds = InfoOf(medium_.Profile).WriteSpeeds;
  return (HasMedium() && !speeds.empty()) ? speeds.front() : uint16_t{0};
}

// The fastest speed of the medium not above the request; the slowest when
// the request is below all of them.
uint16_t VirtualDrive::RoundWriteSpeed(uint32_t requested) const {
  const auto& speeds = InfoOf(medium_.Profile).WriteSpeeds;
  if (!HasMedium() || speeds.empty()) return 0;
  for (uint16_t s : speeds) {
    if (s <= requested) return s;
  }
  return speeds.back();
}

uint16_t VirtualDrive::RoundReadSpeed(uint32_t requested) const {
  return static_cast<uint16_t>(std::min<uint32_t>(requested, MaxReadSpeed()));
}

// Bytes in the drive's buffer: writes fill it, the medium drains it at the
// current write speed.
uint32_t VirtualDrive::BufferFill() {
  const auto now = std::chrono::steady_clock::now();
  const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - bufferClock_).count();
  bufferClock_ = now;
  const uint64_t drained = static_cast<uint64_t>(elapsedMs) * std::max<uint32_t>(writeSpeed_ ? writeSpeed_ : MaxWriteSpeed(), 1);
  bufferFill_ = drained >= bufferFill_ ? 0 : static_cast<uint32_t>(bufferFill_ - drained);
  return bufferFill_;
}

void VirtualDrive::BeginLongOperation(uint8_t ascq) {
  notReadyAnswers_ = longOperationPolls_;
  notReadyAscq_ = ascq;
  notReadyProgress_ = 0;
}

// ---------------------------------------------------------------------------
// Identification and readiness.

Reply VirtualDrive::Inquiry(const Command& c) {
  if (c.Cdb[1] & 0x03) return InvalidFieldInCdb();  // no vital product data pages
  std::vector<uint8_t> d(36, 0);
  d[0] = 0x05;  // CD/DVD device
  d[1] = 0x80;  // removable
  d[2] = 0x05;
  d[3] = 0x02;
  d[4] = 31;
  std::memcpy(&d[8], "OMBREL  ", 8);
  std::memcpy(&d[16], "VIRTUAL RECORDER", 16);
  std::memcpy(&d[32], "1.00", 4);
  return Reply::WithData(std::move(d), GetBE16(c.Cdb + 3));
}

Reply VirtualDrive::TestUnitReady(const Command&) { return Reply::Good(); }

Reply VirtualDrive::RequestSense(const Command& c) {
  std::vector<uint8_t> d(18, 0);
  d[0] = 0x70;
  d[7] = 10;
  if (!HasMedium()) {
    d[2] = kNotReady;
    d[12] = 0x3A;
    d[13] = trayOpen_ ? 0x02 : 0x01;
  } else if (notReadyAnswers_ > 0) {
    d[2] = kNotReady;
    d[12] = 0x04;
    d[13] = notReadyAscq_;
  }
  return Reply::WithData(std::move(d), c.Cdb[4]);
}

Reply VirtualDrive::StartStopUnit(const Command& c) {
  const bool loadEject = c.Cdb[4] & 0x02;
  const bool start = c.Cdb[4] & 0x01;
  if (!loadEject) return Reply::Good();  // spin up or down: nothing to do
  if (!start) {
    if (removalPrevented_) return Reply::Check(kIllegalRequest, 0x53, 0x02);
    if (dirty_) SaveState();
    trayOpen_ = true;
    simulatedTracks_.reset();
    return Reply::Good();
  }
  if (trayOpen_) {
    trayOpen_ = false;
    if (medium_.Profile != kProfileNone) unitAttention_ = kAttentionMediumChanged;
  }
  return Reply::Good();
}

Reply VirtualDrive::PreventAllowRemoval(const Command& c) {
  removalPrevented_ = (c.Cdb[4] & 0x01) != 0;
  return Reply::Good();
}

// ---------------------------------------------------------------------------
// GET CONFIGURATION.

Reply VirtualDrive::GetConfiguration(const Command& c) {
  const uint8_t rt = c.Cdb[1] & 0x03;
  if (rt == 3) return InvalidFieldInCdb();
  const uint16_t start = static_cast<uint16_t>(GetBE16(c.Cdb + 2));
  const uint16_t current = HasMedium() ? medium_.Profile : uint16_t{kProfileNone};
  const ProfileInfo& info = InfoOf(current);
  const bool cd = HasMedium() && info.MediumFamily == Family::Cd;
  const bool dvd = HasMedium() && info.MediumFamily == Family::Dvd;
  const bool bd = HasMedium() && info.MediumFamily == Family::Bd;
  const bool formattable = current == kProfileDvdPlusRw || current == kProfileDvdRwRestricted ||
                           current == kProfileDvdRwSequential || current == kProfileDvdRam ||
                           current == kProfileBdRe;
  const bool randomWritable = (current == kProfileDvdRam || current == kProfileBdRe) && medium_.Formatted;
  const uint8_t blocking = bd ? 32 : dvd ? 16 : 1;

  // Every feature the drive has, in code order; "current" follows the medium.
  struct Feature {
    uint16_t Code;
    std::vector<uint8_t> Bytes;
  };
  std::vector<Feature> features;
  auto add = [&](uint16_t code, uint8_t version, bool isCurrent, std::initializer_list<uint8_t> data) {
    Feature f{code, {}};
    AppendFeature(f.Bytes, code, version, isCurrent, data);
    f.Bytes[2] |= (code <= 0x0003 || code == 0x0107) ? 0x02 : 0x00;  // persistent
    features.push_back(std::move(f));
  };
  {
    Feature list{0x0000, {0x00, 0x00, 0x03, 0}};
    for (uint16_t p : kProfileListOrder) {
      list.Bytes.push_back(static_cast<uint8_t>(p >> 8));
      list.Bytes.push_back(static_cast<uint8_t>(p));
      list.Bytes.push_back(p == current ? 1 : 0);
      list.Bytes.push_back(0);
    }
    list.Bytes[3] = static_cast<uint8_t>(list.Bytes.size() - 4);
    features.push_back(std::move(list));
  }
  const uint32_t lastLba = medium_.Capacity ? medium_.Capacity - 1 : 0;
  add(0x0001, 2, true, {0, 0, 0, 2, 0x03, 0, 0, 0});
  add(0x0002, 1, true, {0x02, 0, 0, 0});
  add(0x0003, 0, true, {0x29, 0, 0, 0});
  add(0x0010, 0, HasMedium(), {0, 0, 0x08, 0, 0, blocking, 0x01, 0});
  add(0x001D, 0, cd, {});
  add(0x001E, 2, cd, {0, 0, 0, 0});
  add(0x001F, 1, dvd, {0x01, 0, 0x01, 0});
  add(0x0020, 1, randomWritable,
      {static_cast<uint8_t>(lastLba >> 24), static_cast<uint8_t>(lastLba >> 16), static_cast<uint8_t>(lastLba >> 8),
       static_cast<uint8_t>(lastLba), 0, 0, 0x08, 0, 0, blocking, 0x01, 0});
  add(0x0021, 1,
      current == kProfileCdR || current == kProfileCdRw || current == kProfileDvdR ||
          current == kProfileDvdRwSequential,
      {0x01, 0x00, 0x01, 0x01, static_cast<uint8_t>(cd ? 7 : 16), 0, 0, 0});
  add(0x0023, 0, formattable, {0, 0, 0, 0});
  add(0x0024, 0, current == kProfileDvdRam || current == kProfileBdRe, {0x80, 0, 0, 0});
  add(0x0026, 0, current == kProfileDvdRwRestricted, {});
  add(0x002A, 1, current == kProfileDvdPlusRw, {0x01, 0x00, 0, 0});
  add(0x002B, 0, current == kProfileDvdPlusR, {0x01, 0, 0, 0});
  add(0x002D, 2, current == kProfileCdR || current == kProfileCdRw, {0x46, 0, 0x00, 0x01});
  add(0x002E, 1, current == kProfileCdR || current == kProfileCdRw, {0x66, 0x00, 0xFF, 0xFF});
  add(0x002F, 1, current == kProfileDvdR || current == kProfileDvdRwSequential, {0x46, 0, 0, 0});
  add(0x003B, 0, current == kProfileDvdPlusRDl, {0x01, 0, 0, 0});
  add(0x0040, 1, bd,
      {0, 0, 0, 0, 0, 0x06, 0, 0, 0, 0, 0, 0, 0, 0x06, 0, 0, 0, 0, 0, 0, 0, 0x06, 0, 0, 0, 0, 0, 0});
  add(0x0041, 1, current == kProfileBdR || current == kProfileBdRe,
      {0x01, 0, 0, 0, 0, 0x06, 0, 0, 0, 0, 0, 0, 0, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  add(0x0107, 3, true, {0x0B, 0, 0, 0});

  std::vector<uint8_t> d(8, 0);
  PutBE16(&d[6], current);
  for (const Feature& f : features) {
    const bool isCurrent = f.Bytes[2] & 0x01;
    const bool wanted = rt == 2 ? f.Code == start : (f.Code >= start && (rt == 0 || isCurrent));
    if (wanted) d.insert(d.end(), f.Bytes.begin(), f.Bytes.end());
  }
  PutBE32(&d[0], static_cast<uint32_t>(d.size() - 4));
  return Reply::WithData(std::move(d), GetBE16(c.Cdb + 7));
}

// ---------------------------------------------------------------------------
// MODE SENSE / MODE SELECT: pages 2Ah (capabilities) and 05h (write parameters).

std::vector<uint8_t> VirtualDrive::CapabilitiesPage(uint8_t pageControl) const {
  const auto& speeds = HasMedium() ? InfoOf(medium_.Profile).WriteSpeeds : std::vector<uint16_t>{};
  std::vector<uint8_t> p(32 + 4 * speeds.size(), 0);
  p[0] = 0x2A;
  p[1] = static_cast<uint8_t>(p.size() - 2);
  if (pageControl == 1) return p;  // nothing here is changeable
  p[2] = 0x3F;  // reads CD-R, CD-RW, method 2, DVD-ROM, DVD-R, DVD-RAM
  p[3] = 0x37;  // writes CD-R, CD-RW, DVD-R, DVD-RAM; test write
  p[4] = 0xF1;  // buffer underrun protection, multi-session, mode 2 forms, audio
  p[6] = static_cast<uint8_t>(0x29 | (removalPrevented_ ? 0x02 : 0x00));  // tray, eject, lock
  const bool defaults = pageControl == 2;
  const uint16_t maxRead = HasMedium() ? MaxReadSpeed() : InfoOf(kProfileNone).ReadSpeed;
  const uint16_t curRead = defaults || readSpeed_ == 0 ? maxRead : readSpeed_;
  const uint16_t maxWrite = MaxWriteSpeed();
  const uint16_t curWrite = defaults || writeSpeed_ == 0 ? maxWrite : std::min(writeSpeed_, maxWrite);
  PutBE16(&p[8], maxRead);
  PutBE16(&p[10], 256);
  PutBE16(&p[12], kDriveBufferSize / 1024);
  PutBE16(&p[14], curRead);
  PutBE16(&p[18], maxWrite);
  PutBE16(&p[20], curWrite);
  PutBE16(&p[22], 1);
  PutBE16(&p[28], curWrite);
  PutBE16(&p[30], static_cast<uint32_t>(speeds.size()));
  for (size_t i = 0; i < speeds.size(); ++i) PutBE16(&p[32 + 4 * i + 2], speeds[i]);
  return p;
}

std::vector<uint8_t> VirtualDrive::WriteParametersPage(uint8_t pageControl) const {
  std::vector<uint8_t> p(writeParameters_, writeParameters_ + 2 + kWriteParametersPageLength);
  if (pageControl == 1) {
    std::fill(p.begin() + 2, p.end(), 0);
    p[2] = 0x7F;
    p[3] = 0xFF;
    p[4] = 0x0F;
    p[5] = 0xFF;
    p[7] = 0xFF;
    p[8] = 0xFF;
    std::fill(p.begin() + 10, p.begin() + 16, 0xFF);
  } else if (pageControl == 2) {
    std::fill(p.begin() + 2, p.end(), 0);
    p[2] = 0x01;
    p[3] = 0x04;
    p[4] = 0x08;
    PutBE16(&p[14], 150);
  }
  return p;
}

Reply VirtualDrive::ModeSense(const Command& c) {
  const uint8_t pageControl = c.Cdb[2] >> 6;
  const uint8_t page = c.Cdb[2] & 0x3F;
  if (pageControl == 3) return Reply::Check(kIllegalRequest, 0x39, 0x00);  // no saved pages
  std::vector<uint8_t> d(8, 0);
  auto append = [&d](const std::vector<uint8_t>& p) { d.insert(d.end(), p.begin(), p.end()); };
  if (page == 0x05 || page == 0x3F) append(WriteParametersPage(pageControl));
  if (page == 0x2A || page == 0x3F) append(CapabilitiesPage(pageControl));
  if (d.size() == 8) return InvalidFieldInCdb();
  PutBE16(&d[0], static_cast<uint32_t>(d.size() - 2));
  return Reply::WithData(std::move(d), GetBE16(c.Cdb + 7));
}

Reply VirtualDrive::ModeSelect(const Command& c) {
  const uint32_t listLength = GetBE16(c.Cdb + 7);
  if (listLength == 0) return Reply::Good();
  const uint8_t* list = c.Parameters(listLength);
  if (!list) return ParameterListLengthError();
  if (listLength < 8) return ParameterListLengthError();
  const uint32_t pageOffset = 8 + GetBE16(list + 6);
  if (listLength < pageOffset + 2) return ParameterListLengthError();
  const uint8_t* page = list + pageOffset;
  if ((page[0] & 0x3F) != 0x05 || page[1] != kWriteParametersPageLength) return InvalidFieldInParameters();
  if (listLength < pageOffset + 2 + page[1]) return ParameterListLengthError();
  const uint8_t writeType = page[2] & 0x0F;
  const bool testWrite = page[2] & 0x10;
  if (writeType > 4 || !ValidDataBlockType(page[4] & 0x0F)) return InvalidFieldInParameters();
  if (testWrite && HasMedium() && !InfoOf(medium_.Profile).TestWrite) return InvalidFieldInParameters();
  // Only the changeable bits are taken.
  const std::vector<uint8_t> mask = WriteParametersPage(1);
  for (size_t i = 2; i < mask.size(); ++i) {
    writeParameters_[i] = static_cast<uint8_t>((writeParameters_[i] & ~mask[i]) | (page[i] & mask[i]));
  }
  return Reply::Good();
}

// ---------------------------------------------------------------------------
// Disc, track and format information.

Reply VirtualDrive::ReadDiscInformation(const Command& c) {
  if (c.Cdb[1] & 0x07) return InvalidFieldInCdb();  // only standard disc information
  const ProfileInfo& info = InfoOf(medium_.Profile);
  std::vector<uint8_t> d(34, 0);
  PutBE16(&d[0], 32);
  d[2] = static_cast<uint8_t>((info.Erasable ? 0x10 : 0) | (LastSessionState() << 2) | DiscStatus());
  d[3] = 1;
  const uint16_t sessions = SessionCount();
  uint16_t firstInLast = 1, lastInLast = 1;
  bool seen = false;
  for (size_t i = 0; i < medium_.Tracks.size(); ++i) {
    if (medium_.Tracks[i].Session != sessions) continue;
    if (!seen) firstInLast = static_cast<uint16_t>(i + 1);
    seen = true;
    lastInLast = static_cast<uint16_t>(i + 1);
  }
  d[4] = static_cast<uint8_t>(sessions);
  d[5] = static_cast<uint8_t>(firstInLast);
  d[6] = static_cast<uint8_t>(lastInLast);
  d[7] = 0x20;  // unrestricted use
  if (medium_.Profile == kProfileDvdPlusRw) d[7] |= medium_.Formatted ? 0x03 : 0x00;
  d[8] = info.MediumFamily == Family::Cd ? 0x00 : 0xFF;
  d[9] = static_cast<uint8_t>(sessions >> 8);
  d[10] = static_cast<uint8_t>(firstInLast >> 8);
  d[11] = static_cast<uint8_t>(lastInLast >> 8);
  uint32_t leadIn = 0xFFFFFFFF, leadOut = 0xFFFFFFFF;
  if (IsSequential() && !medium_.Finalized && !medium_.Tracks.empty()) {
    leadIn = medium_.Tracks.back().Start;
    leadOut = medium_.Capacity;
    if (info.MediumFamily == Family::Cd) {
      leadIn = ToMsf(leadIn);
      leadOut = ToMsf(leadOut);
    }
  }
  PutBE32(&d[16], leadIn);
  PutBE32(&d[20], leadOut);
  return Reply::WithData(std::move(d), GetBE16(c.Cdb + 7));
}

std::vector<uint8_t> VirtualDrive::TrackInformation(size_t index) const {
  std::vector<uint8_t> d(48, 0);
  PutBE16(&d[0], 46);
  const ProfileInfo& info = InfoOf(medium_.Profile);
  const uint16_t number = static_cast<uint16_t>(index + 1);
  d[2] = static_cast<uint8_t>(number);
  d[32] = static_cast<uint8_t>(number >> 8);
  if (IsRandomWritable()) {
    const bool restricted = info.MediumKind == Kind::RestrictedOverwrite;
    d[3] = 1;
    d[5] = 0x04;
    d[6] = static_cast<uint8_t>(restricted ? 0x31 : 0x01);  // packet, fixed packet, mode 1
    d[7] = 0x01;                                            // next writable address valid
    PutBE32(&d[16], medium_.Capacity);
    PutBE32(&d[20], restricted ? 16 : 0);
    PutBE32(&d[24], medium_.Capacity);
    return d;
  }
  const Track& t = medium_.Tracks[index];
  d[3] = static_cast<uint8_t>(t.Session);
  d[33] = static_cast<uint8_t>(t.Session >> 8);
  d[5] = static_cast<uint8_t>(IsRom() || info.MediumFamily == Family::Cd ? 0x04 : 0x05);
  const bool open = !t.Closed;
  const bool blank = t.Written == 0;
  d[6] = static_cast<uint8_t>((t.Reserved && open ? 0x80 : 0) | (blank ? 0x40 : 0) | (open ? 0x20 : 0) | 0x01);
  const uint32_t limit = t.Reserved ? t.Start + t.Reserved : medium_.Capacity;
  const bool writable = open && !medium_.Finalized && t.Start + t.Written < limit;
  d[7] = static_cast<uint8_t>((t.Written ? 0x02 : 0) | (writable ? 0x01 : 0));
  PutBE32(&d[8], t.Start);
  PutBE32(&d[12], writable ? t.Start + t.Written : 0);
  PutBE32(&d[16], writable ? limit - (t.Start + t.Written) : 0);
  PutBE32(&d[24], TrackSize(t));
  PutBE32(&d[28], t.Written ? t.Start + t.Written - 1 : 0);
  return d;
}

Reply VirtualDrive::ReadTrackInformation(const Command& c) {
  const uint8_t addressType = c.Cdb[1] & 0x03;
  const uint32_t value = GetBE32(c.Cdb + 2);
  const size_t trackCount = IsRandomWritable() ? 1 : medium_.Tracks.size();
  size_t index = SIZE_MAX;
  if (addressType == 0) {  // the track holding an LBA
    if (IsRandomWritable()) {
      if (value < medium_.Capacity) index = 0;
    } else {
      for (size_t i = 0; i < trackCount; ++i) {
        const Track& t = medium_.Tracks[i];
        if (value >= t.Start && value - t.Start < TrackSize(t)) index = i;
      }
    }
  } else if (addressType == 1) {  // a track number; FFh the invisible track
    if (value == 0xFF && IsSequential()) {
      if (!medium_.Finalized && !medium_.Tracks.back().Closed && !medium_.Tracks.back().Reserved)
        index = trackCount - 1;
    } else if (value >= 1 && value <= trackCount) {
      index = value - 1;
    }
  } else if (addressType == 2) {  // the first track of a session
    for (size_t i = 0; i < trackCount && index == SIZE_MAX; ++i) {
      const uint16_t session = IsRandomWritable() ? 1 : medium_.Tracks[i].Session;
      if (session == value) index = i;
    }
  }
  if (index == SIZE_MAX) return InvalidFieldInCdb();
  return Reply::WithData(TrackInformation(index), GetBE16(c.Cdb + 7));
}

Reply VirtualDrive::ReadTocPmaAtip(const Command& c) {
  const bool msf = c.Cdb[1] & 0x02;
  const uint8_t format = c.Cdb[2] & 0x0F;
  const uint8_t first = c.Cdb[6];
  const uint32_t allocation = GetBE16(c.Cdb + 7);
  auto address = [msf](uint32_t lba) { return msf ? ToMsf(lba) : lba; };

  if (format == 4) {  // ATIP: only recordable CDs carry one
    if (medium_.Profile != kProfileCdR && medium_.Profile != kProfileCdRw) return InvalidFieldInCdb();
    std::vector<uint8_t> d(28, 0);
    PutBE16(&d[0], 26);
    d[4] = 0x80 | 0x50;
    d[5] = 0x40;
    d[6] = static_cast<uint8_t>(0x80 | (medium_.Profile == kProfileCdRw ? 0x40 : 0x00));
    PutBE24(&d[8], 0x611A42);  // lead-in start 97:26:66
    PutBE24(&d[12], ToMsf(medium_.Capacity) & 0xFFFFFF);
    return Reply::WithData(std::move(d), allocation);
  }
  // The table of contents covers the tracks of closed sessions.
  std::vector<size_t> listed;
  uint16_t closedSessions = 0;
  for (size_t i = 0; i < medium_.Tracks.size(); ++i) {
    const Track& t = medium_.Tracks[i];
    const bool sessionClosed = medium_.Finalized || t.Session < SessionCount();
    if (sessionClosed && t.Closed && t.Written) {
      listed.push_back(i);
      closedSessions = std::max(closedSessions, t.Session);
    }
  }
  if (listed.empty() || (format != 0 && format != 1)) return InvalidFieldInCdb();
  const Track& last = medium_.Tracks[listed.back()];
  std::vector<uint8_t> d(4, 0);
  auto descriptor = [&](uint8_t number, uint32_t lba) {
    const uint8_t entry[8] = {0, 0x14, number, 0, 0, 0, 0, 0};
    d.insert(d.end(), entry, entry + 8);
    PutBE32(&d[d.size() - 4], address(lba));
  };
  if (format == 0) {
    d[2] = 1;
    d[3] = static_cast<uint8_t>(listed.back() + 1);
    for (size_t i : listed) {
      if (i + 1 >= first) descriptor(static_cast<uint8_t>(i + 1), medium_.Tracks[i].Start);
    }
    if (first > d[3] && first != 0xAA) return InvalidFieldInCdb();
    descriptor(0xAA, last.Start + last.Written);
  } else {
    d[2] = 1;
    d[3] = static_cast<uint8_t>(closedSessions);
    size_t firstOfLast = listed.back();
    for (size_t i : listed) {
      if (medium_.Tracks[i].Session == closedSessions) {
        firstOfLast = i;
        break;
      }
    }
    descriptor(static_cast<uint8_t>(firstOfLast + 1), medium_.Tracks[firstOfLast].Start);
  }
  PutBE16(&d[0], static_cast<uint32_t>(d.size() - 2));
  return Reply::WithData(std::move(d), allocation);
}

Reply VirtualDrive::ReadFormatCapacities(const Command& c) {
  const ProfileInfo& info = InfoOf(medium_.Profile);
  std::vector<uint8_t> d(4, 0);
  auto descriptor = [&d](uint32_t blocks, uint8_t typeByte, uint32_t parameter) {
    const size_t at = d.size();
    d.resize(at + 8, 0);
    PutBE32(&d[at], blocks);
    d[at + 4] = typeByte;
    PutBE24(&d[at + 5], parameter);
  };
  if (!HasMedium()) {
    descriptor(InfoOf(kProfileBdR).Capacity, 0x03, kBlockSize);  // no medium: the largest the drive takes
  } else if (IsRom()) {
    descriptor(medium_.Capacity, 0x02, kBlockSize);
  } else {
    const bool formatted = IsRandomWritable() ? medium_.Formatted : false;
    descriptor(medium_.Capacity, formatted ? 0x02 : 0x01, kBlockSize);
    for (const FormatOffer& f : info.Formats) {
      // Quick grow applies only to a restricted overwrite disc.
      if (f.Type == 0x13 && medium_.Profile != kProfileDvdRwRestricted) continue;
      descriptor(f.Blocks, static_cast<uint8_t>(f.Type << 2), f.Parameter);
    }
  }
  d[3] = static_cast<uint8_t>(d.size() - 4);
  return Reply::WithData(std::move(d), GetBE16(c.Cdb + 7));
}

Reply VirtualDrive::ReadCapacity(const Command&) {
  uint32_t last = 0;
  if (IsRom()) {
    last = medium_.Capacity ? medium_.Capacity - 1 : 0;
  } else if (IsRandomWritable()) {
    last = medium_.Formatted && medium_.Capacity ? medium_.Capacity - 1 : 0;
  } else {
    const uint32_t end = RecordedEnd();
    last = end ? end - 1 : 0;
  }
  std::vector<uint8_t> d(8, 0);
  PutBE32(&d[0], last);
  PutBE32(&d[4], kBlockSize);
  return Reply::WithData(std::move(d), 8);
}

// ---------------------------------------------------------------------------
// Reading and writing.

Reply VirtualDrive::Read10(const Command& c) {
  const uint32_t lba = GetBE32(c.Cdb + 2);
  const uint32_t count = GetBE16(c.Cdb + 7);
  if (uint64_t{lba} + count > medium_.Capacity) return LbaOutOfRange();
  if (count == 0) return Reply::Good();
  bool recorded = IsRom() || (IsRandomWritable() && medium_.Formatted);
  if (IsSequential()) {
    for (const Track& t : medium_.Tracks) {
      if (lba >= t.Start && uint64_t{lba} + count <= uint64_t{t.Start} + t.Written) recorded = true;
    }
  }
  if (!recorded) return LbaOutOfRange();
  for (uint32_t i = 0; i < count; ++i) {
    if (mediumErrors_.count(lba + i)) return Reply::Check(kMediumError, 0x11, 0x00);
  }
  const uint64_t bytes = uint64_t{count} * kBlockSize;
  if (c.Direction != DataDirection::In || !c.Buffer || c.Length < bytes) return Reply::HostFailure(EINVAL);
  uint64_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pread(mediumFd_, c.Buffer + done, bytes - done, static_cast<off_t>(uint64_t{lba} * kBlockSize + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Reply::Check(kMediumError, 0x11, 0x00);
    if (n == 0) break;  // beyond the end of the file: never written, reads as zeros
    done += static_cast<uint64_t>(n);
  }
  std::memset(c.Buffer + done, 0, bytes - done);
  return Reply::Good();
}

Reply VirtualDrive::Write10(const Command& c) {
  if (IsRom()) return WriteProtected();
  const uint32_t lba = GetBE32(c.Cdb + 2);
  const uint32_t count = GetBE16(c.Cdb + 7);
  if (count == 0) return Reply::Good();
  const uint64_t bytes = uint64_t{count} * kBlockSize;
  const uint8_t* data = c.Parameters(static_cast<uint32_t>(bytes));
  if (!data) return Reply::HostFailure(EINVAL);
  if (uint64_t{lba} + count > medium_.Capacity) return LbaOutOfRange();

  const bool simulate = TestWriteActive();
  Track* target = nullptr;
  if (IsSequential()) {
    if (simulate && !simulatedTracks_) simulatedTracks_ = medium_.Tracks;
    std::vector<Track>& tracks = simulate ? *simulatedTracks_ : medium_.Tracks;
    if (!medium_.Finalized) {
      for (Track& t : tracks) {
        const bool open = !t.Closed && (t.Reserved || &t == &tracks.back());
        if (open && t.Start + t.Written == lba) target = &t;
      }
    }
    if (!target || (target->Reserved && uint64_t{lba} + count > uint64_t{target->Start} + target->Reserved)) {
      return InvalidAddressForWrite();
    }
  } else {
    if (medium_.Profile == kProfileDvdPlusRw && !medium_.Formatted) {
      if (refuseUnformattedWrite_) return CannotWriteIncompatibleFormat();
      medium_.Formatted = true;  // the drive formats in the background as it writes
      MarkChanged();
    }
    if (!medium_.Formatted) return CannotWriteIncompatibleFormat();
    if (InfoOf(medium_.Profile).MediumKind == Kind::RestrictedOverwrite && (lba % 16 || count % 16)) {
      return InvalidAddressForWrite();
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (mediumErrors_.count(lba + i)) return Reply::Check(kMediumError, 0x0C, 0x00);
  }
  if (!simulate) {
    uint64_t done = 0;
    while (done < bytes) {
      const ssize_t n = ::pwrite(mediumFd_, data + done, bytes - done, static_cast<off_t>(uint64_t{lba} * kBlockSize + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Reply::Check(kMediumError, 0x0C, 0x00);
      done += static_cast<uint64_t>(n);
    }
  }
  if (target) {
    target->Written += count;
    if (!simulate) MarkChanged();
  }
  BufferFill();
  bufferFill_ = static_cast<uint32_t>(std::min<uint64_t>(kDriveBufferSize, bufferFill_ + bytes));
  return Reply::Good();
}

Reply VirtualDrive::SynchronizeCache(const Command& c) {
  bufferFill_ = 0;
  if (dirty_) SaveState();
  if (c.Cdb[1] & 0x02) BeginLongOperation(0x08);  // long write in progress
  return Reply::Good();
}

// ---------------------------------------------------------------------------
// Tracks, sessions, formats.

Reply VirtualDrive::CloseTrackSession(const Command& c) {
  const bool immediate = c.Cdb[1] & 0x01;
  const uint8_t function = c.Cdb[2] & 0x07;
  const uint32_t number = GetBE16(c.Cdb + 4);
  if (IsRom()) return CannotWriteIncompatibleFormat();
  if (IsRandomWritable()) {
    if (function < 1 || function > 3) return InvalidFieldInCdb();
    if (immediate) BeginLongOperation(0x07);
    return Reply::Good();
  }
  const bool plusR = medium_.Profile == kProfileDvdPlusR || medium_.Profile == kProfileDvdPlusRDl;
  if (function != 1 && function != 2 && !(plusR && (function == 5 || function == 6))) return InvalidFieldInCdb();
  if (TestWriteActive()) {  // a simulation ends: nothing stays
    simulatedTracks_.reset();
    if (immediate) BeginLongOperation(0x07);
    return Reply::Good();
  }
  if (medium_.Finalized) return CommandSequenceError();
  std::vector<Track>& tracks = medium_.Tracks;
  const uint16_t session = SessionCount();
  if (function == 1) {
    Track* t = nullptr;
    if (number == 0 || number == 0xFF) {
      t = OpenTrack(tracks);
    } else if (number <= tracks.size()) {
      t = &tracks[number - 1];
    }
    if (!t) return InvalidFieldInCdb();
    CloseTrack(*t);
  } else {
    bool sessionHasData = false;
    for (size_t i = 0; i < tracks.size(); ++i) {
      if (tracks[i].Session == session && (tracks[i].Written || tracks[i].Reserved)) {
        sessionHasData = true;
        CloseTrack(tracks[i]);
      }
    }
    if (!sessionHasData && session == 1) return CommandSequenceError();
    // The empty invisible track of the session goes; a new session brings its own.
    if (!tracks.empty() && !tracks.back().Closed && !tracks.back().Reserved && !tracks.back().Written) tracks.pop_back();
    const uint8_t multiSession = writeParameters_[3] >> 6;
    const bool finalize = function == 5 || function == 6 || multiSession == 0;
    if (finalize) {
      medium_.Finalized = true;
    } else if (sessionHasData) {
      StartNewSession(RecordedEnd());
    } else {
      tracks.push_back({session, RecordedEnd(), 0, 0, false});  // nothing to close: the session stays open
    }
  }
  MarkChanged();
  SaveState();
  if (immediate) BeginLongOperation(0x07);
  return Reply::Good();
}

Reply VirtualDrive::ReserveTrack(const Command& c) {
  if (!IsSequential()) return CannotWriteIncompatibleFormat();
  uint32_t size = GetBE32(c.Cdb + 5);
  if (InfoOf(medium_.Profile).MediumFamily != Family::Cd) size = (size + 15) / 16 * 16;  // whole ECC blocks
  if (medium_.Finalized) return CommandSequenceError();
  if (TestWriteActive() && !simulatedTracks_) simulatedTracks_ = medium_.Tracks;
  std::vector<Track>& tracks = TestWriteActive() ? *simulatedTracks_ : medium_.Tracks;
  Track& invisible = tracks.back();
  if (invisible.Closed || invisible.Reserved || invisible.Written) return CommandSequenceError();
  if (size == 0 || uint64_t{invisible.Start} + size > medium_.Capacity) return InvalidFieldInCdb();
  invisible.Reserved = size;
  const uint32_t next = invisible.Start + size;
  const uint16_t session = invisible.Session;
  if (next < medium_.Capacity) tracks.push_back({session, next, 0, 0, false});
  if (!TestWriteActive()) {
    MarkChanged();
    SaveState();
  }
  return Reply::Good();
}

Reply VirtualDrive::FormatUnit(const Command& c) {
  const bool formatData = c.Cdb[1] & 0x10;
  if (!formatData || (c.Cdb[1] & 0x07) != 1) return InvalidFieldInCdb();
  const ProfileInfo& info = InfoOf(medium_.Profile);
  if (info.Formats.empty()) return CannotFormatIncompatibleMedium();
  const uint8_t* list = c.Parameters(12);
  if (!list) return ParameterListLengthError();
  if (GetBE16(list + 2) != 8) return InvalidFieldInParameters();
  const bool immediate = list[1] & 0x02;
  const uint32_t blocks = GetBE32(list + 4);
  const uint8_t type = list[8] >> 2;
  const FormatOffer* offer = nullptr;
  for (const FormatOffer& f : info.Formats) {
    if (f.Type == type && !(type == 0x13 && medium_.Profile != kProfileDvdRwRestricted)) offer = &f;
  }
  if (!offer || blocks > offer->Blocks) return InvalidFieldInParameters();
  if (medium_.Profile == kProfileDvdRwSequential || medium_.Profile == kProfileDvdRwRestricted) {
    // Any format leaves a DVD-RW in restricted overwrite mode.
    medium_ = Medium{};
    medium_.Profile = kProfileDvdRwRestricted;
  }
  medium_.Capacity = offer->Blocks;
  medium_.Formatted = true;
  simulatedTracks_.reset();
  MarkChanged();
  SaveState();
  if (immediate) BeginLongOperation(0x04);  // format in progress
  return Reply::Good();
}

Reply VirtualDrive::Blank(const Command& c) {
  const uint8_t type = c.Cdb[1] & 0x07;
  const bool immediate = c.Cdb[1] & 0x10;
  if (!InfoOf(medium_.Profile).Blankable) return CannotWriteIncompatibleFormat();
  if (type > 1) return InvalidFieldInCdb();  // whole disc (0) and minimal (1) only
  // A blanked DVD-RW is sequential again.
  const uint16_t profile = medium_.Profile == kProfileDvdRwRestricted ? uint16_t{kProfileDvdRwSequential} : medium_.Profile;
  if (type == 0 && ::ftruncate(mediumFd_, 0) != 0) return Reply::Check(kMediumError, 0x0C, 0x00);
  InitBlankMedium(profile, 0);
  simulatedTracks_.reset();
  MarkChanged();
  SaveState();
  if (immediate) BeginLongOperation(0x07);
  return Reply::Good();
}

// ---------------------------------------------------------------------------
// Buffer, speeds, DVD structures.

Reply VirtualDrive::ReadBufferCapacity(const Command& c) {
  const uint32_t fill = BufferFill();
  std::vector<uint8_t> d(12, 0);
  PutBE16(&d[0], 10);
  if (c.Cdb[1] & 0x01) {
    PutBE32(&d[8], (kDriveBufferSize - fill) / kBlockSize);
  } else {
    PutBE32(&d[4], kDriveBufferSize);
    PutBE32(&d[8], kDriveBufferSize - fill);
  }
  return Reply::WithData(std::move(d), GetBE16(c.Cdb + 7));
}

Reply VirtualDrive::SetCdSpeed(const Command& c) {
  const uint32_t read = GetBE16(c.Cdb + 2);
  const uint32_t write = GetBE16(c.Cdb + 4);
  readSpeed_ = read == 0xFFFF ? 0 : RoundReadSpeed(read);
  writeSpeed_ = write == 0xFFFF ? 0 : RoundWriteSpeed(write);
  return Reply::Good();
}

Reply VirtualDrive::SetStreaming(const Command& c) {
  if (c.Cdb[8] != 0) return InvalidFieldInCdb();  // performance descriptors only
  const uint32_t listLength = GetBE16(c.Cdb + 9);
  const uint8_t* p = listLength >= 28 ? c.Parameters(28) : nullptr;
  if (!p) return ParameterListLengthError();
  if (p[0] & 0x04) {  // restore the drive's defaults
    readSpeed_ = writeSpeed_ = 0;
    return Reply::Good();
  }
  const uint32_t startLba = GetBE32(p + 4), endLba = GetBE32(p + 8);
  const uint32_t readSize = GetBE32(p + 12), readTime = GetBE32(p + 16);
  const uint32_t writeSize = GetBE32(p + 20), writeTime = GetBE32(p + 24);
  if (readTime == 0 || writeTime == 0 || endLba < startLba) return InvalidFieldInParameters();
  readSpeed_ = RoundReadSpeed(static_cast<uint32_t>(std::min<uint64_t>(0xFFFF, uint64_t{readSize} * 1000 / readTime)));
  writeSpeed_ = RoundWriteSpeed(static_cast<uint32_t>(std::min<uint64_t>(0xFFFF, uint64_t{writeSize} * 1000 / writeTime)));
  return Reply::Good();
}

Reply VirtualDrive::SendDvdStructure(const Command& c) {
  const uint8_t format = c.Cdb[7];
  const uint32_t listLength = GetBE16(c.Cdb + 8);
  if (format != 0x0F) return InvalidFieldInCdb();  // only the time stamp is taken
  if (medium_.Profile != kProfileDvdR && medium_.Profile != kProfileDvdRwSequential) return InvalidFieldInCdb();
  const uint8_t* p = listLength >= 22 ? c.Parameters(22) : nullptr;
  if (!p) return ParameterListLengthError();
  if (GetBE16(p) != 20) return InvalidFieldInParameters();
  std::string stamp(reinterpret_cast<const char*>(p + 8), 14);
  if (!std::all_of(stamp.begin(), stamp.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    return InvalidFieldInParameters();
  }
  if (!TestWriteActive()) {
    medium_.Timestamp = stamp;
    MarkChanged();
  }
  return Reply::Good();
}

}  // namespace platform
