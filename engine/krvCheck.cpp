/*
 * Compares what a laid-out compilation will record with the names and files it was given, and
 * turns the differences into report lines. CheckLaidOutCompilation walks the folder tree once into
 * a flat list, and the separate checks append their findings to one TCheckReport without changing
 * the compilation. CheckReportLines then works from that report alone. CheckLinks also stands on
 * its own: it does its own walk and can fill a report when no other check is run. The checks on
 * names, large files, deep folders, links and boot need a finished layout, so they come after the
 * FPrepared test.
 */
#include "engine/krvCheck.h"

#include "engine/krvBoot.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

#include "engine/krvISO9660.h"
#include "engine/krvOSTA_UDF_150.h"
#include "engine/krvUDFUtils.h"
#include "platform/Text.h"

namespace engine {
namespace {

// ISO 9660 allows eight levels of folders, the root being the first.
constexpr int32_t kMaxISOLevels = 8;

using platform::WideToAnsi;

// The name a file was given: the last component of its source path (an
// add-file handler may have changed the long name before any view took
// it); a folder keeps no source, so its long name stands.
std::string GivenName(const TFileEntry& e) {
  // Entries with no source folder also fall back to the long name, so for them a name changed by a
  // handler cannot be told from the given one.
  if (e.DirNode || e.SourceFolder().empty()) return WideToAnsi(e.LongName);
  return WideToAnsi(e.SourceName());
}

// One entry met by the walk, with the name it was given and its path in
// the compilation by that name.
struct TWalked {
  // Borrowed from the compilation: the walked list is valid only while the tree's entries stay in
  // place.
  const TFileEntry* Entry;
  std::string Name;
  std::string Path;
};

// Every entry, folder by folder in record order, a folder's entries before
// those of its subfolders.
std::vector<TWalked> WalkTree(const TCompilation& c) {
  // An explicit stack replaces recursion. The root starts with an empty path, so its entries get
  // paths such as "/name", and without a root folder the list is empty.
  std::vector<TWalked> out;
  if (!c.FRootDir) return out;
  std::vector<std::pair<const TDirNode*, std::string>> pending{{c.FRootDir, ""}};
  while (!pending.empty()) {
    auto [dir, path] = std::move(pending.back());
    pending.pop_back();
    std::vector<std::pair<const TDirNode*, std::string>> subfolders;
    for (const TFileEntry* e = dir->Files; e; e = e->Next) {
      std::string name = GivenName(*e);
      std::string entryPath = path;
      entryPath += '/';
      entryPath += name;
      // An entry may refer to the very folder that lists it; following it would loop forever. Such
      // an entry is still listed below. The path is copied here because the push_back that follows
      // moves it away.
      if (e->DirNode && e->DirNode != dir) subfolders.emplace_back(e->DirNode, entryPath);
      out.push_back({e, std::move(name), std::move(entryPath)});
    }
    // The stack gives back its last element first, so the subfolders go on in reverse: for A, B
    // the stack ends in B, A, and A with its whole branch is walked before B.
    pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
  }
  return out;
}

// Only the bytes a to z change, so the bytes of multi-byte UTF-8 characters pass through untouched
// and the length stays the same.
std::string UpperAscii(std::string text) {
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  }
  return text;
}

// Counts every byte except UTF-8 continuation bytes, whose top two bits are 10. For the bytes C3
// A9 (one accented letter), C3 counts and A9 does not, giving 1.
size_t CharacterCount(std::string_view utf8) {
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char ch) {
    return (static_cast<uint8_t>(ch) & 0xC0) != 0x80;
  }));
}

// Records a difference for one view. The last field marks a cut: a name of 70 characters recorded
// with 64 is cut, while one of equal or greater length is a rename. Characters are counted rather
// than bytes, so replacing a two-byte letter with a one-byte one is not taken for a cut.
void AddName(TCheckReport& r, TCheckView view, const TWalked& w, const std::string& name,
             const std::string& recorded) {
  if (recorded == name) return;
  r.Names.push_back({view, w.Path, recorded, CharacterCount(recorded) < CharacterCount(name)});
}

