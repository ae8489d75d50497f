// What a backup run and a restore run share: the caller's settings and events, the image, the stop request
// and the counts of bytes done for the progress events.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "transfer/TransferClassHeaders.h"

class TTransferImage;
class TTransferProfile;

class TTransferRun {
 protected:
  TTransferRun(const TTransferLocalOptions& Options, TTransferImage& TransferImage, const std::atomic<bool>& StopFlag)
      : LocalOptions(Options), Image(TransferImage), StopRequested(StopFlag) {}

  const TTransferProfile& Profile() const { return *LocalOptions.TransferProfile; }
  // "X:\" of the profile's drive letter.
  std::string DriveRoot() const;
  // Raises TBackupStoppedException or TRestoreStoppedException once the caller asked the run to stop.
  void StopCheck() const;

  template <typename TEvent, typename... TArgs>
  static void Fire(const TEvent& Event, const TArgs&... Args) {
    if (Event) Event(Args...);
  }
  // Fires an event that carries a ContinueFlag, preset to true; returns the flag.
  template <typename TEvent, typename... TArgs>
  static bool FireContinue(const TEvent& Event, const TArgs&... Args) {
    bool next = true;
    if (Event) Event(Args..., next);
    return next;
  }
  // Runs Steps, then Finish in every case; an exception of Steps wins over one of Finish.
  template <typename TSteps, typename TFinish>
  static bool RunThenFinish(TSteps Steps, TFinish Finish) {
    bool result = false;
    try {
      result = Steps();
    } catch (...) {
      try {
        Finish();
      } catch (...) {
        // The step's own failure is the one the user has to hear about.
      }
      throw;
    }
    Finish();
    return result;
  }

  const TTransferLocalOptions& LocalOptions;
  TTransferImage& Image;
  const std::atomic<bool>& StopRequested;
  int64_t FileSizeTotoal = 0;
  int64_t FileSizeDone = 0;
};
