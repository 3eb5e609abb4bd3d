#include "engine/krvSCSILib.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "engine/krvCommonLib.h"
#include "platform/WinTime.h"

namespace engine {
namespace {

constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kWrite10 = 0x2A;
constexpr uint32_t kInquiryLength = 64;
constexpr size_t kTraceDataBytes = 100;
constexpr uint8_t kDriveTypeCdRom = 5;  // the system's drive type of an optical drive

struct CommandName {
  uint8_t Code;
  const char* Name;
};

constexpr CommandName kCommandNames[] = {
    {0x00, "TEST UNIT READY"},        {0x01, "REWIND UNIT"},
    {0x03, "REQUEST SENSE"},          {0x04, "FORMAT UNIT"},
    {0x12, "INQUIRY"},                {0x1B, "START STOP UNIT"},
    {0x1E, "PREVENT/ALLOW REMOVAL"},  {0x23, "READ FORMAT CAPACITIES"},
    {0x25, "READ CAPACITY"},          {0x28, "READ (10)"},
    {0x2A, "WRITE (10)"},             {0x2B, "SEEK (10)"},
    {0x2E, "WRITE AND VERIFY (10)"},  {0x2F, "VERIFY (10)"},
    {0x35, "SYNCHRONIZE CACHE"},      {0x42, "READ SUB-CHANNEL"},
    {0x43, "READ TOC/PMA/ATIP"},      {0x45, "PLAY AUDIO (10)"},
    {0x46, "GET CONFIGURATION"},      {0x47, "PLAY AUDIO MSF"},
    {0x4A, "GET EVENT/STATUS NOTIF"}, {0x4B, "PAUSE/RESUME"},
    {0x4E, "STOP PLAY/SCAN"},         {0x51, "READ DISC INFORMATION"},
    {0x52, "READ TRACK INFORMATION"}, {0x53, "RESERVE TRACK"},
    {0x54, "SEND OPC INFORMATION"},   {0x55, "MODE SELECT (10)"},
    {0x58, "REPAIR TRACK"},           {0x5A, "MODE SENSE (10)"},
    {0x5B, "CLOSE TRACK/SESSION"},    {0x5C, "READ BUFFER CAPACITY"},
    {0x5D, "SEND CUE SHEET"},         {0xA1, "BLANK"},
    {0xA2, "SEND EVENT"},             {0xA3, "SEND KEY"},
    {0xA4, "REPORT KEY"},             {0xA5, "PLAY AUDIO (12)"},
    {0xA6, "LOAD/UNLOAD CD/DVD"},     {0xA7, "SET READ AHEAD"},
    {0xA8, "READ (12)"},              {0xAA, "WRITE (12)"},
    {0xAC, "GET PERFORMANCE"},        {0xAD, "READ DVD STRUCTURE"},
    {0xB6, "SET STREAMING"},          {0xB9, "READ CD MSF"},
    {0xBA, "SCAN"},                   {0xBB, "SET CD SPEED"},
    {0xBD, "MECHANISM STATUS"},       {0xBE, "READ CD"},
    {0xBF, "SEND DVD STRUCTURE"},
};

void Trace(TSCSIDevice& device, std::string_view text) {
  if (device.FTraceStream) device.FTraceStream->Write(text);
}

void TraceSystemError(TSCSIDevice& device, uint32_t error) {
  if (!device.FTraceStream) return;
  device.FTraceStream->Write("System Error Code: " + std::to_string(error) + "\r\n");
}

void CloseHandle(TSCSIDevice& device) {
  if (device.FHandle) device.FHandle->Close();
  device.FHandle = nullptr;
}

// Zeroes the context in place (it is too large for a temporary), keeping
// the burn-proof option, the message window and the drive sources.
void ResetDeviceContext(TSCSIDevice& device) {
  const bool burnProof = device.FBurnProof;
  platform::TMessageWindow* window = device.FNotifyWindow;
  TDriveSource source = std::move(device.FDriveSource);
  auto virtualDrives = std::move(device.FVirtualDrives);
  device.~TSCSIDevice();
  new (&device) TSCSIDevice();
  device.FBurnProof = burnProof;
  device.FNotifyWindow = window;
  device.FDriveSource = std::move(source);
  device.FVirtualDrives = std::move(virtualDrives);
}

// Opens a drive found by the scan: reading and writing, else reading only.
// Each failed attempt is traced with its system error code.
bool OpenScannedDrive(TSCSIDevice& device, platform::ScsiDrive& drive) {
  uint32_t error = 0;
  if (drive.Open(platform::OpenMode::ReadWrite, error)) return true;
  TraceSystemError(device, error);
  if (drive.Open(platform::OpenMode::ReadOnly, error)) return true;
  TraceSystemError(device, error);
  Trace(device, ")\r\n");
  return false;
}

// INQUIRY sent straight to the transport: neither traced nor kept as sense.
bool ScanInquiry(TSCSIDevice& device) {
  TCommandRequest request;
  request.Flags = kFlagEventNotify | kFlagDataIn;
  request.DataLength = kInquiryLength;
  request.Buffer = device.FBuffer.data();
  request.SenseLength = 24;
  request.CdbLength = 6;
  request.Cdb[0] = kInquiry;
  request.Cdb[4] = static_cast<uint8_t>(kInquiryLength);
  return SptiExecute(device, request) == kStatusCompleted;
}

// Vendor, product and revision of the INQUIRY answer in FBuffer, bytes
// below 20h made blanks; all three empty when the device is not an
// optical drive or did not answer.
struct InquiryTexts {
  std::string Vendor, Product, Revision;
};

InquiryTexts ExtractInquiryTexts(TSCSIDevice& device, bool answered) {
  if (!answered || device.FBuffer[0] != kCdRomDeviceType) return {};
  uint8_t* b = device.FBuffer.data();
  for (int i = 8; i < 48; ++i) {
    if (b[i] < 0x20) b[i] = ' ';
  }
  auto text = [b](int from, int count) { return std::string(reinterpret_cast<char*>(b + from), count); };
  return {text(8, 8), text(16, 16), text(32, 4)};
}

void FormatDescription(TDriveSlot& slot, const std::string& path, const InquiryTexts& texts) {
  std::snprintf(slot.Description, sizeof slot.Description, "%d:%d:%d,%s: %s %s %s ", slot.HostAdapter,
                slot.Target, slot.Lun, path.c_str(), texts.Vendor.c_str(), texts.Product.c_str(),
                texts.Revision.c_str());
}

// Gives a slot a new host adapter number and makes its description's
// address read "N:0:0".
void Renumber(TDriveSlot& slot, uint8_t hostAdapter) {
  slot.HostAdapter = hostAdapter;
  slot.Target = 0;
  slot.Lun = 0;
  const char* comma = std::strchr(slot.Description, ',');
  const std::string rest = comma ? comma : ",";
  std::snprintf(slot.Description, sizeof slot.Description, "%d:0:0%s", hostAdapter, rest.c_str());
}

// Drives without an address were given slots from the back; they follow
// the others with the next free host adapter numbers.
void MoveBackSlots(TSCSIDevice& device, int frontCount, int backCount) {
  uint8_t maxHost = 0;
  for (int i = 0; i < frontCount; ++i) maxHost = std::max(maxHost, device.FDrives[i].HostAdapter);
  for (int k = 0; k < backCount; ++k) {
    TDriveSlot slot = device.FDrives[kMaxDrives - 1 - k];
    Renumber(slot, static_cast<uint8_t>(maxHost + 1 + k));
    device.FDrives[static_cast<size_t>(frontCount + k)] = slot;
  }
  for (int i = frontCount + backCount; i < kMaxDrives; ++i) device.FDrives[i] = TDriveSlot{};
}

// The pass-through scan over the machine's drives and the virtual drives;
// the number of drives opened.
int ScanPassThrough(TSCSIDevice& device) {
  device.FSystemDrives = device.FDriveSource ? device.FDriveSource() : platform::ScsiDriveList{};
  std::vector<platform::ScsiDrive*> drives;
  for (auto& d : device.FSystemDrives) drives.push_back(d.get());
  for (auto& d : device.FVirtualDrives) drives.push_back(d.get());

  int front = 0, back = 0;
  for (platform::ScsiDrive* drive : drives) {
    if (front + back >= kMaxDrives) break;
    const std::string path = drive->Path();
    if (!OpenScannedDrive(device, *drive)) continue;
    platform::ScsiAddress address;
    const bool hasAddress = drive->QueryAddress(address);
    device.FScsiAddress = hasAddress ? address : platform::ScsiAddress{};
    TDriveSlot& slot = hasAddress ? device.FDrives[static_cast<size_t>(front++)]
                                  : device.FDrives[static_cast<size_t>(kMaxDrives - 1 - back++)];
    slot = TDriveSlot{};
    slot.Drive = drive;
    slot.DeviceType = kCdRomDeviceType;
    slot.HostAdapter = device.FScsiAddress.Host;
    slot.Target = device.FScsiAddress.Target;
    slot.Lun = device.FScsiAddress.Lun;

    device.FDrive = drive;
    device.FHandle = drive;
    const bool answered = ScanInquiry(device);
    Trace(device, path + ": " + std::to_string(kDriveTypeCdRom) + " - ( ");
    FormatDescription(slot, path, ExtractInquiryTexts(device, answered));
    Trace(device, std::string(slot.Description) + ")\r\n");
    CloseHandle(device);
  }
  MoveBackSlots(device, front, back);
  device.FDriveCount = static_cast<uint8_t>(front + back);
  return front + back;
}

// Whether the buffer address is a multiple of 4.
bool IsAligned(const uint8_t* buffer) { return (reinterpret_cast<uintptr_t>(buffer) & 3u) == 0; }

void AppendHex(std::string& out, uint8_t byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 15];
  out += ' ';
}

bool MakeFolder(const std::string& path) {
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

// --- Trace stream ---

std::unique_ptr<TTraceStream> TTraceStream::Create(const std::string& path, bool noFollow, int& error) {
  platform::FileHandle file;
  if (!file.Open(path, noFollow ? platform::FileMode::CreateAlwaysNoFollow : platform::FileMode::CreateAlways)) {
    error = file.LastError();
    return nullptr;
  }
  error = 0;
  return std::unique_ptr<TTraceStream>(new TTraceStream(std::move(file)));
}

void TTraceStream::Write(std::string_view text) { file_.Write(text.data(), text.size()); }

bool OpenCommandTrace(TSCSIDevice& device, const std::string& path, bool noFollow) {
  device.FTraceStream.reset();
  int error = 0;
  device.FTraceStream = TTraceStream::Create(path, noFollow, error);
  if (!device.FTraceStream) {
    device.FLastSystemError = static_cast<uint32_t>(error);
    return false;
  }
  device.FTraceStream->Write(std::string(kEngineVersion) + "\r\n");
  return true;
}

bool CloseCommandTrace(TSCSIDevice& device) {
  const bool wasOpen = device.FTraceStream != nullptr;
  device.FTraceStream.reset();
  return wasOpen;
}

std::string FixedTracePath() {
  std::string base;
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  if (state && state[0] == '/') {
    base = state;
  } else if (home && home[0] == '/') {
    base = std::string(home) + "/.local";
    if (!MakeFolder(base)) return {};
    base += "/state";
  } else {
    return {};
  }
  if (!MakeFolder(base)) return {};
  const std::string folder = base + "/ombrel";
  if (!MakeFolder(folder)) return {};
  return folder + "/kvndp.elg";
}

bool OpenFixedCommandTrace(TSCSIDevice& device) {
  const std::string path = FixedTracePath();
  if (path.empty()) {
    device.FTraceStream.reset();
    device.FLastSystemError = ENOENT;
    return false;
  }
  return OpenCommandTrace(device, path, /*noFollow=*/true);
}

std::string FormatCommandLine(const TSCSIDevice& device, const TCommandRequest& request,
                              const platform::SYSTEMTIME& utc) {
  std::string line;
  line.reserve(512);
  char head[160];
  if (request.Buffer && !IsAligned(request.Buffer)) {
    std::snprintf(head, sizeof head, "- NAL -> %llX ",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(request.Buffer)));
    line += head;
  }
  // The table has no slot for operation code FFh: it shows an empty name.
  const uint8_t code = request.Cdb[0];
  const char* name = code < kCommandNameCount ? device.FCommandNames[code].c_str() : "";
  std::snprintf(head, sizeof head, "%.2d:%.2d:%.3d %s (%.2X) {%.2X:%.2X} - %.1X:%.1X:%.1X <%.2X> [%.5X] ",
                utc.wMinute, utc.wSecond, utc.wMilliseconds, name, code, request.Flags, request.CdbLength,
                request.HostAdapter, request.Target, request.Lun, request.Status, request.DataLength);
  line += head;
  for (int i = 1; i < 16; ++i) AppendHex(line, request.Cdb[i]);
  line += "| ";
  if (request.Buffer) {
    const size_t shown = std::min<size_t>(request.DataLength, kTraceDataBytes);
    for (size_t i = 0; i < shown; ++i) AppendHex(line, request.Buffer[i]);
  }
  std::snprintf(head, sizeof head, "%.2X:%.2X", request.Sense[12], request.Sense[13]);
  line += head;
  if (device.FUseSpti) line += ", " + std::to_string(device.FLastSystemError);
  line += "\r\n";
  return line;
}

// --- Scan and selection ---

void InitCommandNames(TSCSIDevice& device) {
  for (auto& name : device.FCommandNames) name.clear();
  for (const CommandName& c : kCommandNames) {
    std::string name = c.Name;
    name.resize(kCommandNameWidth, ' ');
    device.FCommandNames[c.Code] = std::move(name);
  }
}

void AddVirtualDrive(TSCSIDevice& device, std::shared_ptr<platform::ScsiDrive> drive) {
  if (drive) device.FVirtualDrives.push_back(std::move(drive));
}

void SetDriveSource(TSCSIDevice& device, TDriveSource source) { device.FDriveSource = std::move(source); }

bool ScanDrives(TSCSIDevice& device, bool aspiOnly, const std::string& aspiLibrary,
                const std::string& traceFile) {
  (void)aspiLibrary;  // no ASPI library can be loaded on Linux
  device.FTraceStream.reset();
  CloseHandle(device);
  ResetDeviceContext(device);
  if (!traceFile.empty() && !OpenCommandTrace(device, traceFile, /*noFollow=*/false)) return false;
  InitCommandNames(device);
  device.FAspiOnly = aspiOnly;
  if (!aspiOnly && ScanPassThrough(device) > 0) {
    device.FInterfaceReady = true;
    device.FUseSpti = true;
    return true;
  }
  // The ASPI scan finds no library here.
  device.FDriveCount = 0;
  return false;
}

bool SelectDrive(TSCSIDevice& device, uint8_t index) {
  device.FHostAdapter = device.FTarget = device.FLun = kNoAddress;
  device.FDriveType = kNoAddress;
  device.FDrive = nullptr;
  for (TTransferRate* rate : {&device.FReadRate, &device.FWriteRate}) {
    rate->Milliseconds = 0;
    rate->Bytes = 0;
  }
  if (index >= device.FDriveCount) return false;
  const TDriveSlot& slot = device.FDrives[index];
  device.FDriveIndex = index;
  device.FHostAdapter = slot.HostAdapter;
  device.FTarget = slot.Target;
  device.FLun = slot.Lun;
  device.FDrive = slot.Drive;
  device.FDriveType = slot.DeviceType;
  CloseHandle(device);

  uint8_t answer[256] = {};
  TCommandRequest request;
  request.Flags = kFlagEventNotify | kFlagDataIn;
  request.DataLength = kInquiryLength;
  request.Buffer = answer;
  request.CdbLength = 6;
  request.Cdb[0] = kInquiry;
  request.Cdb[4] = static_cast<uint8_t>(kInquiryLength);
  const bool answered = ExecuteCommand(device, request) == kStatusCompleted;
  if (answered) {
    std::memcpy(device.FVendor, answer + 8, 8);
    device.FVendor[8] = 0;
    std::memcpy(device.FProduct, answer + 16, 16);
    device.FProduct[16] = 0;
  }
  return answered;
}

const char* DriveDescription(const TSCSIDevice& device, uint8_t index) {
  if (index >= device.FDriveCount) return nullptr;
  return device.FDrives[index].Description;
}

// --- Execution ---

uint8_t SptiExecute(TSCSIDevice& device, TCommandRequest& request) {
  uint32_t openError = EBADF;
  if (!device.FHandle && device.FDrive) {
    if (device.FDrive->Open(platform::OpenMode::ReadWrite, openError) ||
        device.FDrive->Open(platform::OpenMode::ReadOnly, openError)) {
      device.FHandle = device.FDrive;
    }
  }
  platform::ScsiResult result;
  if (device.FHandle) {
    const auto direction = (request.Flags & kFlagDataIn)    ? platform::DataDirection::In
                           : (request.Flags & kFlagDataOut) ? platform::DataDirection::Out
                                                            : platform::DataDirection::None;
    result = device.FHandle->Execute(request.Cdb, request.CdbLength, direction, request.Buffer,
                                     request.Buffer ? request.DataLength : 0, kPassThroughTimeoutMs);
  } else {
    result.SystemError = openError;
  }
  device.FLastSystemError = result.SystemError;
  if (result.Completed && result.Status == 0) {
    request.Status = kStatusCompleted;
  } else {
    request.Status = kStatusFailed;
    std::memcpy(request.Sense, result.Sense, sizeof result.Sense);
    request.TargetStatus = result.Status;
  }
  if (device.FCloseAfterCommand) CloseHandle(device);
  return request.Status;
}

uint8_t ExecuteCommand(TSCSIDevice& device, TCommandRequest& request) {
  if (!device.FInterfaceReady || !device.FUseSpti || device.FHostAdapter == kNoAddress ||
      device.FTarget == kNoAddress) {
    request.Status = kStatusFailed;
    return kStatusFailed;
  }
  request.HostAdapter = device.FHostAdapter;
  request.Target = device.FTarget;
  request.Lun = device.FLun;
  request.SenseLength = 24;
  request.Command = 2;
  request.BufferAddress32 = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(request.Buffer));
  if (device.FClearWrite10HighLba && request.Cdb[0] == kWrite10) {
    request.Cdb[2] = 0;
    request.Cdb[3] = 0;
  }
  const uint8_t result = SptiExecute(device, request);
  if (device.FTraceStream) {
    device.FTraceStream->Write(FormatCommandLine(device, request, platform::GetSystemTime()));
  }
  device.FTargetBusy = result != kStatusPending && result != kStatusCompleted &&
                       request.TargetStatus == kTargetStatusBusy;
  std::memcpy(device.FSense, request.Sense, sizeof device.FSense);
  if (request.Sense[12] != 0) {
    device.FSenseCode = static_cast<uint16_t>(request.Sense[12] * 256 + request.Sense[13]);
  }
  return request.Status;
}

void CloseDevice(TSCSIDevice& device) {
  device.FTraceStream.reset();
  CloseHandle(device);
}

}  // namespace engine
