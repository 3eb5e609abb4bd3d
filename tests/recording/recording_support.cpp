/*
 * Runs ombrel-cli, xorriso and bsdtar as shell commands for the recording tests and inspects what
 * ends up on a medium. A test can make a source tree, record it and hand the medium to a checker,
 * which extracts it into a fresh temporary folder and compares contents, or to a view, which opens
 * it through the engine or with raw drive commands. The trace helpers first parse a trace file
 * into a list and then filter that list. Failures are reported from inside the helpers; an ASSERT
 * leaves only the helper, so the calling test runs on.
 */
#include "recording/recording_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/krvKVNDPro.h"
#include "platform/VirtualDrive.h"
#include "support/ImageTools.h"

namespace recording_test {

using testing_support::ReadWholeFile;
using testing_support::RunTool;
using testing_support::ShellQuote;

ToolResult Cli(const std::vector<std::string>& args) {
  std::string line = "OMBREL_READY_POLL_MS=5 " + ShellQuote(OMBREL_CLI_PATH) + " --no-system-drives";
  for (const std::string& arg : args) {
    line += ' ';
    line += ShellQuote(arg);  // appended, not joined to a temporary (GCC 12's false -Wrestrict at -O3)
  }
  return RunTool(line);
}

// With seed 1 data.bin has 150001 bytes: 73 full sectors of 2048 and 497 bytes more. The seed also
// changes the random contents, so trees with different seeds can be told apart. A null files skips
// the copy of the contents.
std::string MakeTree(const testing_support::TempDir& tmp, const std::string& name, uint32_t seed,
                     std::map<std::string, std::string>* files) {
  const std::map<std::string, std::string> contents = {
      {"data.bin", testing_support::RandomBytes(150000 + seed, seed)},
      {"Read Me.txt", "tiny " + std::to_string(seed) + "\n"},
      {"empty.dat", ""},
      {"inner/deeper/note.txt", testing_support::RandomBytes(5000, seed + 1)},
  };
  for (const auto& [relative, content] : contents) tmp.WriteFile(name + "/" + relative, content);
  if (files) *files = contents;
  return tmp / name;
}

void ExpectXorrisoReads(const std::string& medium, const std::string& folder,
                        const std::map<std::string, std::string>& files, uint32_t sessionStart) {
  testing_support::TempDir out;
  const std::string load = sessionStart ? " -load sbsector " + std::to_string(sessionStart) : "";
  const ToolResult run = RunTool("xorriso -report_about WARNING -osirrox on" + load + " -indev " +
                                 ShellQuote(medium) + " -extract / " + ShellQuote(out.Path()));
  ASSERT_EQ(run.Status, 0) << run.Output;
  for (const auto& [relative, content] : files) {
    // Compared inside EXPECT_TRUE so that a mismatch names the file instead of printing its binary
    // content.
    EXPECT_TRUE(ReadWholeFile(out / (folder + "/" + relative)) == content) << "xorriso: " << relative;
  }
}

void ExpectBsdtarReads(const std::string& medium, const std::string& folder,
                       const std::map<std::string, std::string>& files) {
  testing_support::TempDir out;
  // Rock Ridge is switched off so that bsdtar has to take the names from the Joliet tree.
  const ToolResult run = RunTool("LC_ALL=C.UTF-8 bsdtar --options '!rockridge' -xf " + ShellQuote(medium) +
                                 " -C " + ShellQuote(out.Path()));
  ASSERT_EQ(run.Status, 0) << run.Output;
  for (const auto& [relative, content] : files) {
    EXPECT_TRUE(ReadWholeFile(out / (folder + "/" + relative)) == content) << "bsdtar: " << relative;
  }
}

MediumView ViewMedium(const std::string& medium) {
  MediumView view;
  std::string error;
  auto drive = platform::VirtualDrive::FromSpec(medium, error);
  if (!drive) {
    ADD_FAILURE() << error;
    return view;
  }
  engine::TKorvendPro kvnd(false);
  // With system drives off and one virtual drive added, index 0 below means this medium.
  kvnd.UseSystemDrives(false);
  kvnd.AddVirtualDrive(std::move(drive));
  // A failed scan or selection adds no test failure and only leaves Opened false, so callers must
  // check it before using the other fields.
  if (!kvnd.ScanDevices(false, "", "") || !kvnd.SelectDevice(0)) return view;
  view.Opened = true;
  view.Type = kvnd.GetMediaType();
  view.Writable = kvnd.IsWritable();
  view.TotalBlocks = kvnd.GetTotalBlocks();
  view.FreeBlocks = kvnd.GetFreeBlocks();
  return view;
}

namespace {

// One command with data in, sent straight to the drive.
bool Ask(platform::ScsiDrive& drive, std::vector<uint8_t> cdb, std::vector<uint8_t>& answer) {
  // The size of answer is the transfer length, so the caller sizes the vector beforehand to match
  // the allocation length in the CDB.
  return drive
      .Execute(cdb.data(), cdb.size(), platform::DataDirection::In, answer.data(),
               static_cast<uint32_t>(answer.size()), 1000)
      .Completed;
}

// Most significant byte first: 00 01 02 03 gives 0x00010203, or 66051. The caller must ensure that
// at + 3 lies inside d.
uint32_t BE32(const std::vector<uint8_t>& d, size_t at) {
  return (uint32_t{d[at]} << 24) | (uint32_t{d[at + 1]} << 16) | (uint32_t{d[at + 2]} << 8) | d[at + 3];
}

}  // namespace

SessionView ViewSessions(const std::string& spec) {
  SessionView view;
  std::string error;
  auto drive = platform::VirtualDrive::FromSpec(spec, error);
  uint32_t systemError = 0;
  if (!drive || !drive->Open(platform::OpenMode::ReadWrite, systemError)) {
    ADD_FAILURE() << spec << ": " << error;
    return view;
  }
  view.Opened = true;
  const platform::vd::Kind kind = platform::vd::InfoOf(drive->Profile()).MediumKind;
  // These media are written in place, so no session is queried: the next recording starts behind
  // the volume found in the file, and a negative sector count becomes 0.
  if (kind == platform::vd::Kind::Random || kind == platform::vd::Kind::RestrictedOverwrite) {
    view.LastCompleteSessionStart = 0;
    view.NextWritable = static_cast<uint32_t>(std::max<int64_t>(testing_support::VolumeSectors(drive->Path()), 0));
    return view;
  }
  std::vector<uint8_t> disc(34), toc(12), track(48);
  // READ DISC INFORMATION: bits 2 and 3 of byte 2 hold the state of the last session, and 1 means
  // incomplete. A byte of 0x05 gives 1 (open), 0x0E gives 3 (complete).
  if (Ask(*drive, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, disc)) view.LastSessionOpen = ((disc[2] >> 2) & 3) == 1;
  // READ TOC, format 1: bytes 8 to 11 hold the start address of the last complete session's first
  // track. If the command fails, the optional stays empty.
  if (Ask(*drive, {0x43, 0, 0x01, 0, 0, 0, 0, 0, 12, 0}, toc)) view.LastCompleteSessionStart = BE32(toc, 8);
  // READ TRACK INFORMATION for track 0xFF, the one still open to writing. Bit 0 of byte 7 says
  // whether the next writable address in bytes 12 to 15 is valid; without it NextWritable stays 0.
  if (Ask(*drive, {0x52, 0x01, 0, 0, 0, 0xFF, 0, 0, 48, 0}, track) && (track[7] & 0x01)) {
    view.NextWritable = BE32(track, 12);
  }
  return view;
}

// A file listed in exact but not in required may be absent; a file found but not listed in exact
// is a failure.
void ExpectOnlyExactFiles(const std::string& medium, uint32_t sessionStart,
                          const std::map<std::string, std::string>& exact, const std::set<std::string>& required) {
  testing_support::TempDir out;
  const ToolResult run = RunTool("xorriso -report_about WARNING -osirrox on -load sbsector " +
                                 std::to_string(sessionStart) + " -indev " + ShellQuote(medium) + " -extract / " +
                                 ShellQuote(out.Path()));
  ASSERT_EQ(run.Status, 0) << run.Output;
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out.Path())) {
    if (!entry.is_regular_file()) continue;
    const std::string path = std::filesystem::relative(entry.path(), out.Path()).string();
    found.insert(path);
    const auto known = exact.find(path);
    if (known == exact.end()) {
      ADD_FAILURE() << "the volume lists a file that was never given: " << path;
    } else {
      EXPECT_TRUE(ReadWholeFile(entry.path().string()) == known->second) << "wrong bytes: " << path;
    }
  }
  for (const std::string& path : required) EXPECT_EQ(found.count(path), 1u) << "missing: " << path;
}