// The ISO 9660 identifier against the name: without ISO 9660:1999 only
// upper-case letters exist there, and a file without an extension ends in
// a dot; neither counts as a change.
void CheckISOName(const TCompilation& c, TCheckReport& r, const TWalked& w, const std::string& name) {
  std::string recorded = ISONameOf(c, *w.Entry);
  // With ISO 9660:1999 the comparison is exact, so a change of case or an added dot counts as a
  // change.
  if (c.FISO9660v1999) {
    AddName(r, TCheckView::ISO9660, w, name, recorded);
    return;
  }
  // The dot is dropped and the case folded only for the comparison; the report still shows the
  // identifier as recorded. For "readme" recorded as "README.", plain becomes "README", equals the
  // upper-cased name, and nothing is reported.
  std::string plain = recorded;
  if (!w.Entry->DirNode && !plain.empty() && plain.back() == '.') plain.pop_back();
  if (plain != UpperAscii(name)) r.Names.push_back({TCheckView::ISO9660, w.Path, recorded, plain.size() < name.size()});
}

void CheckJolietName(const TCompilation& c, TCheckReport& r, const TWalked& w, const std::string& name) {
  AddName(r, TCheckView::Joliet, w, name, WideToAnsi(JolietNameOf(c, *w.Entry)));
}

// Rock Ridge records the long name's bytes whole (NM).
void CheckRockRidgeName(TCheckReport& r, const TWalked& w, const std::string& name) {
  AddName(r, TCheckView::RockRidge, w, name, WideToAnsi(w.Entry->LongName));
}

void CheckUDFName(const TCompilation& c, TCheckReport& r, const TWalked& w, const std::string& name) {
  AddName(r, TCheckView::UDF, w, name, WideToAnsi(RecordedName(c.FUDF, *w.Entry)));
}

void CheckNames(const TCompilation& c, TCheckReport& r, const std::vector<TWalked>& walked) {
  // Entries whose Index lies outside 0 to FNamedFiles - 1 are passed over in every view. They stay
  // in the walked list, so the other checks still see them.
  const auto indexed = [&](const TFileEntry* e) {
    return e->Index >= 0 && e->Index < c.FNamedFiles;
  };
  for (const TCheckView view : r.Views) {
    for (const TWalked& w : walked) {
      if (!indexed(w.Entry)) continue;
      const std::string& name = w.Name;
      switch (view) {
        case TCheckView::ISO9660: CheckISOName(c, r, w, name); break;
        case TCheckView::Joliet:
          if (c.FJolietLaidOut) CheckJolietName(c, r, w, name);
          break;
        case TCheckView::RockRidge: CheckRockRidgeName(r, w, name); break;
        case TCheckView::UDF: CheckUDFName(c, r, w, name); break;
      }
    }
  }
}

// A file needing more than one directory record is noted with its extent count; this is
// information about readers, not a loss of data.
void CheckLargeFiles(TCheckReport& r, const std::vector<TWalked>& walked) {
  for (const TWalked& w : walked) {
    const int32_t extents = RecordCountOf(*w.Entry);
    if (extents > 1) r.LargeFiles.push_back({w.Path, w.Entry->Size, extents});
  }
}

// Returns the deepest level reached in this branch, counting dir itself as the given level. A
// folder at level 9 holding a folder that holds another yields 11. The test against dir keeps a
// self-referring entry from recursing without end.
int32_t DeepestLevelBelow(const TDirNode* dir, int32_t level) {
  int32_t deepest = level;
  for (const TFileEntry* e = dir->Files; e; e = e->Next) {
    if (e->DirNode && e->DirNode != dir) deepest = std::max(deepest, DeepestLevelBelow(e->DirNode, level + 1));
  }
  return deepest;
}

