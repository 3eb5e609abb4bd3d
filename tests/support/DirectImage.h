// Writes a compilation's image straight to a file, in the order and at the
// places the layout gives (header, boot image, each file's data at its
// extent, zeros up to the image length), so that image tests can read the
// structures back with real readers without the image stream.
#pragma once

#include <string>

#include "engine/krvTreeTypes.h"

namespace testing_support {

// Lays the compilation out, builds its header and writes the image to
// path. Holes in the sources stay holes in the image file. Returns false
// with a reason in *error when something cannot be read or written.
bool WriteDirectImage(engine::TCompilation& c, const std::string& path, std::string* error = nullptr);

}  // namespace testing_support
