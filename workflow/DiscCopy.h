// A disc copied to another disc, as both front ends do it: the source is
// read into an image in the user's cache folder (TDiscReadJob), the target
// checked for room before anything is read where it is already in a drive
// of its own, and the image recorded onto it from sector 0 with verify,
// then removed.
#pragma once

#include <cstdint>
#include <string>

#include "engine/krvKVNDPro.h"

namespace workflow {

// Where a copy keeps the image between reading and recording:
// ${XDG_CACHE_HOME:-~/.cache}/ombrel/copy-PID.iso (the folder is made).
// Empty, with the reason in error, when the folder cannot be made.
std::string CopyImagePath(std::string& error);

// Whether the medium in the selected drive can take an image of `sectors`
// from sector 0: empty when it can, else why not ("the disc in the target
// drive is not writable", "... holds 359,846 blocks; the copy needs ...").
std::string TargetProblem(engine::TKorvendPro& kvnd, uint32_t sectors);

// Removes a file when it goes out of scope (the copy's image, on every way out).
class TRemoveOnExit {
 public:
  explicit TRemoveOnExit(std::string path) : path_(std::move(path)) {}
  ~TRemoveOnExit();
  TRemoveOnExit(const TRemoveOnExit&) = delete;
  TRemoveOnExit& operator=(const TRemoveOnExit&) = delete;

 private:
  std::string path_;
};

}  // namespace workflow