void ExpectNoVolume(const std::string& medium, uint32_t sessionStart) {
  const ToolResult run = RunTool("xorriso -report_about WARNING -load sbsector " + std::to_string(sessionStart) +
                                 " -indev " + ShellQuote(medium) + " -find / -type f");
  // The -find command prints paths in quotes, such as '/folder/file', so a quote followed by a
  // slash marks a listed file. Either a failed run or an empty listing satisfies the check.
  const bool listsFiles = run.Output.find("'/") != std::string::npos;
  EXPECT_TRUE(run.Status != 0 || !listsFiles) << "a volume is found at " << sessionStart << ": " << run.Output;
}

std::vector<TracedCommand> ReadTrace(const std::string& traceFile) {
  // "12:34:567 CLOSE TRACK/SESSION    (5B) {40:0A} - 0:1:0 <01> [00000] 00 03 00 00 FF ... | ..."
  std::vector<TracedCommand> commands;
  std::istringstream lines(ReadWholeFile(traceFile));
  for (std::string line; std::getline(lines, line);) {
    // The name stands in a field of 22 characters after the time.
    constexpr size_t kNameAt = 10, kNameWidth = 22;
    const size_t status = line.find(" <"), data = line.find("] ");
    // Lines without both markers, or too short for the name field, are not commands in this layout
    // and are skipped.
    if (status == std::string::npos || data == std::string::npos || line.size() < kNameAt + kNameWidth) continue;
    TracedCommand c;
    c.Name = line.substr(kNameAt, kNameWidth);
    c.Name.erase(c.Name.find_last_not_of(' ') + 1);
    c.Completed = line.compare(status + 2, 2, "01") == 0;
    // Five two-digit bytes and the four spaces between them make 14 characters.
    c.CdbBytes = line.substr(data + 2, 14);
    std::istringstream bytes(line.substr(data + 2));
    unsigned b[5] = {};
    for (unsigned& v : b) bytes >> std::hex >> v;
    // b[0] is CDB byte 1, so the address starts at b[1]: "00 03 00 00 FF" gives 0x030000FF.
    c.Lba = (b[1] << 24) | (b[2] << 16) | (b[3] << 8) | b[4];
    commands.push_back(c);
  }
  return commands;
}

