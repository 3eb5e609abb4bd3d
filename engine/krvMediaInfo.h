// Media and drive information: the medium type, the drive's capabilities
// and speeds, the medium's size, free space and state, the drive buffer,
// the speeds asked for, and the transfer rate actually achieved.
#pragma once

#include <cstdint>

#include "engine/krvDeviceTypes.h"
#include "engine/krvMMC.h"
#include "engine/krvSCSIDefs.h"

namespace engine {

// The medium in the selected drive: GET CONFIGURATION, else the ATIP, else
// the disc information, else whether the drive is ready.
uint8_t DetectMediaType(TSCSIDevice& device);

// One capability flag of the last refresh (0 or 1), or one of the actions
// 72 (trace on), 73 (trace off), 77 (short WRITE (10) addresses).
uint8_t QueryCapability(TSCSIDevice& device, uint8_t capability);

// The drive writes some medium (page 2Ah byte 3 of the last refresh).
bool DriveCanWrite(const TSCSIDevice& device);

// Speeds in KB/s from page 2Ah; each refreshes the capabilities first.
uint16_t DefaultMaxReadSpeed(TSCSIDevice& device);
uint16_t DefaultMaxWriteSpeed(TSCSIDevice& device);
uint16_t MediumMaxWriteSpeed(TSCSIDevice& device);

// Keeps the speeds (0 = the drive's maximum) and sends them at once.
bool SetRequestedSpeeds(TSCSIDevice& device, uint16_t readSpeed, uint16_t writeSpeed);

bool MediumIsErasable(TSCSIDevice& device);
bool MediumIsWritable(TSCSIDevice& device);
// Blocks of 2048 bytes.
uint32_t MediumFreeBlocks(TSCSIDevice& device);
uint32_t MediumTotalBlocks(TSCSIDevice& device);
// Volume space size of the ISO 9660 file system on the medium (the
// supplementary descriptor's, else the primary's); 0 when none is found.
uint32_t RecordedVolumeSize(TSCSIDevice& device);

// What the last READ BUFFER CAPACITY stored; nothing is sent.
uint32_t DriveBufferSize(const TSCSIDevice& device);
uint32_t DriveBufferUsed(const TSCSIDevice& device);

// Bytes per second over the last 64 timed transfers, rounded up; 0 when
// nothing was measured.
uint32_t AverageTransferRate(const TSCSIDevice& device);
// Each answers the figure its previous call computed (0 the first time)
// and keeps the current one, in KB/s.
uint16_t ActualWriteSpeed(TSCSIDevice& device);
uint16_t ActualReadSpeed(TSCSIDevice& device);


// Sessions on the medium, the empty last one not counted.
uint8_t CountClosedSessions(TSCSIDevice& device);

}  // namespace engine
