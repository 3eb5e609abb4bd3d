// ombrel-cli read: reads the medium's data into an image file, with
// retries, zero-filled bad sectors, a map of what is missing, and the
// image's SHA-256 at the end.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/ByteProgress.h"
#include "cli/Drives.h"
#include "cli/Recording.h"
#include "cli/Translate.h"
#include "workflow/DiscRead.h"
#include "workflow/MediaText.h"

namespace cli {
namespace {

// Bad runs and the files of each named one by one.
constexpr size_t kRangesNamed = 50;
constexpr size_t kFilesNamed = 20;

// The parser writes straight into these fields, so the initial values are what a command line
// without the option gets.
struct ReadOptions {
  std::string Drive;
  std::string Image;
  // Kept as text because three cases must stay apart: empty when the option is absent, "last", and
  // a decimal number. RunRead turns it into the request's number.
  std::string Session;
  bool RawSize = false;
  int Retries = 2;
  bool Resume = false;
  std::string Checksum;
};

class TerminalReadProgress : public workflow::TReadProgress {
 public:
  explicit TerminalReadProgress(double unitKBs) : line_(_("Reading"), unitKBs) {}
  void Progress(uint64_t done, uint64_t total, uint64_t bad) override {
    // The job counts 2048-byte sectors while the line takes bytes: 512 sectors done become
    // 1,048,576. With no bad sectors the note is an empty string.
    line_.Update(done * 2048, total * 2048, bad ? Format(_("%llu bad sectors"), static_cast<unsigned long long>(bad)) : std::string());
  }
  void Step(const std::string& line) override {
    // The progress line is wiped first so the message does not land in the middle of it. Both
    // callbacks leave stdout alone, which carries the final report.
    line_.Clear();
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  void Clear() { line_.Clear(); }

 private:
  ByteProgressLine line_;
};

std::string SectorRange(const workflow::TBadRange& range) {
  if (range.Count == 1) return Format(_("sector %llu"), static_cast<unsigned long long>(range.First));
  // The last sector is inclusive, hence the -1: First 100 with Count 5 gives "sectors 100-104
  // (5)".
  return Format(_("sectors %llu-%llu (%llu)"), static_cast<unsigned long long>(range.First),
                static_cast<unsigned long long>(range.First + range.Count - 1), static_cast<unsigned long long>(range.Count));
}

void ReportBadRanges(const workflow::TReadOutcome& o) {
  std::printf(_("%llu sectors could not be read and are zero-filled in the image:\n"),
              static_cast<unsigned long long>(o.BadSectors));
  // Both loops cap what is printed, and the remainder is given as a number: 53 runs print 50 lines
  // and then "and 3 more runs". The subtractions are unsigned, so each stands behind a test that
  // the cap was exceeded.
  for (size_t i = 0; i < o.BadRanges.size() && i < kRangesNamed; ++i) {
    const workflow::TBadRange& range = o.BadRanges[i];
    std::printf("  %s", SectorRange(range).c_str());
    if (range.Files.empty()) {
      // An empty list is reported as "no file's data" for an ISO 9660 volume alone; for other
      // kinds the range is printed without that claim.
      std::printf("%s", o.Volume == engine::TVolumeKind::ISO9660 ? _(": no file's data\n") : "\n");
      continue;
    }
    std::printf(":");
    for (size_t f = 0; f < range.Files.size() && f < kFilesNamed; ++f) std::printf(" %s", range.Files[f].c_str());
    if (range.Files.size() > kFilesNamed) std::printf(_(" and %zu more"), range.Files.size() - kFilesNamed);
    std::printf("\n");
  }
  if (o.BadRanges.size() > kRangesNamed) std::printf(_("  and %zu more runs\n"), o.BadRanges.size() - kRangesNamed);
  if (o.UnreadableFolders > 0) {
    std::printf(_("  (%d folders of the volume could not be read: files in them are not named)\n"), o.UnreadableFolders);
  }
}

// Turns the finished job's outcome into output and an exit status. The early returns come first
// because the lines below describe a read that ran to its end; an error takes precedence over a
// cancellation.
int Report(const ReadOptions& opt, const workflow::TDiscReadJob& job) {
  const workflow::TReadOutcome& o = job.Outcome();
  if (!o.Started) return Failure(o.Error);
  if (!o.Error.empty()) return Failure(o.Error);
  if (o.Cancelled) {
    return Failure(Format(_("read stopped by user: the image %s is partial and %s lists what is missing; "
                            "'read --resume' goes on from there"),
                          opt.Image.c_str(), o.MapFile.c_str()));
  }
  std::printf(_("Read %s (%u sectors from sector %u) into %s\n"),
              workflow::FormatBlocksAsMegabytes(o.Sectors).c_str(), o.Sectors, o.Start, opt.Image.c_str());
  if (o.BadSectors > 0) {
    ReportBadRanges(o);
    std::printf(_("The image is incomplete on purpose: %s (GNU ddrescue's map format) lists the sectors missing;\n"
                  "'read --resume' tries them again.\n"),
                o.MapFile.c_str());
  }
  std::printf("SHA-256 %s  %s\n", o.Sha256.c_str(), opt.Image.c_str());
  // Failure writes to stderr, which is not held back as buffered stdout can be; flushing keeps the
  // digest line ahead of a mismatch message when both go to the same place.
  std::fflush(stdout);
  if (o.Expected) {
    const std::string what = Format(_("%s of %s from %s"), workflow::DigestName(o.Expected->Entry.Algorithm),
                                    opt.Image.c_str(), o.Expected->Source.c_str());
    if (!o.ChecksumMatches) {
      return Failure(Format(_("the image does not match the %s: expected %s, read %s"), what.c_str(),
                            o.Expected->Entry.Hex.c_str(), o.ImageDigest.c_str()));
    }
    std::printf(_("Image matches the %s\n"), what.c_str());
  }
  // Bad sectors fail the command even when the checksum comparison above succeeded.
  return o.BadSectors > 0 ? kExitFailed : kExitOk;
}

int RunRead(const GlobalOptions& global, const ReadOptions& o) {
  workflow::TReadRequest request;
  request.ImageFile = o.Image;
  request.RawSize = o.RawSize;
  request.Retries = o.Retries;
  request.Resume = o.Resume;
  request.Checksum = o.Checksum;
  // 0 stands for the last session and cannot clash with a typed number, since CheckSession refuses
  // 0. With no option given, the request keeps its own default.
  if (o.Session == "last") {
    request.Session = 0;
  } else if (!o.Session.empty()) {
    request.Session = static_cast<uint16_t>(std::stoi(o.Session));
  }
  engine::TKorvendPro kvnd(true);
  if (const int status = SetUpDrives(global, kvnd, o.Drive); status != kExitOk) return status;
  if (const int status = SelectChosenDrive(kvnd, o.Drive); status != kExitOk) return status;
  ApplyReadyPolling(kvnd);
  // Created after the drive is selected because the speed unit comes from its medium. The job is
  // declared after the drive and the progress it is given, so it is destroyed before them.
  TerminalReadProgress progress(workflow::ReadRateOf1x(kvnd.GetMediaType()));
  workflow::TDiscReadJob job(kvnd, request, progress);
  {
    // The handler refers to the local job, so the inner block limits it to the run and it is gone
    // before the report.
    const AbortOnSignalScope abortOnSignal([&job] { job.Cancel(); });
    job.Run();
  }
  progress.Clear();
  return Report(o, job);
}

// Returns an empty string to accept the text, otherwise the message the parser shows.
std::string CheckSession(const std::string& text) {
  if (text == "last") return {};
  // The order matters: at most five digits and nothing else reach std::stoi, so it can neither
  // throw nor overflow. "70000" passes those tests and fails the 65535 limit, which keeps
  // RunRead's cast to 16 bits exact.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(text) < 1 || std::stoi(text) > 65535) {
    return _("takes a session number (1, 2, ...) or last");
  }
  return {};
}

CommandRun DefineRead(CLI::App& command, const GlobalOptions& global) {
  // The parser fills the options after this function has returned, so they live on the heap and
  // the returned closure shares their ownership. The global options are held by reference and must
  // outlive that closure.
  auto o = std::make_shared<ReadOptions>();
  command.description(_("read the data of the medium in a drive into an ISO image file"));
  command.footer(_(
      "The image holds the volume of the disc's session (--session), as long as the volume says:\n"
      "its ISO 9660 volume space size, or the end of its UDF partition where only UDF is there,\n"
      "never the drive's run-out or padding. A sector that will not read after --retries is\n"
      "zero-filled, and FILE.map (GNU ddrescue's map format) beside the image lists the sectors\n"
      "missing; the end report names them and the files they hit, and the exit status is 1.\n"
      "Ctrl-C stops the read and keeps the map; --resume reads what the map lists as missing.\n"
      "Otherwise the image replaces FILE only once it is complete."));
  AddDriveOption(command, o->Drive);
  command.add_option("FILE", o->Image, _("the image file to write"))->required();
  command.add_option("--session", o->Session, _("the session to read: N or last (a disc of several needs it)"))
      ->type_name("N|last")
      ->check(CLI::Validator(CheckSession, "", "session"));
  command.add_flag("--raw-size", o->RawSize, _("read as many sectors as the drive reports, run-out and padding included"));
  command.add_option("--retries", o->Retries, _("further tries of a sector that does not read"))
      ->type_name("N")
      ->check(CLI::Range(0, 100))
      ->capture_default_str();
  command.add_flag("--resume", o->Resume, _("read only the sectors FILE.map lists as missing, into FILE"));
  command.add_option("--checksum", o->Checksum,
                     _("compare the image with a checksum file (coreutils or BSD format) or a digest"))
      ->type_name("SUMS|DIGEST");
  return [o, &global] { return RunRead(global, *o); };
}

}  // namespace

OMBREL_CLI_COMMAND("read", DefineRead);

}  // namespace cli