void CheckDeepFolders(TCheckReport& r, const std::vector<TWalked>& walked) {
  for (const TWalked& w : walked) {
    // Only folders exactly one level past the limit are reported, that is Depth 8, level 9.
    // Anything deeper lies inside one of these and shows up in its deepest level, so each branch
    // gets one finding instead of one per folder.
    const TDirNode* d = w.Entry->DirNode;
    // The root has depth 0 and level 1.
    if (!d || d->Depth + 1 != kMaxISOLevels + 1) continue;
    r.DeepFolders.push_back({w.Path, d->Depth + 1, DeepestLevelBelow(d, d->Depth + 1)});
  }
}

void CheckCaseGroups(TCheckReport& r, const std::vector<TWalked>& walked) {
  // Entries of one folder are walked together; the path up to the name
  // tells the folder.
  std::map<std::pair<std::string, std::u16string>, std::vector<std::string>> groups;
  // The map sorts by key, so this list keeps the order in which the groups were found.
  std::vector<std::pair<std::string, std::u16string>> order;
  for (const TWalked& w : walked) {
    const std::string folder = w.Path.substr(0, w.Path.rfind('/'));
    auto key = std::make_pair(folder, platform::UpperCase(w.Entry->LongName));
    std::vector<std::string>& group = groups[key];
    // The size is tested before the new path is added, so a key is listed exactly once, when its
    // second member arrives. Names without a twin never reach the report, and a third member does
    // not list the group again.
    if (group.size() == 1) order.push_back(key);
    group.push_back(w.Path);
  }
  for (const auto& key : order) r.CaseGroups.push_back(groups[key]);
}

// A file that cannot be opened would stop the recording when its turn came.
// (A link's data, where a view shows it, is its file's.)
void CheckReadable(TCheckReport& r, const std::vector<TWalked>& walked) {
  for (const TWalked& w : walked) {
    if (w.Entry->DirNode || !w.Entry->HasSource() || w.Entry->IsSymlink()) continue;
    // Only the opening is tried and no data is read. O_NONBLOCK keeps the check from hanging on a
    // named pipe, whose opening for reading would otherwise wait for a writer.
    const int fd = ::open(WideToAnsi(w.Entry->SourcePath()).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      ::close(fd);
      continue;
    }
    r.LeftOut.push_back({w.Path, std::string("cannot be read (") + std::strerror(errno) +
                                     "): the recording would stop at it"});
  }
}

// ISO 9660 is present in every image. The order built here is also the order in which the report
// lists the views.
std::vector<TCheckView> ViewsOf(const TCompilation& c) {
  std::vector<TCheckView> views{TCheckView::ISO9660};
  if (c.FJoliet) views.push_back(TCheckView::Joliet);
  if (c.FRockRidgeLaidOut) views.push_back(TCheckView::RockRidge);
  if (c.FUDFBridge) views.push_back(TCheckView::UDF);
  return views;
}

// One MB is 1024 * 1024 bytes here. The sector count becomes a double before the multiplication,
// so a large count cannot overflow.
std::string Megabytes(uint64_t sectors) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(sectors) * kSectorSize / (1024.0 * 1024.0));
  return text;
}

// Joins the names as prose: one view stands alone, and three become "ISO 9660, Joliet and UDF". An
// empty list gives an empty string, so callers test for that before building a phrase around it.
std::string ViewList(const std::vector<TCheckView>& views) {
  std::string out;
  for (size_t i = 0; i < views.size(); ++i) {
    if (i > 0) out += i + 1 == views.size() ? " and " : ", ";
    out += CheckViewName(views[i]);
  }
  return out;
}

// The views that hold links as links.
std::vector<TCheckView> LinkViews(const TCheckReport& r) {
  std::vector<TCheckView> views;
  for (const TCheckView view : r.Views) {
    if (view == TCheckView::RockRidge || view == TCheckView::UDF) views.push_back(view);
  }
  return views;
}

