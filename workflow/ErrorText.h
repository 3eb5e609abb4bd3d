// The engine's error texts as the front ends show them: the engine's own
// text with the reason behind it beside it.
#pragma once

#include <string>

#include "engine/krvKVNDPro.h"

namespace workflow {

// The pending error of the component, taken apart.
struct TEngineError {
  std::string Text;          // the engine's text ("Hardware Error 3072", "Aborted by user")
  std::string Sense;         // the drive's sense code with its meaning ("03/0C/00: write error"), or empty
  std::string Advice;        // plain words for that code and what to try, or empty
  std::string SystemReason;  // why an image file could not be created or written ("No space left on device"), or empty

  // "Text (Sense) (SystemReason)" and, on a line of its own, the advice.
  std::string Full() const;
};

// Reads the pending error; reading it clears it.
TEngineError TakeEngineError(engine::TKorvendPro& kvnd);

// The same as one text: the engine's pending error text, followed by the
// meaning of the drive's sense code when the error is one ("Hardware Error
// 768 (03/03/00: peripheral device write fault)") and, on a line of its
// own, the plain words for that code and what to try, or by the system's
// reason when an image file could not be created or written ("Error
// writing file \x.iso\ (No space left on device)").
std::string EngineErrorText(engine::TKorvendPro& kvnd);

}  // namespace workflow
