/*
 * Installs itself through BlockDeviceOpener for one path for its lifetime, so that each open of
 * that path returns the real device wrapped in a FaultyBlockDevice. Every wrapper shares this
 * object's FaultState. The accessors read the shared counts under its mutex.
 */
#include "support/FaultyDisk.h"

#include "support/FaultyBlockDevice.h"

namespace testsupport {

FaultyDisk::FaultyDisk(const std::string& path, const FaultPlan& plan)
    : path_(path), state_(std::make_shared<FaultState>()) {
  state_->Plan = plan;
  platform::BlockDeviceOpener::Install(path_, this);
}

FaultyDisk::~FaultyDisk() { platform::BlockDeviceOpener::Install(path_, nullptr); }

void FaultyDisk::SetPlan(const FaultPlan& plan) {
  {
    std::lock_guard lock(state_->Mutex);
    state_->Plan = plan;
    // The counts, altered sectors and failed reads start again with each plan, so
    // PowerCutAfterWrites counts from this call.
    state_->Writes = 0;
    state_->Flushes = 0;
    state_->AlteredSectors.clear();
    state_->FailedReads.clear();
  }
  // The notify comes after the lock is released; it wakes writes waiting at the stall sector so
  // that they test the new plan.
  state_->PlanChanged.notify_all();
}

int64_t FaultyDisk::Writes() {
  std::lock_guard lock(state_->Mutex);
  return state_->Writes;
}

int64_t FaultyDisk::Flushes() {
  std::lock_guard lock(state_->Mutex);
  return state_->Flushes;
}

bool FaultyDisk::Stalled() {
  std::lock_guard lock(state_->Mutex);
  return state_->Stalled > 0;
}

std::set<int64_t> FaultyDisk::FailedReads() {
  std::lock_guard lock(state_->Mutex);
  return state_->FailedReads;
}

std::shared_ptr<platform::BlockDevice> FaultyDisk::Open(const std::string& path,
                                                        const platform::BlockDeviceMode& mode, int& error) {
  std::shared_ptr<platform::BlockDevice> real = OpenReal(path, mode, error);
  // A failed real open returns null, with error as OpenReal set it.
  if (real == nullptr) return nullptr;
  return std::make_shared<FaultyBlockDevice>(std::move(real), state_);
}

}  // namespace testsupport
