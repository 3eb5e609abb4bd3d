// Options of a virtual drive given as text, on the command line after the
// medium file (FILE:PROFILE:OPTION:...) or in the environment: the pace and
// the faults to inject.
//
//   Nx               pace: write no faster than a real drive at N× (N may
//                    be a fraction, e.g. 2.4x); 1x = 150 KiB/s on CD,
//                    1385 kB/s on DVD, 4495 kB/s on BD
//   write-error=LBA  a WRITE (10) that covers LBA answers 03/0C/00
//   read-error=LBA   a READ (10) that covers LBA answers 03/11/00
//   altered=LBA      the medium changes after it was written: the first
//                    READ (10) that covers LBA finds one byte of that
//                    sector inverted in the medium file
//   busy=N           N commands answer with BUSY status
//   not-ready=N      N commands that need the medium answer 02/04/08
//   reset            one command answers 06/29/00 (power on or reset)
//   reset-sector0=N  the next N WRITE (10) at sector 0 answer 06/29/00
//   hold-write=LBA   the drive holds the recording there: a WRITE (10) that
//                    covers LBA, and every WRITE (10) after it, answers
//                    02/04/08 (a long write in progress) without end, so
//                    that a test can abort the recording at that point
//   hold-read=LBA    a READ (10) that covers LBA answers 02/04/08 (a drive
//                    still busy) without end, so that a test can stop a
//                    read of the disc at that point
//   sync-error[=N]   SYNCHRONIZE CACHE answers 03/0C/00: every one, or the
//                    next N
//   close-error[=N]  CLOSE TRACK/SESSION answers 03/0C/00: every one, or
//                    the next N
//   empty-tray       the tray is closed and empty: 02/3A/01
//   refuse-unformatted
//                    a write to an unformatted DVD+RW answers 05/30/05
//                    instead of formatting as it writes
//
// Several options go in one segment separated by commas or in several
// segments separated by colons. busy, not-ready, reset, sync-error and
// close-error take effect at the drive's first WRITE (10), so that the drive
// scan, the media queries and the flush a recording sends before it writes
// get through and the faults meet the recording itself. sync-error and
// close-error stand for a deferred write error, which a drive reports when
// it is told to flush or to close.
//
// Environment (read by VirtualDrive::FromSpec; the options in the drive text win):
//   OMBREL_VIRTUAL_PACE=4x
//   OMBREL_VIRTUAL_FAULTS=busy=5,write-error=1000
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One option of the list above as the usage, the manual page and the shell
// completion show it: its form ("busy=N", "sync-error[=N]") and what it does.
struct VirtualDriveOptionHelp {
  const char* Form;
  const char* Effect;
};
// Every option ParseVirtualDriveOption takes, the pace first.
const std::vector<VirtualDriveOptionHelp>& VirtualDriveOptionHelps();

struct VirtualDriveFaults {
  // A count of answers that never runs out.
  static constexpr int kEvery = 1 << 30;

  bool operator==(const VirtualDriveFaults&) const = default;

  std::set<uint32_t> WriteErrors;   // LBAs a WRITE (10) fails on with 03/0C/00
  std::set<uint32_t> ReadErrors;    // LBAs a READ (10) fails on with 03/11/00
  std::set<uint32_t> AlteredSectors;  // LBAs changed on the medium before their next READ (10)
  int BusyCommands = 0;             // commands answered with BUSY status
  int NotReadyAnswers = 0;          // answers 02/04/NotReadyAscq
  uint8_t NotReadyAscq = 0x08;
  bool Reset = false;               // one answer 06/29/00
  int ResetSectorZeroWrites = 0;    // WRITE (10) at LBA 0 answered 06/29/00
  std::optional<uint32_t> HoldWriteAt;  // from the WRITE (10) covering it on, writes answer 02/04/08
  std::optional<uint32_t> HoldReadAt;   // a READ (10) covering it answers 02/04/08
  bool EmptyTray = false;           // no medium in the closed tray
  int SyncErrors = 0;               // SYNCHRONIZE CACHE answered 03/0C/00 (kEvery: all)
  int CloseErrors = 0;              // CLOSE TRACK/SESSION answered 03/0C/00 (kEvery: all)
  bool RefuseUnformattedWrite = false;

  bool Any() const {
    return !WriteErrors.empty() || !ReadErrors.empty() || !AlteredSectors.empty() || BusyCommands || NotReadyAnswers || Reset ||
           ResetSectorZeroWrites || HoldWriteAt || HoldReadAt || EmptyTray || RefuseUnformattedWrite || SyncErrors ||
           CloseErrors;
  }
};

// Takes one answer of a fault counted in answers: true when the fault
// answers this time.
inline bool TakeFaultAnswer(int& answers) {
  if (answers <= 0) return false;
  if (answers != VirtualDriveFaults::kEvery) --answers;
  return true;
}

struct VirtualDriveOptions {
  std::optional<double> Pace;       // multiple of 1x; none: as fast as the host goes
  VirtualDriveFaults Faults;
};

// One option ("4x", "busy=3", "empty-tray"); false when the text is none.
bool ParseVirtualDriveOption(std::string_view text, VirtualDriveOptions& options);
// A comma-separated list of options; false (options untouched) when any
// item is not an option.
bool ParseVirtualDriveOptions(std::string_view text, VirtualDriveOptions& options);
// "2.5x" → 2.5; none when the text is no pace or the pace is not above 0.
std::optional<double> ParsePace(std::string_view text);

// The text of a virtual drive, "FILE[:PROFILE][:OPTION...]", split from
// the end: segments that are options, then one that names a profile; the
// rest is the file name, colons and all. The text's options win over
// those given (the environment's).
struct VirtualDriveSpec {
  std::string File;
  std::optional<uint16_t> Profile;
  VirtualDriveOptions Options;
};
VirtualDriveSpec SplitVirtualDriveSpec(const std::string& spec, VirtualDriveOptions options);

}  // namespace platform
