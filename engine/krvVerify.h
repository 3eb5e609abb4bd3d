// Verify after a recording: the image is produced once more from the same
// compilation (or read again from the image file that was burnt) and
// compared, block by block, with what the medium or the written image file
// gives back. The write thread runs it after a successful write, in the
// state VERIFYING, and reports it through OnVerifyDone before OnWriteDone.
#pragma once

#include <cstdint>
#include <string>

#include "engine/krvSCSIDefs.h"
#include "engine/krvTreeTypes.h"

namespace engine {

class TKorvendPro;

// Reads back what the recording wrote (from the drive at the recording's
// start address, or from the image file written) and compares it with the
// image produced again. True when every sector matched; the outcome with
// the first bad sector and its file is left in FVerifyOutcome. Runs on the
// write thread after the writer and the producer ended; Abort ends it.
bool VerifyRecording(TCompilation& c, TSCSIDevice* device);

// Reports the end of a verify: message 1127 (failed, file id) to the
// message window, or the handler called on this thread without one.
void ReportVerifyDone(platform::TMessageWindow* window, TKorvendPro* engine, const TVerifyDoneEvent& handler,
                      const TVerifyOutcome& outcome);

// The index of the file whose data holds sector `lba` of the compilation
// recorded from its start address; -1 when the sector belongs to no file's
// data (volume structures, directories, padding).
int32_t FileAtSector(const TCompilation& c, int64_t lba);

// The compilation path of entry `index` ("\folder\file.txt"); empty when
// there is no such entry.
std::u16string EntryPath(const TCompilation& c, int32_t index);

// One line about the outcome for the front ends: "Verify passed: ..." or
// "Verify failed: sector N (\path) ...".
std::string VerifyOutcomeText(const TCompilation& c);

}  // namespace engine
