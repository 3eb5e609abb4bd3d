// A saved compilation (a project file), which both front ends open: the
// folders and files with the place each takes on the disc, and the options.
// The format is plain UTF-8 text, one setting a line (README, "Project
// files"):
//
//   ombrel-compilation 1
//   label My Volume
//   joliet yes
//   entry /Photos<TAB>/home/me/Photos
//
// A file read is untrusted: every line is checked, and the first one that
// is wrong is named with its number and what is wrong with it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "workflow/RecordingJob.h"

namespace workflow {

struct TProject {
  // Folders and files in order; each lands in the root of the disc under
  // its own name (a folder with its whole tree).
  std::vector<std::string> Paths;
  TCompilationSettings Compilation;
  TDiscSettings Disc;  // TestWrite, Finalize, BurnProof, Verify, KeepFilesOnDisc
  bool RenameLongNames = true;
  bool CheckNames = true;
};

// The text of a project; false with error when a path cannot be written
// into it (a line break or a tab in it, or a relative path).
bool ProjectText(const TProject& project, std::string& text, std::string& error);
// Reads a project's text; false with error ("line 3: ...") at the first
// line that is wrong. project is changed only on success.
bool ParseProject(std::string_view text, TProject& project, std::string& error);

// The same from and to a file; the file is replaced only when written whole.
bool SaveProject(const std::string& file, const TProject& project, std::string& error);
bool LoadProject(const std::string& file, TProject& project, std::string& error);

// Where a PATH lands on the disc: "/" and its last name component.
std::string DiscPathOf(const std::string& path);

}  // namespace workflow
