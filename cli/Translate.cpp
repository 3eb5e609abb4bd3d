/*
 * Points gettext at the catalogue folder found from the program's own location, and formats
 * printf-style texts into strings of any length.
 */
#include "cli/Translate.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace cli {
namespace {

constexpr const char* kTextDomain = "ombrel-cli";

std::string CatalogueFolder(const std::string& programFolder) {
  const std::filesystem::path folder(programFolder);
  // With an error code, a folder that cannot be examined counts as absent instead of throwing.
  std::error_code error;
  // The build tree puts the catalogues beside the program.
  if (std::filesystem::is_directory(folder / "share/locale", error)) return (folder / "share/locale").string();
  return (folder / OMBREL_LOCALE_FROM_PROGRAM).lexically_normal().string();
}

}  // namespace

void SetUpTranslations() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without /proc the system's catalogue folder (gettext's default) is used.
  if (!error) bindtextdomain(kTextDomain, CatalogueFolder(program.parent_path().string()).c_str());
  textdomain(kTextDomain);
}

std::string Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  // The measuring pass uses up its argument list, so the writing pass needs a copy.
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length));
    // The extra byte is the terminating null, which lands on the string's own: "12 files" measures
    // 8 and is written with room for 9.
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}

}  // namespace cli