// Goes through all names once per view to group the lines by view, and gives a view without
// findings one line saying so.
void AddNameLines(const TCheckReport& r, std::vector<std::string>& lines) {
  for (const TCheckView view : r.Views) {
    size_t count = 0;
    for (const TCheckedName& n : r.Names) {
      if (n.View != view) continue;
      ++count;
      lines.push_back(std::string(CheckViewName(view)) + (n.Cut ? ": cut: " : ": renamed: ") + n.Path + " -> " +
                      n.RecordedAs);
    }
    if (count == 0) lines.push_back(std::string(CheckViewName(view)) + ": every name kept");
  }
}

// UDF is named apart because the extent count applies to the directory records of the other views.
// ISO 9660 is always among the views of a laid-out image, so the first list is never empty.
void AddLargeFileLines(const TCheckReport& r, std::vector<std::string>& lines) {
  std::vector<TCheckView> multiExtent;
  for (const TCheckView view : r.Views) {
    if (view != TCheckView::UDF) multiExtent.push_back(view);
  }
  const bool udf = std::find(r.Views.begin(), r.Views.end(), TCheckView::UDF) != r.Views.end();
  for (const TCheckedLargeFile& f : r.LargeFiles) {
    lines.push_back("large file: " + f.Path + ": " + std::to_string(f.Size) + " bytes, whole in " +
                    ViewList(multiExtent) + " as " + std::to_string(f.Extents) + " extents" +
                    (udf ? " and whole in UDF" : "") + "; readers without multi-extent files see only the first " +
                    std::to_string(kMaxExtentBytes) + " bytes there");
  }
}

void AddDeepFolderLines(const TCheckReport& r, std::vector<std::string>& lines) {
  for (const TCheckedDeepFolder& d : r.DeepFolders) {
    lines.push_back("deep folder: " + d.Path + ": level " + std::to_string(d.Level) + " (its branch reaches level " +
                    std::to_string(d.DeepestLevel) + "), kept in place in every view; readers held to " +
                    std::to_string(kMaxISOLevels) + " levels may not show it");
  }
}

void AddCaseLines(const TCheckReport& r, std::vector<std::string>& lines) {
  for (const std::vector<std::string>& group : r.CaseGroups) {
    std::string line = "names differing only in case:";
    for (size_t i = 0; i < group.size(); ++i) line += (i == 0 ? " " : ", ") + group[i];
    lines.push_back(line);
  }
}

void AddSizeLines(const TCheckReport& r, std::vector<std::string>& lines) {
  // Without a layout there is no size to state, so the reason for the refusal takes the place of
  // the size line.
  if (!r.LaidOut) {
    lines.push_back("layout: refused: " + r.LayoutError);
    return;
  }
  std::string line = "image size: " + std::to_string(r.ImageSectors) + " sectors (" + Megabytes(r.ImageSectors) + ")";
  // A negative RoomBlocks means that no room is known; the line then gives the image size alone
  // and no verdict on fitting.
  if (r.RoomBlocks >= 0) {
    line += "; the medium has room for " + std::to_string(r.RoomBlocks) + " (" +
            Megabytes(static_cast<uint64_t>(r.RoomBlocks)) + "): " + (r.Fits() ? "it fits" : "the image does not fit");
  }
  lines.push_back(line);
}

const char* LinkTargetText(TLinkTarget target) {
  switch (target) {
    case TLinkTarget::FileOnDisc: return "a file of the disc";
    case TLinkTarget::FolderOnDisc: return "a folder of the disc";
    case TLinkTarget::Nothing: return "nothing (it dangles)";
    case TLinkTarget::Recorded: return "what it pointed to in the disc's earlier session";
    case TLinkTarget::OutsideFile:
    case TLinkTarget::OutsideFolder:
    case TLinkTarget::OutsideOther: return "something outside the disc (it may resolve on the reader's machine)";
  }
  return "?";
}

