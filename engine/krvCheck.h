// The pre-burn check: what each view of a laid-out compilation records
// differently from the names and files it was given. Per view (ISO 9660,
// Joliet, Rock Ridge, UDF) every name the layout cut or renamed and what it
// became, the files that take more than one extent (4 GiB and more), the
// folders below the eighth level, the names of one folder that differ only
// in letter case, what the tree left out (and files that cannot be read),
// boot set-ups that cannot work, and the image's size against the room on
// a medium.
//
// The names are those the layout gave (ISONameOf, FJolietNames, the UDF cut
// names, the Rock Ridge NM name), read after PrepareImage, not worked out
// again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/krvTreeTypes.h"

namespace engine {

enum class TCheckView : uint8_t { ISO9660, Joliet, RockRidge, UDF };

// "ISO 9660", "Joliet", "Rock Ridge", "UDF".
const char* CheckViewName(TCheckView view);

// Paths are the entries' paths in the compilation ("/Docs/a.txt"), UTF-8.
struct TCheckedName {
  TCheckView View = TCheckView::ISO9660;
  std::string Path;
  std::string RecordedAs;  // the name in that view
  bool Cut = false;        // shorter than the name (else renamed)
};

struct TCheckedLargeFile {
  std::string Path;
  uint64_t Size = 0;
  int32_t Extents = 0;  // directory records in the ISO 9660 and Joliet views
};

// The first folder of a branch below the eighth level (the root is the
// first), and the deepest level the branch reaches.
struct TCheckedDeepFolder {
  std::string Path;
  int32_t Level = 0;
  int32_t DeepestLevel = 0;
};

struct TCheckedLeftOut {
  std::string Path;
  std::string Reason;
};

// A symbolic link, and what each view makes of it.
struct TCheckedLink {
  std::string Path;
  std::string Text;  // what it points to, as recorded
  TLinkTarget Target = TLinkTarget::Nothing;
  std::vector<TCheckView> AsLink;   // views that record it as a link
  std::vector<TCheckView> AsCopy;   // views that show a copy of the file it points to
  std::vector<TCheckView> Missing;  // views that do not show it (ISO 9660 under Rock Ridge: an empty file)
};

struct TCheckReport {
  bool LaidOut = false;
  std::string LayoutError;        // why the layout was refused
  std::vector<TCheckView> Views;  // the views the image has
  std::vector<TCheckedName> Names;
  std::vector<TCheckedLargeFile> LargeFiles;
  std::vector<TCheckedDeepFolder> DeepFolders;
  std::vector<std::vector<std::string>> CaseGroups;  // paths whose names differ only in case
  std::vector<TCheckedLeftOut> LeftOut;
  // Links to files of the disc recorded the usual way (a link in Rock
  // Ridge and UDF, a copy in ISO 9660 and Joliet), counted; every other
  // link listed.
  size_t LinksToFiles = 0;
  std::vector<TCheckedLink> Links;
  // Boot set-ups that cannot work ("the EFI image is not a FAT image").
  std::vector<std::string> BootProblems;
  uint32_t ImageSectors = 0;  // rounded, as written
  int64_t RoomBlocks = -1;    // 2048-byte blocks free on the medium; -1: not compared

  bool Fits() const { return RoomBlocks < 0 || ImageSectors <= static_cast<uint64_t>(RoomBlocks); }
  // Whether a reader of some view would miss a name, a file or the disc
  // itself: a name cut or renamed, something left out, an image that does
  // not fit or cannot be laid out. (Large files and deep folders are
  // recorded whole and in place in every view; they are reported, not
  // counted.)
  bool LosesAnything() const {
    return !LaidOut || !Names.empty() || !LeftOut.empty() || LinksMissingFromViews() > 0 || !Fits() ||
           !BootProblems.empty();
  }
  // Links some view of the image does not show.
  size_t LinksMissingFromViews() const;
};

// The report of a compilation that PrepareImage laid out (FPrepared set);
// only the left-out part when it is not laid out.
TCheckReport CheckLaidOutCompilation(const TCompilation& c);

// The symbolic links of a laid-out compilation, as the report lists them.
void CheckLinks(const TCompilation& c, TCheckReport& report);

// One link as a line: "link: PATH -> TEXT: what it points to; how each
// view shows it".
std::string CheckedLinkLine(const TCheckedLink& link);

// The report as text lines, each starting with what it is about
// ("Joliet: cut: /a/b -> c", "left out: /a/p: named pipe"), ending with one
// line that says whether anything is lost.
std::vector<std::string> CheckReportLines(const TCheckReport& report);

}  // namespace engine
