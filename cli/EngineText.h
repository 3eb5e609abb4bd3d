// The engine's error texts as the command line shows them: the engine's
// own text with the reason behind it beside it.
#pragma once

#include <string>

#include "engine/krvKVNDPro.h"

namespace cli {

// The engine's pending error text, followed by the meaning of the drive's
// sense code when the error is one ("Hardware Error 768 (03/03/00:
// peripheral device write fault)") and, on a line of its own, the plain
// words for that code and what to try, or by the system's reason when an image file could not be
// created or written ("Error writing file \x.iso\ (No space left on
// device)"). Reading it clears the pending error.
std::string EngineErrorText(engine::TKorvendPro& kvnd);

}  // namespace cli