bool Has(const std::vector<TCheckView>& views, TCheckView view) {
  return std::find(views.begin(), views.end(), view) != views.end();
}

// Sorts each view of the image into one of three lists: shown as a link, as a copy of the file, or
// missing. The entry must have its Symlink set, as it is read without a test.
TCheckedLink CheckLink(const TCompilation& c, const TFileEntry& e, std::string path) {
  TCheckedLink link{std::move(path), e.Symlink->Text, e.Symlink->Target, {}, {}, {}};
  // A copy needs bytes to show, either through the entry this one is linked to or through a size
  // of its own. Without them, a view that cannot hold the link has nothing to offer.
  const bool hasData = e.Link != nullptr || e.Size > 0;
  std::string components;
  for (const TCheckView view : ViewsOf(c)) {
    switch (view) {
      case TCheckView::RockRidge:
        link.AsLink.push_back(view);
        break;
      case TCheckView::UDF:
        // UDF stores the target as path components. When the text cannot be turned into them, UDF
        // is treated like a view without links.
        if (BuildPathComponents(e.Symlink->Text, components)) {
          link.AsLink.push_back(view);
        } else {
          (hasData ? link.AsCopy : link.Missing).push_back(view);
        }
        break;
      case TCheckView::ISO9660:
      case TCheckView::Joliet:
        (hasData ? link.AsCopy : link.Missing).push_back(view);
        break;
    }
  }
  return link;
}

}  // namespace

// Counts links, not views: a link missing from both ISO 9660 and Joliet counts once.
size_t TCheckReport::LinksMissingFromViews() const {
  return static_cast<size_t>(
      std::count_if(Links.begin(), Links.end(), [](const TCheckedLink& l) { return !l.Missing.empty(); }));
}

// Adds to the report without clearing it, so a second call on the same report would count every
// link twice.
void CheckLinks(const TCompilation& c, TCheckReport& report) {
  // Every image and burn asks: the walk, which spells out each entry's
  // path, is for trees that hold a link.
  const auto files = c.FFiles.begin();
  if (std::none_of(files, files + c.FFileCount, [](const TFileEntry* e) { return e->IsSymlink(); })) return;
  for (const TWalked& w : WalkTree(c)) {
    if (!w.Entry->IsSymlink()) continue;
    TCheckedLink link = CheckLink(c, *w.Entry, w.Path);
    // The ordinary case is only counted, to keep the report short: the target is a file of the
    // disc, every view shows something, and UDF, if present, holds a real link. All other links
    // are kept one by one with their details.
    const bool usual = link.Target == TLinkTarget::FileOnDisc && link.Missing.empty() &&
                       !Has(link.AsCopy, TCheckView::UDF);
    if (usual) {
      ++report.LinksToFiles;
    } else {
      report.Links.push_back(std::move(link));
    }
  }
}

// Example: a link without data in an image with Joliet and Rock Ridge has ISO 9660 and Joliet in
// Missing. As Rock Ridge holds the link, ISO 9660 is described as an empty file and only Joliet as
// "not in".
std::string CheckedLinkLine(const TCheckedLink& link) {
  std::string line = "link: " + link.Path + " -> " + link.Text + ": to " + LinkTargetText(link.Target);
  if (!link.AsLink.empty()) line += "; a link in " + ViewList(link.AsLink);
  if (!link.AsCopy.empty()) line += "; a copy of the file in " + ViewList(link.AsCopy);
  std::vector<TCheckView> absent;
  bool emptyInISO = false, emptyInUDF = false;
  for (const TCheckView view : link.Missing) {
    // The ISO 9660 records carry Rock Ridge, and UDF has an entry for every
    // name: there the link is an empty file.
    if (view == TCheckView::ISO9660 && Has(link.AsLink, TCheckView::RockRidge)) {
      emptyInISO = true;
    } else if (view == TCheckView::UDF) {
      emptyInUDF = true;
    } else {
      absent.push_back(view);
    }
  }
  if (!absent.empty()) line += "; not in " + ViewList(absent);
  if (emptyInUDF) line += "; an empty file in UDF";
  if (emptyInISO) line += "; an empty file in ISO 9660 for readers without Rock Ridge";
  return line;
}

