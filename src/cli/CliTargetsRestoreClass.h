// A restore onto several targets at once: one job per target on its own thread, the image's frames read and
// checked once and shared by the jobs, nothing written before every target is known to take the image. A
// target that fails does not stop the others; each target's errors are printed with its name, then one
// summary line per target (device, size, result, time).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transfer/TransferClassHeaders.h"

class TCliImage;

struct TCliRestoreTarget {
  std::string Path;
  // The letter of the volume the restore makes on it.
  char Letter = 0;
  int64_t Size = 0;
};

// Image is opened once more by every job; Opened serves the shared reading of the frames, and the caller has
// checked it against its seal, for all the jobs. Returns the exit status: 0 when every target was restored,
// 1 otherwise.
int CliTargetsRestore(const std::string& Image, TCliImage& Opened,
                      const std::vector<TCliRestoreTarget>& Targets, const TTransferOptions& Options);
