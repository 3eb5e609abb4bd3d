#include "platform/VirtualDrive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/VirtualDriveWire.h"

namespace platform {

using namespace vd;

namespace {

constexpr uint32_t kBufferSize = 4u * 1024u * 1024u;

// Length of a CDB by its operation code group.
size_t CdbLengthOf(uint8_t opcode) {
  if (opcode < 0x20) return 6;
  if (opcode < 0x60) return 10;
  if (opcode >= 0xA0 && opcode < 0xC0) return 12;
  return 0;
}

// The path made absolute against the working folder, so that the drive's
// description names the file wherever it is read.
std::string AbsolutePath(const std::string& path) {
  if (path[0] == '/') return path;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

// The environment's options; false with a message when they are no options.
bool OptionsFromEnvironment(VirtualDriveOptions& options, std::string& error) {
  if (const char* pace = std::getenv("OMBREL_VIRTUAL_PACE"); pace && *pace) {
    options.Pace = ParsePace(pace);
    if (!options.Pace) {
      error = std::string("OMBREL_VIRTUAL_PACE: \"") + pace + "\" is no pace (such as 4x)";
      return false;
    }
  }
  if (const char* faults = std::getenv("OMBREL_VIRTUAL_FAULTS"); faults && *faults) {
    if (!ParseVirtualDriveOptions(faults, options)) {
      error = std::string("OMBREL_VIRTUAL_FAULTS: \"") + faults + "\" holds something that is no virtual drive option";
      return false;
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The opcode table: every command the drive knows, whether it needs a
// medium, and whether it reports a pending unit attention.

struct VirtualDrive::OpcodeEntry {
  uint8_t Opcode;
  Reply (VirtualDrive::*Handler)(const Command&);
  bool NeedsMedium;
  bool IgnoresAttention;  // neither reports nor clears a unit attention
};

const VirtualDrive::OpcodeEntry* VirtualDrive::FindOpcode(uint8_t opcode) {
  static const OpcodeEntry kTable[] = {
      {0x00, &VirtualDrive::TestUnitReady, true, false},
      {0x03, &VirtualDrive::RequestSense, false, true},
      {0x04, &VirtualDrive::FormatUnit, true, false},
      {0x12, &VirtualDrive::Inquiry, false, true},
      {0x1B, &VirtualDrive::StartStopUnit, false, false},
      {0x1E, &VirtualDrive::PreventAllowRemoval, false, false},
      {0x23, &VirtualDrive::ReadFormatCapacities, false, false},
      {0x25, &VirtualDrive::ReadCapacity, true, false},
      {0x28, &VirtualDrive::Read10, true, false},
      {0x2A, &VirtualDrive::Write10, true, false},
      {0x35, &VirtualDrive::SynchronizeCache, true, false},
      {0x43, &VirtualDrive::ReadTocPmaAtip, true, false},
      {0x46, &VirtualDrive::GetConfiguration, false, true},
      {0x4A, nullptr, false, true},  // GET EVENT STATUS NOTIFICATION: not supported, no attention taken
      {0x51, &VirtualDrive::ReadDiscInformation, true, false},
      {0x52, &VirtualDrive::ReadTrackInformation, true, false},
      {0x53, &VirtualDrive::ReserveTrack, true, false},
      {0x55, &VirtualDrive::ModeSelect, false, false},
      {0x5A, &VirtualDrive::ModeSense, false, false},
      {0x5B, &VirtualDrive::CloseTrackSession, true, false},
      {0x5C, &VirtualDrive::ReadBufferCapacity, false, false},
      {0xA1, &VirtualDrive::Blank, true, false},
      {0xB6, &VirtualDrive::SetStreaming, false, false},
      {0xBB, &VirtualDrive::SetCdSpeed, false, false},
      {0xBF, &VirtualDrive::SendDvdStructure, true, false},
  };
  for (const OpcodeEntry& e : kTable) {
    if (e.Opcode == opcode) return &e;
  }
  return nullptr;  // REWIND UNIT included: MMC drives do not know it
}

// ---------------------------------------------------------------------------
// Opening.

VirtualDrive::VirtualDrive(std::string mediumPath, MediumFile file)
    : mediumPath_(std::move(mediumPath)), file_(std::move(file)), bufferClock_(Clock::now()) {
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
  std::lock_guard lock(mutex_);
  if (dirty_) SaveStateLocked();
}

std::unique_ptr<VirtualDrive> VirtualDrive::FromSpec(const std::string& spec, std::string& error) {
  VirtualDriveOptions fromEnvironment;
  if (!OptionsFromEnvironment(fromEnvironment, error)) return nullptr;
  VirtualDriveSpec parsed = SplitVirtualDriveSpec(spec, fromEnvironment);
  std::vector<std::string> media;
  for (size_t at = 0; at <= parsed.File.size();) {
    const size_t comma = std::min(parsed.File.find(',', at), parsed.File.size());
    media.push_back(parsed.File.substr(at, comma - at));
    at = comma + 1;
  }
  auto drive = Open(media.front(), parsed.Profile, error);
  if (!drive) return nullptr;
  if (media.size() > 1) {
    for (size_t i = 1; i < media.size(); ++i) {
      if (media[i].empty()) {
        error = "'" + parsed.File + "' names an empty medium file";
        return nullptr;
      }
      media[i] = AbsolutePath(media[i]);
    }
    drive->QueueMedia({media.begin() + 1, media.end()}, parsed.Profile);
  }
  drive->SetPace(parsed.Options.Pace);
  if (parsed.Options.Faults.Any()) drive->ApplyFaults(parsed.Options.Faults);
  return drive;
}

std::unique_ptr<VirtualDrive> VirtualDrive::Open(const std::string& path, std::optional<uint16_t> profile,
                                                 std::string& error) {
  std::optional<LoadedMedium> loaded = LoadMedium(path, profile, error);
  if (!loaded) return nullptr;
  std::unique_ptr<VirtualDrive> drive(new VirtualDrive(loaded->Path, std::move(loaded->File)));
  drive->medium_ = std::move(loaded->Medium);
  if (!drive->SaveState()) {
    error = StatePathFor(drive->mediumPath_) + ": " + drive->LastSaveError();
    return nullptr;
  }
  return drive;
}

std::optional<VirtualDrive::LoadedMedium> VirtualDrive::LoadMedium(const std::string& path,
                                                                  std::optional<uint16_t> profile, std::string& error) {
  if (path.empty()) {
    error = "a virtual drive needs a medium file";
    return std::nullopt;
  }
  const std::string mediumPath = AbsolutePath(path);
  const std::string statePath = StatePathFor(mediumPath);
  struct stat st{};
  const bool hasState = ::stat(statePath.c_str(), &st) == 0;
  const bool mediumExists = ::stat(mediumPath.c_str(), &st) == 0;
  const uint64_t mediumSize = mediumExists ? static_cast<uint64_t>(st.st_size) : 0;

  MediumState loaded;
  if (hasState) {
    // The medium's own profile wins over the one given.
    if (!LoadStateFile(statePath, loaded, error)) return std::nullopt;
    profile = loaded.Profile;
  } else if (!profile) {
    error = mediumPath + ": a new virtual medium needs a profile (FILE:PROFILE)";
    return std::nullopt;
  }
  const ProfileInfo& info = InfoOf(*profile);
  const bool rom = info.MediumKind == Kind::Rom;
  if (!hasState && rom && !mediumExists) {
    error = mediumPath + ": a pressed (ROM) medium needs an existing image file";
    return std::nullopt;
  }
  if (!hasState && !rom && mediumSize > 0) {
    error = mediumPath + ": the file holds data but is no virtual medium (no " + statePath +
            "); name a new file";
    return std::nullopt;
  }
  LoadedMedium medium{mediumPath, MediumFile{}, VirtualMedium::Blank(*profile, mediumSize)};
  if (!medium.File.Open(mediumPath, rom, error)) return std::nullopt;
  // A pressed medium follows its file; a new one comes blank.
  if (hasState && !rom) medium.Medium = VirtualMedium(loaded);
  return medium;
}

void VirtualDrive::QueueMedia(std::vector<std::string> paths, std::optional<uint16_t> profile) {
  std::lock_guard lock(mutex_);
  nextMedia_ = std::move(paths);
  nextMediaProfile_ = profile;
}

std::string VirtualDrive::Path() const {
  std::lock_guard lock(mutex_);
  return mediumPath_;
}

void VirtualDrive::ChangeMediumLocked() {
  if (dirty_) SaveStateLocked();
  const std::string next = nextMedia_.front();
  nextMedia_.erase(nextMedia_.begin());
  std::string error;
  std::optional<LoadedMedium> loaded = LoadMedium(next, nextMediaProfile_, error);
  if (!loaded) {
    // A medium that cannot be had is no medium: the tray holds none.
    lastSaveError_ = error;
    emptyTray_ = true;
    return;
  }
  mediumPath_ = std::move(loaded->Path);
  file_ = std::move(loaded->File);
  medium_ = std::move(loaded->Medium);
  emptyTray_ = false;
  SaveStateLocked();
}



bool VirtualDrive::SaveState() {
  std::lock_guard lock(mutex_);
  return SaveStateLocked();
}

bool VirtualDrive::SaveStateLocked() {
  std::string error;
  if (!SaveStateFile(StatePathFor(mediumPath_), medium_.State(), error)) {
    lastSaveError_ = error;
    return false;
  }
  dirty_ = false;
  return true;
}

std::string VirtualDrive::LastSaveError() const {
  std::lock_guard lock(mutex_);
  return lastSaveError_;
}

// ---------------------------------------------------------------------------
// ScsiDrive.

bool VirtualDrive::QueryAddress(ScsiAddress& address) {
  std::lock_guard lock(mutex_);
  if (!address_) return false;
  address = *address_;
  return true;
}

bool VirtualDrive::Open(OpenMode mode, uint32_t& systemError) {
  std::lock_guard lock(mutex_);
  systemError = mode == OpenMode::ReadWrite ? openErrorReadWrite_ : openErrorReadOnly_;
  open_ = systemError == 0;
  return open_;
}

void VirtualDrive::Close() {
  std::lock_guard lock(mutex_);
  open_ = false;
  if (dirty_) SaveStateLocked();
}

bool VirtualDrive::IsOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

ScsiResult VirtualDrive::Execute(const uint8_t* cdb, size_t cdbLength, DataDirection direction, uint8_t* buffer,
                                 uint32_t length, uint32_t timeoutMs) {
  (void)timeoutMs;  // no command takes long enough to meet one
  std::lock_guard lock(mutex_);
  const auto began = Clock::now();
  ScsiResult result = ExecuteLocked(cdb, cdbLength, direction, buffer, length);
  ++stats_.Commands;
  stats_.TimeInExecute += Clock::now() - began;
  return result;
}

VirtualDrive::Statistics VirtualDrive::Stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

ScsiResult VirtualDrive::ExecuteLocked(const uint8_t* cdb, size_t cdbLength, DataDirection direction,
                                       uint8_t* buffer, uint32_t length) {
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

Reply VirtualDrive::CheckCommonConditions(const Command& c, const OpcodeEntry& entry) {
  if (c.Op() == 0x2A) ArmFaultsAtFirstWrite();
  if (faults_.BusyCommands > 0) {
    --faults_.BusyCommands;
    return Reply::Busy();
  }
  if (faults_.Reset && !entry.IgnoresAttention) {
    faults_.Reset = false;
    return PowerOnReset();
  }
  if (unitAttention_ != kAttentionNone && !entry.IgnoresAttention) {
    const Attention a = unitAttention_;
    unitAttention_ = kAttentionNone;
    return a == kAttentionReset ? PowerOnReset() : Reply::Check(kUnitAttention, 0x28, 0x00);
  }
  if (!entry.NeedsMedium) return Reply::Ok();
  if (!HasMedium()) return Reply::Check(kNotReady, 0x3A, trayOpen_ ? 0x02 : 0x01);
  const auto now = Clock::now();
  if (now < notReadyUntil_) {
    Reply r = Reply::Check(kNotReady, 0x04, notReadyAscq_);
    r.HasProgress = true;
    const double total = std::chrono::duration<double>(notReadyUntil_ - notReadyStart_).count();
    const double done = std::chrono::duration<double>(now - notReadyStart_).count();
    r.Progress = static_cast<uint16_t>(total > 0 ? std::min(65535.0, 65536.0 * done / total) : 0);
    return r;
  }
  if (notReadyAnswers_ > 0) {
    --notReadyAnswers_;
    Reply r = Reply::Check(kNotReady, 0x04, notReadyAscq_);
    r.HasProgress = true;
    notReadyProgress_ = static_cast<uint16_t>(std::min<uint32_t>(0xFFFF, notReadyProgress_ + 0x4000u));
    r.Progress = notReadyProgress_;
    return r;
  }
  if (faults_.NotReadyAnswers > 0) {
    --faults_.NotReadyAnswers;
    return Reply::Check(kNotReady, 0x04, faults_.NotReadyAscq);
  }
  return Reply::Ok();
}

Reply VirtualDrive::Dispatch(const Command& c) {
  const OpcodeEntry* entry = FindOpcode(c.Op());
  static const OpcodeEntry kUnknown{0, nullptr, false, false};
  Reply first = CheckCommonConditions(c, entry ? *entry : kUnknown);
  if (!first.Good()) return first;
  if (!entry || !entry->Handler) return InvalidOpcode();
  if (c.Op() == 0x46 && refuseGetConfiguration_) return InvalidOpcode();
  return (this->*(entry->Handler))(c);
}

// ---------------------------------------------------------------------------
// Drive state.

void VirtualDrive::SetAddress(std::optional<ScsiAddress> address) {
  std::lock_guard lock(mutex_);
  address_ = address;
}

uint16_t VirtualDrive::Profile() const {
  std::lock_guard lock(mutex_);
  return medium_.Profile();
}

VirtualDrive::Medium VirtualDrive::MediumSnapshot() const {
  std::lock_guard lock(mutex_);
  return medium_.State();
}

bool VirtualDrive::TestWriteActive() const {
  return (writeParameters_[2] & 0x10) != 0 && medium_.Info().TestWrite;
}

VirtualMedium& VirtualDrive::WriteTarget() {
  if (!TestWriteActive()) return medium_;
  if (!simulation_) simulation_ = medium_;
  return *simulation_;
}

uint16_t VirtualDrive::MaxReadSpeed() const { return medium_.Info().ReadSpeed; }

uint16_t VirtualDrive::MaxWriteSpeed() const {
  const auto& speeds = medium_.Info().WriteSpeeds;
  return (HasMedium() && !speeds.empty()) ? speeds.front() : uint16_t{0};
}

// The fastest speed of the medium not above the request; the slowest when
// the request is below all of them.
uint16_t VirtualDrive::RoundWriteSpeed(uint32_t requested) const {
  const auto& speeds = medium_.Info().WriteSpeeds;
  if (!HasMedium() || speeds.empty()) return 0;
  for (uint16_t s : speeds) {
    if (s <= requested) return s;
  }
  return speeds.back();
}

uint16_t VirtualDrive::RoundReadSpeed(uint32_t requested) const {
  return static_cast<uint16_t>(std::min<uint32_t>(requested, MaxReadSpeed()));
}

// ---------------------------------------------------------------------------
// The drive's buffer and its pace.

uint32_t VirtualDrive::BufferCapacity() const { return kBufferSize; }

double VirtualDrive::SecondsToWriteWholeMedium() const {
  return static_cast<double>(medium_.Capacity()) * kBlockSize / DrainRate();
}

double VirtualDrive::DrainRate() const {
  if (pace_) {
    // A slower speed selected by SET CD SPEED or SET STREAMING slows the pace down.
    const Family family = medium_.Info().MediumFamily;
    const double oneXkBs = family == Family::Cd ? 176.4 : family == Family::Dvd ? 1385.0 : 4495.0;
    const double multiple = writeSpeed_ ? std::min(*pace_, writeSpeed_ / oneXkBs) : *pace_;
    return multiple * OneXBytesPerSecond(family);
  }
  return std::max<uint32_t>(writeSpeed_ ? writeSpeed_ : MaxWriteSpeed(), 1) * 1000.0;
}

// Bytes in the drive's buffer: writes fill it, the medium drains it.
uint32_t VirtualDrive::BufferFill() {
  const auto now = Clock::now();
  const double elapsed = std::chrono::duration<double>(now - bufferClock_).count();
  bufferClock_ = now;
  const double drained = elapsed * DrainRate();
  bufferFill_ = drained >= bufferFill_ ? 0 : static_cast<uint32_t>(bufferFill_ - drained);
  return bufferFill_;
}

// Takes bytes into the buffer; paced, first waits until they fit.
void VirtualDrive::FillBuffer(uint32_t bytes) {
  const uint32_t capacity = BufferCapacity();
  if (pace_) {
    const uint32_t fill = BufferFill();
    const uint64_t wanted = uint64_t{fill} + bytes;
    if (wanted > capacity) {
      const double seconds = static_cast<double>(wanted - capacity) / DrainRate();
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      BufferFill();
    }
  } else {
    BufferFill();
  }
  bufferFill_ = static_cast<uint32_t>(std::min<uint64_t>(capacity, uint64_t{bufferFill_} + bytes));
}

// SYNCHRONIZE CACHE: the buffer goes to the medium. Paced, that takes its
// time: waited out here, or answered as a long write with IMMED.
void VirtualDrive::DrainBufferFully(bool immediate) {
  const uint32_t fill = BufferFill();
  if (!pace_ || fill == 0) {
    bufferFill_ = 0;
    if (immediate) BeginLongOperation(0x08, 0);
    return;
  }
  const double seconds = fill / DrainRate();
  if (immediate) {
    BeginLongOperation(0x08, seconds);  // the buffer drains on its own meanwhile
    return;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  bufferFill_ = 0;
  bufferClock_ = Clock::now();
}

void VirtualDrive::LongOperation(uint8_t ascq, bool immediate, double pacedSeconds) {
  if (immediate) {
    BeginLongOperation(ascq, pacedSeconds);
  } else if (pace_) {
    std::this_thread::sleep_for(std::chrono::duration<double>(pacedSeconds));  // as a real drive holds the command
  }
}

void VirtualDrive::BeginLongOperation(uint8_t ascq, double pacedSeconds) {
  notReadyAscq_ = ascq;
  notReadyProgress_ = 0;
  if (pace_) {
    notReadyStart_ = Clock::now();
    notReadyUntil_ = notReadyStart_ + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(pacedSeconds));
    notReadyAnswers_ = 0;
  } else {
    notReadyAnswers_ = longOperationPolls_;
  }
}

void VirtualDrive::SetLongOperationPolls(int answers) {
  std::lock_guard lock(mutex_);
  longOperationPolls_ = answers;
}

void VirtualDrive::SetPace(std::optional<double> multiple) {
  std::lock_guard lock(mutex_);
  BufferFill();
  pace_ = multiple && *multiple > 0 ? multiple : std::nullopt;
}

std::optional<double> VirtualDrive::Pace() const {
  std::lock_guard lock(mutex_);
  return pace_;
}

// ---------------------------------------------------------------------------
// Faults.

void VirtualDrive::InjectMediumError(uint32_t lba) {
  std::lock_guard lock(mutex_);
  faults_.WriteErrors.insert(lba);
  faults_.ReadErrors.insert(lba);
}

void VirtualDrive::InjectWriteError(uint32_t lba) {
  std::lock_guard lock(mutex_);
  faults_.WriteErrors.insert(lba);
}

void VirtualDrive::InjectReadError(uint32_t lba) {
  std::lock_guard lock(mutex_);
  faults_.ReadErrors.insert(lba);
}

void VirtualDrive::InjectAlteredSector(uint32_t lba) {
  std::lock_guard lock(mutex_);
  faults_.AlteredSectors.insert(lba);
}

void VirtualDrive::InjectBusy(int commands) {
  std::lock_guard lock(mutex_);
  faults_.BusyCommands = commands;
}

void VirtualDrive::InjectNotReady(uint8_t ascq, int commands) {
  std::lock_guard lock(mutex_);
  faults_.NotReadyAscq = ascq;
  faults_.NotReadyAnswers = commands;
}

void VirtualDrive::InjectReset() {
  std::lock_guard lock(mutex_);
  faults_.Reset = true;
}

void VirtualDrive::InjectResetOnSectorZeroWrites(int writes) {
  std::lock_guard lock(mutex_);
  faults_.ResetSectorZeroWrites = writes;
}

void VirtualDrive::InjectEmptyTray(bool empty) {
  std::lock_guard lock(mutex_);
  emptyTray_ = empty;
}

void VirtualDrive::ApplyFaults(const VirtualDriveFaults& faults) {
  std::lock_guard lock(mutex_);
  faults_.WriteErrors.insert(faults.WriteErrors.begin(), faults.WriteErrors.end());
  faults_.ReadErrors.insert(faults.ReadErrors.begin(), faults.ReadErrors.end());
  faults_.AlteredSectors.insert(faults.AlteredSectors.begin(), faults.AlteredSectors.end());
  faults_.ResetSectorZeroWrites += faults.ResetSectorZeroWrites;
  if (faults.HoldWriteAt) faults_.HoldWriteAt = faults.HoldWriteAt;
  if (faults.HoldReadAt) faults_.HoldReadAt = faults.HoldReadAt;
  if (faults.EmptyTray) emptyTray_ = true;
  if (faults.RefuseUnformattedWrite) refuseUnformattedWrite_ = true;
  if (faults.BusyCommands || faults.NotReadyAnswers || faults.Reset || faults.SyncErrors || faults.CloseErrors) {
    atFirstWrite_ = faults;
  }
}

void VirtualDrive::ArmFaultsAtFirstWrite() {
  if (!atFirstWrite_) return;
  faults_.BusyCommands += atFirstWrite_->BusyCommands;
  faults_.NotReadyAnswers += atFirstWrite_->NotReadyAnswers;
  faults_.NotReadyAscq = atFirstWrite_->NotReadyAscq;
  faults_.Reset = faults_.Reset || atFirstWrite_->Reset;
  for (auto count : {&VirtualDriveFaults::SyncErrors, &VirtualDriveFaults::CloseErrors}) {
    const int64_t sum = int64_t{faults_.*count} + (*atFirstWrite_).*count;
    faults_.*count = static_cast<int>(std::min<int64_t>(sum, VirtualDriveFaults::kEvery));
  }
  atFirstWrite_.reset();
}

void VirtualDrive::SetRefuseUnformattedWrite(bool refuse) {
  std::lock_guard lock(mutex_);
  refuseUnformattedWrite_ = refuse;
}

void VirtualDrive::SetRefuseGetConfiguration(bool refuse) {
  std::lock_guard lock(mutex_);
  refuseGetConfiguration_ = refuse;
}

void VirtualDrive::SetOpenErrors(uint32_t readWrite, uint32_t readOnly) {
  std::lock_guard lock(mutex_);
  openErrorReadWrite_ = readWrite;
  openErrorReadOnly_ = readOnly;
}

}  // namespace platform
