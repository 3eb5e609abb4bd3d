#include "support/ImageTools.h"

#include <sstream>

#include "support/RunTool.h"

namespace testing_support {

bool HasXorrisoProblems(const std::string& output) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Found hidden El-Torito image") != std::string::npos) continue;
    for (const char* level : {": WARNING :", ": SORRY :", ": FAILURE :", ": FATAL :", ": ABORT :"}) {
      if (line.find(level) != std::string::npos) return true;
    }
  }
  return false;
}

XorrisoFiles ListXorrisoFiles(const std::string& image) {
  const ToolResult listing =
      RunTool("xorriso -report_about WARNING -indev " + ShellQuote(image) + " -find / -type f -exec lsdl --");
  XorrisoFiles files{listing.Status, listing.Output, {}};
  // "-r-xr-xr-x    1 0        0          100000 Dec 15 06:59 '/a/b.bin'"
  std::istringstream lines(listing.Output);
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find('\''), close = line.rfind('\'');
    if (line.empty() || line[0] != '-' || open == std::string::npos || close <= open) continue;
    std::istringstream fields(line.substr(0, open));
    std::string permissions, links, user, group;
    uint64_t size = 0;
    if (fields >> permissions >> links >> user >> group >> size) {
      files.Sizes[line.substr(open + 1, close - open - 1)] = size;
    }
  }
  return files;
}

int64_t VolumeSectors(const std::string& image) {
  const std::string info = RunTool("isoinfo -d -i " + ShellQuote(image)).Output;
  const std::string key = "Volume size is: ";
  const size_t at = info.find(key);
  return at == std::string::npos ? -1 : std::stoll(info.substr(at + key.size()));
}

std::map<std::string, std::vector<std::string>> IsoListing(const std::string& image) {
  const std::string header = "Directory listing of ";
  std::map<std::string, std::vector<std::string>> dirs;
  std::string current;
  std::istringstream lines(RunTool("isoinfo -l -i " + ShellQuote(image)).Output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(header, 0) == 0) {
      current = line.substr(header.size());
      dirs[current];
      continue;
    }
    // "----------   0    0    0     5 Dec 15 2026 [    200 00]  TOP.TXT "
    const size_t mark = line.find("]  ");
    if (line.empty() || (line[0] != 'd' && line[0] != '-') || mark == std::string::npos) continue;
    std::string name = line.substr(mark + 3);
    if (!name.empty() && name.back() == ' ') name.pop_back();
    if (name != "." && name != "..") dirs[current].push_back(name);
  }
  return dirs;
}

}  // namespace testing_support
