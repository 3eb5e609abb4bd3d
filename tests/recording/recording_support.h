// What the recording tests share: ombrel-cli runs against virtual drives
// (polled quickly: a virtual drive needs no 5-second pauses), generated
// source trees, the medium read back by real readers, the command trace
// and the medium's own view through the engine.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/RunTool.h"
#include "support/TempDir.h"

namespace recording_test {

using testing_support::ToolResult;

// ombrel-cli with the machine's drives left out and quick readiness polls.
ToolResult Cli(const std::vector<std::string>& args);

// A small tree: a folder with a nested folder, a file of several blocks
// that does not end on a sector, a tiny file and an empty one. Returns
// the folder's path; files maps each path inside it to its content.
std::string MakeTree(const testing_support::TempDir& tmp, const std::string& name, uint32_t seed,
                     std::map<std::string, std::string>* files = nullptr);

// Extracts the medium file with xorriso (from the given session start, 0:
// the volume at sector 0) and with bsdtar (Joliet, sector 0 only) and
// expects every file of the tree, under "/" + folder, byte for byte.
void ExpectXorrisoReads(const std::string& medium, const std::string& folder,
                        const std::map<std::string, std::string>& files, uint32_t sessionStart = 0);
void ExpectBsdtarReads(const std::string& medium, const std::string& folder,
                       const std::map<std::string, std::string>& files);

// The medium as the engine sees it through a virtual drive.
struct MediumView {
  bool Opened = false;
  uint8_t Type = 0;
  uint32_t FreeBlocks = 0;
  int32_t TotalBlocks = 0;
  bool Writable = false;
};
MediumView ViewMedium(const std::string& medium);

// The medium as a reader and a recorder see it through the drive: where the
// last complete session starts (READ TOC's multi-session answer; 0 on media
// written in place), none when no session is complete; where the next
// recording begins (the next writable address, or behind the recorded
// volume on media written in place); and whether the last session is open.
struct SessionView {
  bool Opened = false;
  std::optional<uint32_t> LastCompleteSessionStart;
  uint32_t NextWritable = 0;
  bool LastSessionOpen = false;
};
// spec: the medium file, with a profile when it is new.
SessionView ViewSessions(const std::string& spec);

// Extracts with xorriso the volume of the session that starts at
// sessionStart and expects every file it finds to hold exactly the bytes
// that `exact` gives for its path ("folder/file"), and every path of
// `required` among them.
void ExpectOnlyExactFiles(const std::string& medium, uint32_t sessionStart,
                          const std::map<std::string, std::string>& exact, const std::set<std::string>& required);
// No volume that xorriso would read stands at sessionStart.
void ExpectNoVolume(const std::string& medium, uint32_t sessionStart);

// One command of a trace: its name, the CDB bytes 1 to 5 as the trace
// prints them ("00 03 00 00 FF") and whether it completed.
struct TracedCommand {
  std::string Name;
  std::string CdbBytes;
  uint32_t Lba = 0;  // CDB bytes 2..5, for WRITE (10)
  bool Completed = false;
};
std::vector<TracedCommand> ReadTrace(const std::string& traceFile);
// CDB bytes 1..5 of the CLOSE TRACK/SESSION commands after the last WRITE (10).
std::vector<std::string> ClosingCommands(const std::vector<TracedCommand>& trace);
// LBAs of the WRITE (10) commands, in order.
std::vector<uint32_t> WriteAddresses(const std::vector<TracedCommand>& trace);

std::string Join(const std::vector<std::string>& lines);

// The first sector of a file's data in an image ("/folder/file"), as
// xorriso reports it.
uint32_t FileDataSector(const std::string& image, const std::string& path);

}  // namespace recording_test
