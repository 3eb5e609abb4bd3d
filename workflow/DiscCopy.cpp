/*
 * Helps a disc copy with what surrounds the reading and recording: a path for the intermediate
 * image, a check of the target medium, and removal of the image by scope. The two functions report
 * failure differently: CopyImagePath returns an empty path and fills error, while TargetProblem
 * returns the reason itself and is empty on success.
 */
#include "workflow/DiscCopy.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "workflow/ErrorText.h"
#include "workflow/MediaText.h"
#include "workflow/RecordingJob.h"

namespace workflow {

std::string CopyImagePath(std::string& error) {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path folder;
  // A relative XDG_CACHE_HOME is passed over in favour of HOME.
  if (cache && *cache == '/') {
    folder = cache;
  } else if (home && *home) {
    folder = std::filesystem::path(home) / ".cache";
  } else {
    error = "no cache folder: neither XDG_CACHE_HOME nor HOME is set";
    return {};
  }
  folder /= "ombrel";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = "cannot make the cache folder " + folder.string() + ": " + ec.message();
    return {};
  }
  // The process ID keeps copies running at the same time from sharing an image.
  return (folder / ("copy-" + std::to_string(getpid()) + ".iso")).string();
}

std::string TargetProblem(engine::TKorvendPro& kvnd, uint32_t sectors) {
  if (!MakeDriveReady(kvnd)) {
    const std::string sense = kvnd.DescribeLastSense();
    kvnd.GetLastErrorText();
    return "no disc ready in the target drive" + (sense.empty() ? "" : ": " + sense);
  }
  if (!kvnd.IsWriter()) return "the target drive cannot write discs";
  const uint8_t type = kvnd.GetMediaType();
  const bool overwrites = IsOverwritableMedium(type) || IsDvdRw(type);
  if (!overwrites && !kvnd.IsWritable()) return "the disc in the target drive is not writable";
  // Rewritable media count their whole capacity, as old data may be overwritten; others count only
  // free blocks. A negative total becomes 0, since -1 cast to unsigned would pass as 4294967295
  // blocks.
  const uint32_t room = overwrites ? static_cast<uint32_t>(std::max(kvnd.GetTotalBlocks(), 0)) : kvnd.GetFreeBlocks();
  if (room < sectors) {
    return "the disc in the target drive (" + MediaDisplayName(type) + ") has room for " + FormatThousands(room) +
           " blocks; the copy needs " + FormatThousands(sectors);
  }
  return {};
}

TRemoveOnExit::~TRemoveOnExit() {
  if (!path_.empty()) unlink(path_.c_str());
}

}  // namespace workflow
