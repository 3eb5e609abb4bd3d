// What the image readers say about an image, parsed: xorriso's file list
// and its problem reports, isoinfo's volume size and ISO 9660 listing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// xorriso reports problems as "xorriso : WARNING : ..." and worse. A boot
// image that no file names draws a note meant for image changes only; it is
// not counted.
bool HasXorrisoProblems(const std::string& output);

struct XorrisoFiles {
  int Status = -1;
  std::string Output;
  std::map<std::string, uint64_t> Sizes;  // path on the disc -> size
};

// Every file xorriso finds in the image, with its size.
XorrisoFiles ListXorrisoFiles(const std::string& image);

// The volume space size in sectors, as isoinfo reads it; -1 when unknown.
int64_t VolumeSectors(const std::string& image);

// The entries of each directory of the plain ISO 9660 hierarchy as isoinfo
// lists them ("." and ".." left out), by directory path.
std::map<std::string, std::vector<std::string>> IsoListing(const std::string& image);

}  // namespace testing_support
