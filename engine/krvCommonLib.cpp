/*
 * Rounds byte counts up to sectors and turns state and error numbers into display text. Nothing is
 * shared between the functions and no call order is needed. StateText returns pointers to fixed
 * strings, which the caller must not free, while ErrorText builds a new string on each call.
 */
#include "engine/krvCommonLib.h"

#include "engine/krvTreeTypes.h"
#include "platform/Text.h"

namespace engine {

// Testing the remainder, instead of adding 2047 before dividing, keeps sizes near the 64-bit limit
// from wrapping. 4097 bytes give 2 + 1 = 3 sectors.
int32_t SectorsFor(uint64_t size) {
  const uint64_t sectors = size / kSectorSize + (size % kSectorSize != 0 ? 1 : 0);
  return sectors > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sectors);
}

// The state is the index into the table, so a text's position is its state number: 0 gives " IDLE
// ", 11 the last one. The spaces around each text are part of it.
const char* StateText(uint16_t state) {
  static const char* const kTexts[] = {
      " IDLE ",           " WRITING ",           " ERASING ",
      " BACKGROUND FORMAT ", " CLOSING TRACK ",  " CLOSING DISC ",
      " PREPARING ",      " ABORTING ",          " IMPORTING SESSION ",
      " BURN ERROR: ABORTING ", " VERIFYING ",   " GEN. SM. REF ",
  };
  return state < sizeof kTexts / sizeof kTexts[0] ? kTexts[state] : "";
}

// The open, create, read and write messages drop the backslash pair when the name is empty.
std::string ErrorText(uint32_t code, const std::u16string& failedFileName) {
  const std::string name = platform::WideToAnsi(failedFileName);
  switch (code) {
    case ecNone: return "Unknown/No Error!";
    case ecNotPrepared: return "Data not prepared ";
    case ecOpenFile: return name.empty() ? "Error opening file" : "Error opening file \\" + name + "\\";
    case ecCreateFile:
      return name.empty() ? "Error creating file" : "Error creating file \\" + name + "\\";
    case ecAborted: return "Aborted by user";
    case ecReadFile: return name.empty() ? "Error reading file" : "Error reading file \\" + name + "\\";
    case ecWriteFile: return name.empty() ? "Error writing file" : "Error writing file \\" + name + "\\";
    case ecBusy: return "Another operation is running; wait for its end or abort it";
    case ecImageTooLarge: return "Image too large: more than 2147483616 sectors (4 TiB)";
    case ecFileTooLargeForUDF:
      return "File too large for the UDF bridge (more than 234 extents of 1 GiB) \\" + name + "\\";
    case ecTestWriteRefused: return "The drive cannot test-write this medium; nothing was written";
    case ecUnfinishedSession:
      return "The disc's last session was left unfinished by an interrupted recording: it takes no further "
             "session; nothing was written";
    case ecNoRoom: return "Data exceeds the room left on the medium; nothing was written";
    case ecBootFileMissing: return "Boot image not found in the compilation \\" + name + "\\";
    case ecBootCatalogPlace:
      return "Boot catalog cannot be placed at \\" + name +
             "\\: its folder is not in the compilation, or a folder or a file sharing its data has that name";
    // Here an empty name selects a different message, not a shorter one: no drive was chosen.
    case ecReadSource:
      return name.empty() ? "No source drive is selected" : "Error reading the source disc in \\" + name + "\\";
    // Codes without a case of their own are shown in decimal.
    default: return "Hardware Error " + std::to_string(code);
  }
}

}  // namespace engine
