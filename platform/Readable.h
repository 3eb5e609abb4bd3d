// Whether this process may read a file or list a folder, told from the
// owner, group and mode a folder listing already has, so that a walk of
// many files makes no system call per file to find out. Where those do not
// settle it (the mode denies, or grants only a class the process is not
// in), the kernel is asked, so the answer for an unreadable entry is the
// kernel's own.
//
// An access control list that denies a named user what the mode grants
// others is not seen here: such a file is found when it is opened, unless
// the kernel is asked for every entry (MayRead with askKernel).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/WinTypes.h"

namespace platform {

// The identity access() checks against: the real user and group and the
// supplementary groups.
struct AccessIds {
  uint32_t user = 0;
  uint32_t group = 0;
  std::vector<uint32_t> groups;  // sorted

  // The process's own, read once.
  static const AccessIds& OfProcess();
};

// True when the mode grants ids reading (a folder: reading and searching)
// by the class the kernel picks for them (owner, group, others); false when
// the mode alone does not settle it.
bool ModeGrantsRead(const UnixAttributes& attributes, bool folder, const AccessIds& ids);

// Whether the process may read the entry at path, whose listed attributes
// are given; errno is set when not. With askKernel the kernel is asked even
// where the mode grants, so that an access control list is honoured too.
bool MayRead(const UnixAttributes& attributes, bool folder, const char* path, bool askKernel = false);

}  // namespace platform
