// XORs a whole file with the generator's output into a new file; applied to its own output it gives the
// input back, so the same call scrambles and unscrambles.
#pragma once

#include <cstdint>
#include <string>

#include "container/StreamEncryptionClass.h"

class TStreamEncryptionDecrypt : public TStreamEncryption {
 public:
  // The sequence is produced in blocks of this many bytes, each XOR-ed over the next piece of the file.
  static constexpr size_t BlockLength = 1048576;

  const std::string& FileFullPathEncryptSource() const { return LocalOptions.FileFullPathDecryptSource; }
  void SetFileFullPathEncryptSource(const std::string& Value) {
    LocalOptions.FileFullPathDecryptSource = Value;
  }
  const std::string& FileFullPathEncryptDestanation() const {
    return LocalOptions.FileFullPathDecryptDestanation;
  }
  void SetFileFullPathEncryptDestanation(const std::string& Value) {
    LocalOptions.FileFullPathDecryptDestanation = Value;
  }

  // ErrorCode: 0 done; 1 source file missing; 2 destination file exists; 3 source cannot be opened;
  // 4 destination cannot be created; 5 an error while transforming; 6 BuildInAlhorutmType is not 1.
  [[nodiscard]] bool DecryptNow(uint32_t& ErrorCode);
  // The same, keeping the code in LastErrorCode.
  [[nodiscard]] bool DecryptNow();

 private:
  struct TLocalOptions {
    std::string FileFullPathDecryptSource;
    std::string FileFullPathDecryptDestanation;
  };
  TLocalOptions LocalOptions;
};
