// The files a restore has written and not yet checked, in the order they were written. A restore writes a
// group of files first and then announces and checks them one after another, so that the drive takes the
// group's bytes back and gives them again in a few large transfers instead of one small round trip per
// file. A group is full at a bound of files and bytes, and at once when a file failed.
#pragma once

#include <cstdint>
#include <vector>

#include "transfer/RestoreGroupClassHeaders.h"

class TRestoreGroup {
 public:
  // The bound of the bytes of a group's files: the files of one frame keep their bytes until they are
  // checked.
  void SetBytesMax(int64_t Bytes);
  void Add(TWrittenFile File);
  bool Full() const;
  // The files in writing order; the group is empty afterwards.
  std::vector<TWrittenFile> Take();

 private:
  struct TLocalVariables {
    std::vector<TWrittenFile> Files;
    int64_t Bytes = 0;
  };

  struct TLocalOptions {
    int64_t BytesMax = 4 << 20;
  };

  TLocalOptions LocalOptions;
  TLocalVariables LocalVariables;
};
