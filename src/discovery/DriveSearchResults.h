// The drives a window's searches report, safe against overlapping searches: every search gets a number
// when it starts, and a search that a newer one has superseded adds nothing and finishes nothing. A device
// notification during a search thus starts a fresh search without two threads filling one array.
//
//   const uint64_t search = Results.Begin();                     // main thread, empties the list
//   thread->SetOnUnitedFound([&, search](const TFullDriveinformation& D) { Results.Add(search, D); });
//   thread->SetOnTerminate([&, search](TThread*) { if (Results.IsCurrent(search)) ListFill(Results.Drives());
//   });
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "discovery/DriveInformationClassHeaders.h"

class TDriveSearchResults {
 public:
  // Starts a new search and forgets what earlier ones found; returns the new search's number.
  uint64_t Begin();
  // Forgets every drive and supersedes any search still running (a page being left).
  void Clear();
  // Any thread: appends the drive when Search is the current search.
  void Add(uint64_t Search, const TFullDriveinformation& Drive);
  // True while no newer search has begun (and Clear was not called) since Search.
  bool IsCurrent(uint64_t Search) const;
  // A copy of the current search's drives, in the order reported.
  std::vector<TFullDriveinformation> Drives() const;

 private:
  mutable std::mutex mutex_;
  uint64_t current_ = 0;
  std::vector<TFullDriveinformation> drives_;
};
