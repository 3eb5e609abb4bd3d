// Recording: starting a recording and the write thread that takes the
// cached image block by block and writes it out, then reports the end
// through OnWriteDone.
//
// The image-file target is complete here (SaveToISOFile). The drive target
// (BurnDisc, BurnISOImage: drive preparation, start address, WRITE (10) with
// its retries, closing of track, session or disc) arrives with the drive
// recording work; the places it goes are marked in krvCDBurner.cpp.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/krvSCSIDefs.h"
#include "engine/krvTreeTypes.h"

namespace engine {

class TKorvendPro;

// Creates (or replaces) the image file and starts writing the laid-out
// compilation into it. False when there is no layout (error 1, checked
// before the file is touched), when the file cannot be created (error 3
// with its path) or the recording cannot start (see StartRecording; the
// file it created is then removed again).
bool SaveToISOFile(TCompilation& c, TKorvendPro* engine, std::string_view fileName,
                   TWriteDoneEvent handler);

// Runs inside an operation its caller began (BeginOperation): the write
// thread ends it, and every false return has ended it already.
// Builds the header, starts the image stream, waits until its cache is
// primed and starts the write thread. True when the write thread runs; its
// outcome then arrives through the handler. False when the start is given
// up: error 1 when the image was not laid out (no thread started, no
// report); a source file that cannot be opened or an abort during priming
// (one report with WriteFailed when a handler is given).
bool StartRecording(TCompilation& c, TSCSIDevice* device, TKorvendPro* engine,
                    TWriteDoneEvent handler);

// The write thread's step: moves the front block of the cache into
// FTransferBuffer and returns its byte count (> 0), 0 when the stream has
// ended or was given up, -1 when no block is ready yet.
int32_t TakeCacheBlock(TCompilation& c);

class TWriteThread {
 public:
  // Creates the write thread and starts it in the compilation's writer
  // slot. False when no thread could be started.
  static bool Start(TCompilation& c, TSCSIDevice* device, TKorvendPro* engine);

 private:
  TWriteThread(TCompilation& c, TSCSIDevice* device, TKorvendPro* engine)
      : FCompilation(&c), FDevice(device), FEngine(engine) {}
  void Execute();
  void WriteStream();
  bool WriteBlock(int32_t count);
  void WriteFailed();
  void Finish();
  // Flushes and closes the image file; false (error 6 with its path) when
  // either fails.
  bool CloseImageFile();
  void Report();

  bool FFailed = false;
  TWriteDoneEvent FDoneHandler;
  TCompilation* FCompilation;
  TSCSIDevice* FDevice;  // none when the image goes to a file
  TKorvendPro* FEngine;  // Sender of OnWriteDone
};

}  // namespace engine
