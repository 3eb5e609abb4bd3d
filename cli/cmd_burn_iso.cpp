// ombrel-cli burn-iso: writes an existing image file, sector for sector
// from sector 0, to the medium of a drive. With a published checksum (given,
// or found beside the image) the image is checked before anything is
// written and the disc is read back and checked after.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/ByteProgress.h"
#include "cli/Drives.h"
#include "cli/Recording.h"
#include "cli/Translate.h"
#include "workflow/ChecksumFile.h"
#include "workflow/DiscRead.h"

namespace cli {
namespace {

struct BurnIsoOptions : DiscOptions {
  std::string Image;
  std::string Checksum;
  bool NoChecksum = false;
};

using workflow::ImageName;

// "SHA-256 of x.iso from SHA256SUMS"
std::string DigestPhrase(const workflow::TExpectedDigest& expected, const std::string& image) {
  // TRANSLATORS: "SHA-256 of x.iso from SHA256SUMS", shown after "matches the".
  return Format(_("%s of %s from %s"), workflow::DigestName(expected.Entry.Algorithm), ImageName(image).c_str(),
                expected.Source.c_str());
}

// The digest the image is to have: --checksum, else a checksum file
// beside it. False (with the status) when --checksum cannot be used.
bool ExpectedDigest(const BurnIsoOptions& o, std::optional<workflow::TExpectedDigest>& expected, int& status) {
  if (o.NoChecksum) return true;
  if (o.Checksum.empty()) {
    expected = workflow::FindChecksumBeside(o.Image);
    if (expected) std::printf(_("Checking %s against %s found beside it\n"), ImageName(o.Image).c_str(), expected->Source.c_str());
    return true;
  }
  workflow::TExpectedDigest given;
  std::string error;
  if (!workflow::ExpectedDigestFor(o.Checksum, o.Image, given, error)) {
    status = Failure(error + _("; nothing written"));
    return false;
  }
  expected = given;
  return true;
}

// Digests the image before anything is written; a mismatch refuses the burn.
bool ImageMatches(const BurnIsoOptions& o, const workflow::TExpectedDigest& expected, int& status) {
  std::atomic<bool> cancel{false};
  std::optional<std::string> digest;
  std::string error;
  {
    const AbortOnSignalScope abortOnSignal([&cancel] { cancel = true; });
    ByteProgressLine line(Format(_("Checking %s"), workflow::DigestName(expected.Entry.Algorithm)));
    digest = workflow::DigestFile(
        o.Image, expected.Entry.Algorithm, [&line](uint64_t done, uint64_t total) { line.Update(done, total); }, &cancel,
        error);
  }
  if (!digest) {
    status = Failure(error + _("; nothing written"));
    return false;
  }
  if (*digest != expected.Entry.Hex) {
    status = Failure(Format(_("%s does NOT match the %s: expected %s, the image has %s; nothing written"),
                            ImageName(o.Image).c_str(), DigestPhrase(expected, o.Image).c_str(),
                            expected.Entry.Hex.c_str(), digest->c_str()));
    return false;
  }
  std::printf(_("%s matches the %s\n"), ImageName(o.Image).c_str(), DigestPhrase(expected, o.Image).c_str());
  std::fflush(stdout);
  return true;
}

// Reads the disc back for exactly the image's length and compares its digest.
int DiscMatches(engine::TKorvendPro& kvnd, const BurnIsoOptions& o, const workflow::TExpectedDigest& expected) {
  struct stat st;
  if (stat(o.Image.c_str(), &st) != 0) return Failure(Format(_("cannot look at %s again to read the disc back"), o.Image.c_str()));
  std::atomic<bool> cancel{false};
  std::optional<std::string> digest;
  std::string error;
  {
    const AbortOnSignalScope abortOnSignal([&cancel] { cancel = true; });
    ByteProgressLine line(_("Reading the disc back"), workflow::ReadRateOf1x(kvnd.GetMediaType()));
    digest = workflow::DigestDisc(
        kvnd, static_cast<uint64_t>(st.st_size), expected.Entry.Algorithm,
        [&line](uint64_t done, uint64_t total) { line.Update(done, total); }, &cancel, error);
  }
  if (!digest) return Failure(_("the disc could not be checked: ") + error);
  if (*digest != expected.Entry.Hex) {
    return Failure(Format(_("the disc does NOT match the %s: it reads back as %s"), DigestPhrase(expected, o.Image).c_str(),
                          digest->c_str()));
  }
  std::printf(_("Disc matches %s\n"), DigestPhrase(expected, o.Image).c_str());
  std::fflush(stdout);
  return kExitOk;
}

int RunBurnIso(const GlobalOptions& global, const BurnIsoOptions& o) {
  std::optional<workflow::TExpectedDigest> expected;
  int status = kExitOk;
  if (!ExpectedDigest(o, expected, status)) return status;
  engine::TKorvendPro kvnd(true);
  if (const int s = SetUpDrives(global, kvnd, o.Drive); s != kExitOk) return s;
  if (const int s = SelectChosenDrive(kvnd, o.Drive); s != kExitOk) return s;
  ApplyReadyPolling(kvnd);
  if (expected && !ImageMatches(o, *expected, status)) return status;
  workflow::TRecordingRequest request;
  request.SourceImage = o.Image;
  if (!DiscSettings(kvnd, o, request.Disc, status)) return status;
  // The tray opens only after the disc was read back.
  DiscOptions disc = o;
  disc.Eject = o.Eject && !expected;
  status = RunRecording(kvnd, request, &disc);
  if (status != kExitOk || !expected) return status;
  if (o.TestWrite) {
    std::printf("%s", _("Nothing to read back after a test write\n"));
    return kExitOk;
  }
  status = DiscMatches(kvnd, o, *expected);
  if (o.Eject) kvnd.EjectMedia(false);
  return status;
}

CommandRun DefineBurnIso(CLI::App& command, const GlobalOptions& global) {
  auto o = std::make_shared<BurnIsoOptions>();
  command.description(_("write an ISO image file to the medium in a drive, from sector 0"));
  command.footer(std::string(_(kReadyPollingHelp)) +
                 _("\nA published checksum of the image (--checksum, or a checksum file beside it:\n"
                   "x.iso.sha256, SHA256SUMS, ...) is checked before anything is written, and the\n"
                   "disc is read back for exactly the image's length and checked after."
                   "\nCtrl-C aborts the recording; the outcome says what the disc then holds."));
  DeclareDiscOptions(command, *o);
  command.add_option("FILE", o->Image, _("the image file"))->required();
  command.add_option("--checksum", o->Checksum,
                     _("a checksum file (coreutils or BSD format: the line of the image's name) or a digest;\n"
                       "the image must match it before it is written, the disc after"))
      ->type_name("SUMS|DIGEST");
  command.add_flag("--no-checksum", o->NoChecksum, _("do not look for a checksum file beside the image"));
  command.get_option("--no-checksum")->excludes(command.get_option("--checksum"));
  return [o, &global] { return RunBurnIso(global, *o); };
}

}  // namespace

OMBREL_CLI_COMMAND("burn-iso", DefineBurnIso);

}  // namespace cli
