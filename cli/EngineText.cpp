#include "cli/EngineText.h"

#include <cstring>

namespace cli {

std::string EngineErrorText(engine::TKorvendPro& kvnd) {
  const int32_t code = kvnd.GetErrorCode();
  const bool imageFileError = code == engine::ecCreateFile || code == engine::ecWriteFile;
  const int32_t systemError = imageFileError ? kvnd.GetImageFileError() : 0;
  const std::string sense = kvnd.DescribeLastSense();
  const std::string advice = kvnd.AdviseOnLastSense();
  std::string text = kvnd.GetLastErrorText();
  if (!sense.empty()) text += " (" + sense + ")";
  if (systemError != 0) text += std::string(" (") + std::strerror(systemError) + ")";
  if (!advice.empty()) text += "\n  " + advice;
  return text;
}

}  // namespace cli
