#include "engine/krvSenseText.h"

#include <cstdio>

namespace engine {
namespace {

constexpr const char* kSenseKeyNames[16] = {
    "no sense",        "recovered error", "not ready",      "medium error",
    "hardware error",  "illegal request", "unit attention", "data protect",
    "blank check",     "vendor specific", "copy aborted",   "aborted command",
    "equal",           "volume overflow", "miscompare",     "completed",
};

struct SenseMeaning {
  uint8_t Asc;
  uint8_t Ascq;  // kAnyQualifier: every qualifier of the ASC without its own line
  const char* Text;
};

// The codes recorders answer with while they read, write, format and
// erase, as MMC names them.
constexpr SenseMeaning kSenseMeanings[] = {
    {0x00, 0x00, "no additional sense information"},
    {0x00, 0x16, "operation in progress"},
    {0x02, 0x00, "no seek complete"},
    {0x03, 0x00, "peripheral device write fault"},
    {0x04, 0x00, "not ready, cause not reportable"},
    {0x04, 0x01, "becoming ready"},
    {0x04, 0x02, "not ready, initializing command required"},
    {0x04, 0x03, "not ready, manual intervention required"},
    {0x04, 0x04, "not ready, format in progress"},
    {0x04, 0x07, "not ready, operation in progress"},
    {0x04, 0x08, "not ready, long write in progress"},
    {0x04, kAnyQualifier, "not ready"},
    {0x05, 0x00, "no response to selection"},
    {0x06, 0x00, "no reference position found"},
    {0x08, 0x00, "communication failure"},
    {0x09, 0x00, "track following error"},
    {0x09, 0x01, "tracking servo failure"},
    {0x09, 0x02, "focus servo failure"},
    {0x09, 0x03, "spindle servo failure"},
    {0x0C, 0x00, "write error"},
    {0x0C, 0x07, "write error, recovery needed"},
    {0x0C, 0x09, "write error, loss of streaming"},
    {0x0C, 0x0A, "write error, padding blocks added"},
    {0x0C, kAnyQualifier, "write error"},
    {0x11, 0x00, "unrecovered read error"},
    {0x11, 0x05, "L-EC uncorrectable error"},
    {0x11, 0x06, "CIRC unrecovered error"},
    {0x11, kAnyQualifier, "unrecovered read error"},
    {0x15, 0x00, "random positioning error"},
    {0x1A, 0x00, "parameter list length error"},
    {0x20, 0x00, "invalid command operation code"},
    {0x21, 0x00, "logical block address out of range"},
    {0x21, 0x02, "invalid address for write"},
    {0x24, 0x00, "invalid field in CDB"},
    {0x25, 0x00, "logical unit not supported"},
    {0x26, 0x00, "invalid field in parameter list"},
    {0x27, 0x00, "write protected"},
    {0x28, 0x00, "medium may have changed"},
    {0x29, 0x00, "power on, reset or bus device reset occurred"},
    {0x29, kAnyQualifier, "power on or reset occurred"},
    {0x2A, 0x00, "parameters changed"},
    {0x2C, 0x00, "command sequence error"},
    {0x30, 0x00, "incompatible medium installed"},
    {0x30, 0x02, "cannot read medium, incompatible format"},
    {0x30, 0x05, "cannot write medium, incompatible format"},
    {0x30, 0x06, "cannot format medium, incompatible medium"},
    {0x30, 0x07, "cleaning failure"},
    {0x30, kAnyQualifier, "incompatible medium installed"},
    {0x31, 0x00, "medium format corrupted"},
    {0x31, 0x01, "format command failed"},
    {0x3A, 0x00, "medium not present"},
    {0x3A, 0x01, "medium not present, tray closed"},
    {0x3A, 0x02, "medium not present, tray open"},
    {0x3A, kAnyQualifier, "medium not present"},
    {0x3E, 0x00, "logical unit has not self-configured yet"},
    {0x44, 0x00, "internal target failure"},
    {0x53, 0x00, "media load or eject failed"},
    {0x53, 0x02, "medium removal prevented"},
    {0x57, 0x00, "unable to recover table of contents"},
    {0x5D, 0x00, "failure prediction threshold exceeded"},
    {0x63, 0x00, "end of user area encountered on this track"},
    {0x64, 0x00, "illegal mode for this track"},
    {0x64, 0x01, "invalid packet size"},
    {0x6F, 0x00, "copy protection key exchange failure, authentication failure"},
    {0x72, 0x00, "session fixation error"},
    {0x72, 0x01, "session fixation error writing lead-in"},
    {0x72, 0x02, "session fixation error writing lead-out"},
    {0x72, 0x03, "session fixation error, incomplete track in session"},
    {0x72, 0x04, "empty or partially written reserved track"},
    {0x72, 0x05, "no more track reservations allowed"},
    {0x72, kAnyQualifier, "session fixation error"},
    {0x73, 0x00, "CD control error"},
    {0x73, 0x01, "power calibration area almost full"},
    {0x73, 0x02, "power calibration area is full"},
    {0x73, 0x03, "power calibration area error"},
    {0x73, 0x04, "program memory area update failure"},
    {0x73, 0x05, "program memory area is full"},
    {0x73, kAnyQualifier, "CD control error"},
};

// Plain words for the codes a user meets while writing, reading and
// erasing, with what helps where something does.
constexpr SenseAdvice kSenseAdvice[] = {
    {0x04, kAnyQualifier, "The drive is busy or not ready yet",
     "wait until the drive has finished what it is doing and try again"},
    {0x09, kAnyQualifier, "The drive lost the track of the disc",
     "clean the disc, choose a slower speed or use another brand of media"},
    {0x0C, 0x09, "The data did not reach the drive fast enough",
     "keep buffer underrun protection on, choose a slower speed or a larger cache"},
    {0x0C, kAnyQualifier, "The drive could not write the disc at one place",
     "choose a slower speed or use another brand of media"},
    {0x11, kAnyQualifier, "The drive could not read the disc at one place",
     "clean the disc and try again; a scratched or aged disc may stay unreadable"},
    {0x21, 0x00, "The recording does not fit where the drive can write",
     "put less in the compilation or use a disc with more free space"},
    {0x21, 0x02,
     "The drive refused to write where the recording was to continue: the disc may be closed or written by "
     "another program",
     "use a new disc"},
    {0x27, kAnyQualifier, "The disc is write-protected", "remove the write protection or use another disc"},
    {0x28, 0x00, "The disc was changed or reloaded", "check the disc in the drive and start again"},
    {0x29, kAnyQualifier, "The drive was reset (power or bus reset)",
     "check the drive's cable and power supply and start again"},
    {0x30, 0x02, "The drive cannot read this kind of disc", "put the disc in another drive"},
    {0x30, 0x05, "The drive cannot write this kind of disc", "use a kind of disc the drive can write"},
    {0x30, 0x06, "The drive cannot format this kind of disc", "use a kind of disc the drive can format"},
    {0x30, kAnyQualifier, "The drive cannot use this kind of disc", "use a kind of disc the drive supports"},
    {0x31, 0x01, "The drive could not format the disc", "erase the disc fully or use another disc"},
    {0x31, kAnyQualifier, "The disc's format is damaged", "erase the disc fully or use a new disc"},
    {0x3A, 0x02, "There is no disc in the drive and the tray is open", "insert a disc and close the tray"},
    {0x3A, kAnyQualifier, "There is no disc in the drive", "insert a disc"},
    {0x3E, 0x00, "The drive is still starting up", "wait a moment and try again"},
    {0x44, 0x00, "The drive reported an internal failure",
     "switch the drive off and on again; if it happens again, the drive may be faulty"},
    {0x53, 0x02, "Another program keeps the tray locked", "close the program that uses the drive and try again"},
    {0x57, 0x00, "The drive could not read the disc's table of contents",
     "clean the disc or try it in another drive"},
    {0x5D, kAnyQualifier, "The drive predicts its own failure", "save your data and replace the drive"},
    {0x63, 0x00, "The disc is full", "use a disc with more free space"},
    {0x6F, kAnyQualifier, "The disc is copy-protected and refused access", nullptr},
    {0x72, kAnyQualifier, "The drive could not close the session",
     "choose a slower speed or use another brand of media"},
    {0x73, 0x01, "The disc's calibration area is almost used up",
     "finalize the disc soon; few further sessions can be added"},
    {0x73, 0x02, "The disc's calibration area is used up: it takes no more recordings", "use a new disc"},
    {0x73, 0x03, "The drive could not calibrate its laser for this disc (power calibration failure)",
     "choose a slower speed or use another brand of media"},
};

const SenseMeaning* FindMeaning(uint8_t asc, uint8_t ascq) {
  for (const SenseMeaning& m : kSenseMeanings) {
    if (m.Asc == asc && m.Ascq == ascq) return &m;
  }
  return nullptr;
}

}  // namespace

const char* SenseKeyName(uint8_t senseKey) { return kSenseKeyNames[senseKey & 0x0F]; }

const char* AdditionalSenseMeaning(uint8_t asc, uint8_t ascq) {
  if (const SenseMeaning* exact = FindMeaning(asc, ascq)) return exact->Text;
  if (const SenseMeaning* shared = FindMeaning(asc, kAnyQualifier)) return shared->Text;
  return nullptr;
}

std::span<const SenseAdvice> SenseAdviceTable() { return kSenseAdvice; }

const SenseAdvice* FindSenseAdvice(uint8_t asc, uint8_t ascq) {
  const SenseAdvice* shared = nullptr;
  for (const SenseAdvice& advice : kSenseAdvice) {
    if (advice.Asc != asc) continue;
    if (advice.Ascq == ascq) return &advice;
    if (advice.Ascq == kAnyQualifier) shared = &advice;
  }
  return shared;
}

std::string AdviseOnSense(uint8_t asc, uint8_t ascq) {
  const SenseAdvice* advice = FindSenseAdvice(asc, ascq);
  if (!advice) return {};
  std::string text = std::string(advice->Reason) + ".";
  if (advice->Remedy) text += std::string(" Try: ") + advice->Remedy + ".";
  return text;
}

std::string DescribeSense(std::optional<uint8_t> senseKey, uint8_t asc, uint8_t ascq) {
  char codes[16];
  if (senseKey) {
    std::snprintf(codes, sizeof codes, "%02X/%02X/%02X", *senseKey & 0x0F, asc, ascq);
  } else {
    std::snprintf(codes, sizeof codes, "%02X/%02X", asc, ascq);
  }
  const char* meaning = AdditionalSenseMeaning(asc, ascq);
  if (!meaning) meaning = senseKey ? SenseKeyName(*senseKey) : "unknown sense code";
  return std::string(codes) + ": " + meaning;
}

}  // namespace engine
