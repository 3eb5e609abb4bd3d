// The entries of a folder that the folder search leaves out (see
// platform/FindFile.h): links to folders, dangling links, pipes, sockets and
// device nodes, each with the reason it cannot go onto a disc. Read apart
// from the search, so that only those who want to say what was left out
// pay for a second look at a folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/FindFile.h"

namespace platform {

struct TUnburnableEntry {
  std::u16string Name;
  std::string Reason;  // "link to a folder", "named pipe", ...
};

// Why the entry name of an open folder is left out by a listing with these
// links; empty when it is not.
std::string UnburnableReason(int folder, const char* name, LinkHandling links);

// Sorted by name; empty when the folder cannot be read. A listing that
// keeps links leaves none out; one that follows them leaves out those that
// lead nowhere or to what cannot be burnt.
std::vector<TUnburnableEntry> ListUnburnable(std::u16string_view folder,
                                             LinkHandling links = LinkHandling::AsSearch);

}  // namespace platform
