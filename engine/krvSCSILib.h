// The lowest layer of device access: finding the drives, selecting one,
// running single SCSI commands on it and the command trace.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/krvSCSIDefs.h"
#include "platform/WinTypes.h"

namespace engine {

// Time limit of one pass-through command: 12000 seconds.
constexpr uint32_t kPassThroughTimeoutMs = 12000u * 1000u;

// Re-initialises the device context (the burn-proof option, the message
// window and the drive sources stay), opens the command trace when
// traceFile is not empty, fills the command names and lists the drives:
// the machine's drives first, then the virtual drives. True when a
// transport is usable. No ASPI library exists on Linux: with aspiOnly, or
// when no drive could be opened, the result is false.
bool ScanDrives(TSCSIDevice& device, bool aspiOnly, const std::string& aspiLibrary,
                const std::string& traceFile);

// Makes slot index the current drive; true when it answered INQUIRY. The
// drive's capabilities are read by the caller (ReadCapabilities).
bool SelectDrive(TSCSIDevice& device, uint8_t index);

// The slot's description, or null when index is not below FDriveCount.
const char* DriveDescription(const TSCSIDevice& device, uint8_t index);

// Runs one command on the selected drive; the request is updated in place
// and its status byte returned (1 completed, 4 failed or refused).
uint8_t ExecuteCommand(TSCSIDevice& device, TCommandRequest& request);

// The pass-through transport: runs the request on FDrive, opening it when
// no handle is open. Returns 1 or 4.
uint8_t SptiExecute(TSCSIDevice& device, TCommandRequest& request);

void InitCommandNames(TSCSIDevice& device);

// Drive sources. A virtual drive added here is listed by every later scan.
void AddVirtualDrive(TSCSIDevice& device, std::shared_ptr<platform::ScsiDrive> drive);
// Replaces the lister of the machine's drives (SG_IO by default); an empty
// function lists none.
void SetDriveSource(TSCSIDevice& device, TDriveSource source);

// Command trace. Opening closes a trace already open, creates the file
// (replacing one of that name) and writes the engine's version line; false
// with the errno in FLastSystemError when it cannot be created.
bool OpenCommandTrace(TSCSIDevice& device, const std::string& path, bool noFollow);
// True when a trace was open.
bool CloseCommandTrace(TSCSIDevice& device);
// The fixed trace file "kvndp.elg" in the user's own state folder
// ($XDG_STATE_HOME/ombrel, else ~/.local/state/ombrel), created as needed
// with owner-only access; empty when no such folder can be had.
std::string FixedTracePath();
// Opens the trace at FixedTracePath without following a symbolic link.
bool OpenFixedCommandTrace(TSCSIDevice& device);

// The trace line of a completed request, CR LF included.
std::string FormatCommandLine(const TSCSIDevice& device, const TCommandRequest& request,
                              const platform::SYSTEMTIME& utc);

// Releases the trace and closes the drive handle (the component's end).
void CloseDevice(TSCSIDevice& device);

}  // namespace engine
