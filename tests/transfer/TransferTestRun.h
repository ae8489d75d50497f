// Runs one transfer on its thread as the programs do, and what it ended with.
#pragma once

#include <string>
#include <vector>

#include "TransferTestServices.h"
#include "transfer/TransferClassThread.h"
#include "transfer/TransferProfileClass.h"

namespace transfertest {

struct Outcome {
  bool result = false;
  std::vector<std::string> lines;
  // Exceptions the thread had no reason for.
  std::vector<std::string> unexpected;
};

inline Outcome TransferRun(TTransferClassThread& thread, TTransferProfile& profile,
                           const TTransferOptions& options, TransferServices& services) {
  Outcome outcome;
  thread.TransferObj().SetTransferProfile(&profile);
  thread.TransferObj().SetTransferOptions(options);
  thread.SetLog(&services.Log());
  thread.SetMainExceptionAction(
      [&](TThread*, const std::exception& E) { outcome.unexpected.push_back(E.what()); });
  thread.Start();
  thread.WaitFor();
  outcome.result = thread.OperationResult();
  outcome.lines = thread.ErrorMessageLines();
  return outcome;
}

}  // namespace transfertest