std::vector<std::string> ClosingCommands(const std::vector<TracedCommand>& trace) {
  // Stays 0 when the trace has no WRITE (10), and then the closes of the whole trace are returned.
  size_t lastWrite = 0;
  for (size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].Name == "WRITE (10)") lastWrite = i;
  }
  std::vector<std::string> closes;
  for (size_t i = lastWrite; i < trace.size(); ++i) {
    if (trace[i].Name == "CLOSE TRACK/SESSION") closes.push_back(trace[i].CdbBytes);
  }
  return closes;
}

std::vector<uint32_t> WriteAddresses(const std::vector<TracedCommand>& trace) {
  std::vector<uint32_t> lbas;
  for (const TracedCommand& c : trace) {
    // Completed is not looked at, so the address of a failed write is listed too.
    if (c.Name == "WRITE (10)") lbas.push_back(c.Lba);
  }
  return lbas;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "[" + line + "] ";
  return text;
}

// The first sector of a file's data in an image, as xorriso reports it.
uint32_t FileDataSector(const std::string& image, const std::string& path) {
  const ToolResult run =
      RunTool("xorriso -indev " + ShellQuote(image) + " -find " + ShellQuote(path) + " -exec report_lba --");
  // "File data lba:  0 ,      33 ,       1 ,       2048 , '/path'"
  static constexpr char kLabel[] = "File data lba:";
  const size_t at = run.Output.find(kLabel);
  unsigned sector = 0;
  // Skips the label without its terminating zero, discards the first number and keeps the second:
  // the sample line above gives 33. A return of 0 comes with a test failure if the label or the
  // number is not found.
  if (at == std::string::npos || std::sscanf(run.Output.c_str() + at + sizeof kLabel - 1, " %*u , %u ,", &sector) != 1) {
    ADD_FAILURE() << run.Output;
    return 0;
  }
  return sector;
}

}  // namespace recording_test
