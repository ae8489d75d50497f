// Puts FaultyBlockDevice under one disk path for as long as it lives: every open of the disk in this process
// (raw-disk handles, the volume table, the FAT driver), by any thread, gets the real device wrapped in one,
// all sharing one plan and one count of writes. Other disks open as usual.
//
//   testsupport::FaultPlan plan;
//   plan.WriteFailSector = 123456;
//   testsupport::FaultyDisk faulty(targetImage, plan);
//   ... run the real restore onto targetImage: the write that reaches sector 123456 fails with EIO ...
//
// The plan may be changed while a transfer runs (from one of its events, say), so a fault can strike at a
// chosen step; the counts start again with each plan.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "platform/BlockDeviceOpener.h"
#include "support/FaultyBlockDeviceHeaders.h"

namespace testsupport {

class FaultyDisk : public platform::BlockDeviceOpener {
 public:
  explicit FaultyDisk(const std::string& path, const FaultPlan& plan = {});
  ~FaultyDisk() override;
  FaultyDisk(const FaultyDisk&) = delete;
  FaultyDisk& operator=(const FaultyDisk&) = delete;

  void SetPlan(const FaultPlan& plan);
  // Writes and flushes the devices of the disk were asked for since the plan was set.
  int64_t Writes();
  int64_t Flushes();
  // Whether a write waits at the plan's stall sector now.
  bool Stalled();
  // The first sectors of the reads that failed since the plan was set.
  std::set<int64_t> FailedReads();

  std::shared_ptr<platform::BlockDevice> Open(const std::string& path, const platform::BlockDeviceMode& mode,
                                              int& error) override;

 private:
  std::string path_;
  std::shared_ptr<FaultState> state_;
};

}  // namespace testsupport
