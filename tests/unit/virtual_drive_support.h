// Raw MMC commands sent to a drive through the ScsiDrive interface, for the
// virtual drive's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/VirtualDrive.h"
#include "support/TempDir.h"

namespace vdtest {

// Pairs the outcome of one Execute call with its data buffer. After Send, Data keeps the full
// requested size, with zeros wherever the drive wrote nothing; after SendOut it holds the bytes
// that were sent.
struct Answer {
  platform::ScsiResult Result;
  std::vector<uint8_t> Data;

  bool Good() const { return Result.Completed; }
  // "KEY/ASC/ASCQ" in hex, "good" or "busy": reads well in a failed expectation.
  std::string Sense() const {
    // Completion and status 8 are settled first, so sense bytes are read only for other failures.
    // The mask drops the flag bits above the sense key: bytes 0x05, 0x24 and 0x00 print as
    // "05/24/00".
    if (Result.Completed) return "good";
    if (Result.Status == 8) return "busy";
    char text[16];
    std::snprintf(text, sizeof text, "%02X/%02X/%02X", Result.Sense[2] & 0x0F, Result.Sense[12], Result.Sense[13]);
    return text;
  }
  // Big-endian, so bytes 12 34 give 0x1234. The result is 32 bits wide so that BE32 can shift it
  // up by 16, and at() throws when the offset runs past Data.
  uint32_t BE16(size_t at) const { return (uint32_t{Data.at(at)} << 8) | Data.at(at + 1); }
  uint32_t BE32(size_t at) const { return (BE16(at) << 16) | BE16(at + 2); }
};

// The list's length is the command length, so every CDB must be written out with its trailing
// zeros. A dataIn of 0 sends a command without a data phase and with a null buffer.
inline Answer Send(platform::ScsiDrive& drive, std::initializer_list<uint8_t> cdb, uint32_t dataIn = 0) {
  std::vector<uint8_t> c(cdb);
  Answer a;
  a.Data.assign(dataIn, 0);
  a.Result = drive.Execute(c.data(), c.size(), dataIn ? platform::DataDirection::In : platform::DataDirection::None,
                           dataIn ? a.Data.data() : nullptr, dataIn, 1000);
  return a;
}

inline Answer SendOut(platform::ScsiDrive& drive, std::initializer_list<uint8_t> cdb, std::vector<uint8_t> data) {
  std::vector<uint8_t> c(cdb);
  Answer a;
  a.Result = drive.Execute(c.data(), c.size(), platform::DataDirection::Out, data.data(),
                           static_cast<uint32_t>(data.size()), 1000);
  // The move has to follow Execute, which was given a pointer into data.
  a.Data = std::move(data);
  return a;
}

// Picks one byte of v: B(0x12345678, 16) is 0x34. The cast is also needed because a braced uint8_t
// list rejects narrowing from a wider variable.
inline uint8_t B(uint32_t v, int shift) { return static_cast<uint8_t>(v >> shift); }

// Common commands.
inline Answer TestUnitReady(platform::ScsiDrive& d) { return Send(d, {0x00, 0, 0, 0, 0, 0}); }
// The allocation length inside the CDB and the buffer size passed to Send must agree; this holds
// for the other reading commands that carry a length too.
inline Answer DiscInfo(platform::ScsiDrive& d) { return Send(d, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34); }
inline Answer TrackInfo(platform::ScsiDrive& d, uint32_t track) {
  return Send(d, {0x52, 0x01, B(track, 24), B(track, 16), B(track, 8), B(track, 0), 0, 0, 48, 0}, 48);
}
// Asks for the 8-byte header alone; the current profile is its last two bytes, BE16(6).
inline Answer CurrentProfile(platform::ScsiDrive& d) { return Send(d, {0x46, 0x02, 0, 0, 0, 0, 0, 0, 8, 0}, 8); }
inline Answer Feature(platform::ScsiDrive& d, uint16_t code) {
  return Send(d, {0x46, 0x02, B(code, 8), B(code, 0), 0, 0, 0, 0, 112, 0}, 112);
}
// The page byte goes in unmasked, so its top two bits act as page control; with both clear the
// drive reports current values.
inline Answer ModeSense(platform::ScsiDrive& d, uint8_t page) {
  return Send(d, {0x5A, 0, page, 0, 0, 0, 0, 0, 128, 0}, 128);
}
// This CDB has no allocation length: the reply is the last block address at BE32(0) and the block
// size at BE32(4).
inline Answer ReadCapacity(platform::ScsiDrive& d) { return Send(d, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8); }
inline Answer FormatCapacities(platform::ScsiDrive& d) {
  return Send(d, {0x23, 0, 0, 0, 0, 0, 0, 0, 124, 0}, 124);
}
// Blocks are 2048 bytes, so a count of 16 expects 32768 bytes. A count of 0 becomes a command
// without data.
inline Answer Read10(platform::ScsiDrive& d, uint32_t lba, uint16_t count) {
  return Send(d, {0x28, 0, B(lba, 24), B(lba, 16), B(lba, 8), B(lba, 0), 0, B(count, 8), B(count, 0), 0},
              uint32_t{count} * 2048);
}
inline Answer Write10(platform::ScsiDrive& d, uint32_t lba, uint16_t count, uint8_t fill = 0xA5) {
  return SendOut(d, {0x2A, 0, B(lba, 24), B(lba, 16), B(lba, 8), B(lba, 0), 0, B(count, 8), B(count, 0), 0},
                 std::vector<uint8_t>(size_t{count} * 2048, fill));
}
inline Answer CloseTrackSession(platform::ScsiDrive& d, uint8_t function, uint16_t number = 0, bool immediate = false) {
  return Send(d, {0x5B, static_cast<uint8_t>(immediate ? 1 : 0), function, 0, B(number, 8), B(number, 0), 0, 0, 0, 0});
}
// The immediate flag is bit 1 here, but bit 0 in CloseTrackSession and bit 4 in Blank.
inline Answer SynchronizeCache(platform::ScsiDrive& d, bool immediate) {
  return Send(d, {0x35, static_cast<uint8_t>(immediate ? 2 : 0), 0, 0, 0, 0, 0, 0, 0, 0});
}
// A type above 0x0F would run into the immediate bit, since it is not masked. Type 1 with
// immediate gives 0x11.
inline Answer Blank(platform::ScsiDrive& d, uint8_t type, bool immediate = false) {
  return Send(d, {0xA1, static_cast<uint8_t>(type | (immediate ? 0x10 : 0)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}
// 0x11 announces a parameter list in format 1; the caller builds the whole list, header included.
inline Answer FormatUnit(platform::ScsiDrive& d, std::vector<uint8_t> list) {
  return SendOut(d, {0x04, 0x11, 0, 0, 0, 0}, std::move(list));
}
inline Answer StartStop(platform::ScsiDrive& d, uint8_t byte4) { return Send(d, {0x1B, 0, 0, 0, byte4, 0}); }
inline Answer PreventRemoval(platform::ScsiDrive& d, bool prevent) {
  return Send(d, {0x1E, 0, 0, 0, static_cast<uint8_t>(prevent ? 1 : 0), 0});
}
// The size sits in bytes 5 to 8, not in bytes 2 to 5 where reads and writes put their address.
inline Answer ReserveTrack(platform::ScsiDrive& d, uint32_t blocks) {
  return Send(d, {0x53, 0, 0, 0, 0, B(blocks, 24), B(blocks, 16), B(blocks, 8), B(blocks, 0), 0});
}
inline Answer SetCdSpeed(platform::ScsiDrive& d, uint16_t read, uint16_t write) {
  return Send(d, {0xBB, 0x01, B(read, 8), B(read, 0), B(write, 8), B(write, 0), 0, 0, 0, 0, 0, 0});
}

// Changes the write parameters page: test write and multi-session field.
inline Answer SetWriteParameters(platform::ScsiDrive& d, bool testWrite, uint8_t multiSession, uint8_t writeType = 1) {
  Answer page = ModeSense(d, 0x05);
  // Hands back the failed read, so the caller's check on the one Answer covers both commands.
  if (!page.Good()) return page;
  // Mode header of 8, page header of 2, then the length the page reports: a page length of 50
  // gives 60. This layout has no block descriptors between header and page.
  const size_t length = 8 + 2 + page.Data[9];
  std::vector<uint8_t> list(page.Data.begin(), page.Data.begin() + static_cast<long>(length));
  // The mode data length is reserved when the page is sent back, so it is cleared.
  list[0] = list[1] = 0;
  // Keeps the top three bits and replaces the rest: 0x42 with test write and type 1 becomes 0x51.
  // writeType must fit in four bits.
  list[10] = static_cast<uint8_t>((list[10] & 0xE0) | (testWrite ? 0x10 : 0) | writeType);
  // The field is the top two bits, so multiSession ranges from 0 to 3; 3 sets 0xC0.
  list[11] = static_cast<uint8_t>((list[11] & 0x3F) | (multiSession << 6));
  return SendOut(d, {0x55, 0x10, 0, 0, 0, 0, 0, B(static_cast<uint32_t>(length), 8), B(static_cast<uint32_t>(length), 0), 0},
                 list);
}

// A virtual drive on a new medium in a scratch folder, opened.
inline std::unique_ptr<platform::VirtualDrive> NewDrive(const testing_support::TempDir& dir, uint16_t profile,
                                                        const std::string& name = "disc.img") {
  std::string error;
  auto drive = platform::VirtualDrive::Open(dir / name, profile, error);
  EXPECT_TRUE(drive) << error;
  // EXPECT_TRUE records a failure but lets the test go on, so callers must check for null
  // themselves.
  if (!drive) return nullptr;
  drive->SetLongOperationPolls(0);
  uint32_t systemError = 0;
  drive->Open(platform::OpenMode::ReadWrite, systemError);
  return drive;
}

// Takes the folder and name given to NewDrive, but passes no profile, so a test can look at a
// medium that already exists.
inline std::unique_ptr<platform::VirtualDrive> Reopen(const testing_support::TempDir& dir,
                                                      const std::string& name = "disc.img") {
  std::string error;
  auto drive = platform::VirtualDrive::Open(dir / name, std::nullopt, error);
  EXPECT_TRUE(drive) << error;
  if (!drive) return nullptr;
  drive->SetLongOperationPolls(0);
  uint32_t systemError = 0;
  drive->Open(platform::OpenMode::ReadWrite, systemError);
  return drive;
}

}  // namespace vdtest
