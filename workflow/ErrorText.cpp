/*
 * Takes the engine's pending error apart into a record and joins its non-empty parts into one
 * message. Taking the error uses it up, so a caller that needs both the parts and the message must
 * keep the record.
 */
#include "workflow/ErrorText.h"

#include <cstring>

namespace workflow {

std::string TEngineError::Full() const {
  std::string text = Text;
  if (!Sense.empty()) text += " (" + Sense + ")";
  if (!SystemReason.empty()) text += " (" + SystemReason + ")";
  if (!Advice.empty()) text += "\n  " + Advice;
  return text;
}

TEngineError TakeEngineError(engine::TKorvendPro& kvnd) {
  TEngineError error;
  const int32_t code = kvnd.GetErrorCode();
  // For other codes the number stays 0, so no system reason is added to them.
  const bool imageFileError = code == engine::ecCreateFile || code == engine::ecWriteFile;
  const int32_t systemError = imageFileError ? kvnd.GetImageFileError() : 0;
  // The sense and its advice are read before the text, which clears them.
  error.Sense = kvnd.DescribeLastSense();
  error.Advice = kvnd.AdviseOnLastSense();
  error.Text = kvnd.GetLastErrorText();
  if (systemError != 0) error.SystemReason = std::strerror(systemError);
  return error;
}

std::string EngineErrorText(engine::TKorvendPro& kvnd) { return TakeEngineError(kvnd).Full(); }

}  // namespace workflow
