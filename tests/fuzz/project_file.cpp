// A project file (File > Open Compilation, --project FILE): any text either
// is refused with the number of its first wrong line and the project left
// as it was, or gives a project that saves to a text which reads back as
// the same project.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "workflow/ProjectFile.h"

namespace {

using workflow::TProject;

// A project unlike any a parse gives, to see that a refused text left it alone.
TProject Sentinel() {
  TProject project;
  project.Paths = {"/sentinel"};
  project.Compilation.Label = u"untouched";
  project.RenameLongNames = false;
  return project;
}

std::string TextOf(const TProject& project) {
  std::string text, error;
  if (!workflow::ProjectText(project, text, error)) std::abort();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  TProject project = Sentinel();
  const std::string untouched = TextOf(project);
  std::string error;
  if (!workflow::ParseProject(input, project, error)) {
    if (error.empty() || TextOf(project) != untouched) std::abort();
    return 0;
  }
  // What was read can be saved, and what is saved reads back the same.
  const std::string saved = TextOf(project);
  TProject again = Sentinel();
  if (!workflow::ParseProject(saved, again, error) || TextOf(again) != saved) std::abort();
  return 0;
}