const char* CheckViewName(TCheckView view) {
  switch (view) {
    case TCheckView::ISO9660: return "ISO 9660";
    case TCheckView::Joliet: return "Joliet";
    case TCheckView::RockRidge: return "Rock Ridge";
    case TCheckView::UDF: return "UDF";
  }
  return "?";
}

// LayoutError and RoomBlocks are not set here, although the size line reads them.
TCheckReport CheckLaidOutCompilation(const TCompilation& c) {
  TCheckReport r;
  for (const TLeftOutEntry& e : c.FLeftOut) r.LeftOut.push_back({WideToAnsi(e.Path), e.Reason});
  const std::vector<TWalked> walked = WalkTree(c);
  // Readability and case groups depend only on the tree and its sources, so they are reported even
  // when the layout was refused.
  CheckReadable(r, walked);
  CheckCaseGroups(r, walked);
  r.LaidOut = c.FPrepared != 0;
  // The steps below read results of the layout. Returning here leaves Views empty, so the name
  // lines of such a report are empty too.
  if (!r.LaidOut) return r;
  r.Views = ViewsOf(c);
  r.ImageSectors = static_cast<uint32_t>(c.FSectorsToWrite.load());
  CheckNames(c, r, walked);
  CheckLargeFiles(r, walked);
  CheckDeepFolders(r, walked);
  CheckLinks(c, r);
  r.BootProblems = BootSetUpProblems(c);
  return r;
}

// The order of the calls is the order of the printed lines, with the size and the overall verdict
// last.
std::vector<std::string> CheckReportLines(const TCheckReport& r) {
  std::vector<std::string> lines;
  AddNameLines(r, lines);
  AddLargeFileLines(r, lines);
  AddDeepFolderLines(r, lines);
  AddCaseLines(r, lines);
  for (const TCheckedLeftOut& l : r.LeftOut) lines.push_back("left out: " + l.Path + ": " + l.Reason);
  // Ordinary links share a single summary line; the others follow with a line each.
  if (r.LinksToFiles > 0) {
    const std::vector<TCheckView> asLinks = LinkViews(r);
    lines.push_back("links: " + std::to_string(r.LinksToFiles) + " to files of the disc: " +
                    (asLinks.empty() ? "copies of their files (no view of this image records links)"
                                     : "links in " + ViewList(asLinks) + ", copies of their files in the other views"));
  }
  for (const TCheckedLink& l : r.Links) lines.push_back(CheckedLinkLine(l));
  for (const std::string& problem : r.BootProblems) lines.push_back("boot: " + problem);
  AddSizeLines(r, lines);
  if (!r.LosesAnything()) {
    lines.push_back("Nothing will be cut, renamed or left out.");
  } else {
    // Names holds one entry per view, so a file renamed in ISO 9660 and in Joliet adds two to this
    // count. Clauses about links, room, layout and booting appear only where they apply.
    lines.push_back("Not everything reaches the disc as it is: " + std::to_string(r.Names.size()) +
                    " names cut or renamed, " + std::to_string(r.LeftOut.size()) + " left out" +
                    (r.LinksMissingFromViews() == 1 ? ", 1 link missing from some view"
                     : r.LinksMissingFromViews() > 1
                         ? ", " + std::to_string(r.LinksMissingFromViews()) + " links missing from some view"
                         : "") +
                    (r.Fits() ? "" : ", the image does not fit") + (r.LaidOut ? "" : ", no layout") +
                    (r.BootProblems.empty() ? "" : ", the disc would not boot") + ".");
  }
  return lines;
}

}  // namespace engine
