// A block device that passes everything to a real one except the faults of its plan (see
// FaultyBlockDeviceHeaders.h). Tests put it under the engine with FaultyDisk.
#pragma once

#include <memory>

#include "platform/BlockDevice.h"
#include "support/FaultyBlockDeviceHeaders.h"

namespace testsupport {

class FaultyBlockDevice : public platform::BlockDevice {
 public:
  FaultyBlockDevice(std::shared_ptr<platform::BlockDevice> real, std::shared_ptr<FaultState> state);

  int ReadAt(uint64_t offset, void* buffer, size_t size, size_t& done) override;
  int WriteAt(uint64_t offset, const void* buffer, size_t size, size_t& done) override;
  int Flush() override;
  void WriteBackStart(uint64_t offset, uint64_t size) override;
  int Size(uint64_t& bytes) override;
  int Control(unsigned long request, void* argument) override;

 private:
  std::shared_ptr<platform::BlockDevice> real_;
  std::shared_ptr<FaultState> state_;
};

}  // namespace testsupport
