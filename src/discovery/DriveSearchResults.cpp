/*
 * Keeps the drives of the latest search under one mutex: Begin empties the list and raises the
 * search number, and Add and IsCurrent compare against that number, so superseded searches change
 * nothing.
 */
#include "discovery/DriveSearchResults.h"

uint64_t TDriveSearchResults::Begin() {
  std::lock_guard lock(mutex_);
  drives_.clear();
  return ++current_;
}

void TDriveSearchResults::Clear() { Begin(); }

void TDriveSearchResults::Add(uint64_t Search, const TFullDriveinformation& Drive) {
  std::lock_guard lock(mutex_);
  if (Search == current_) drives_.push_back(Drive);
}

bool TDriveSearchResults::IsCurrent(uint64_t Search) const {
  std::lock_guard lock(mutex_);
  return Search == current_;
}

std::vector<TFullDriveinformation> TDriveSearchResults::Drives() const {
  std::lock_guard lock(mutex_);
  return drives_;
}
