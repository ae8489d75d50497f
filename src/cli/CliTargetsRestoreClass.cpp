#include "cli/CliTargetsRestoreClass.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "cli/CliCommandsClass.h"
#include "cli/CliExceptionRequesterClass.h"
#include "cli/CliImageClass.h"
#include "cli/CliProgressRowsClass.h"
#include "cli/CliStopSignalsClass.h"
#include "common/Globals.h"
#include "discovery/DriveSizeText.h"
#include "log/ExceptionActionClass.h"
#include "transfer/SharedFramesSourceClass.h"
#include "transfer/TransferClassThread.h"
#include "transfer/TransferProfileClass.h"

namespace {

// The frames read ahead for all targets together (16 frames of the standard size). Measured on four targets:
// a window of 8, 16 or 32 MiB leaves about the same share of frames to be read again by targets that fell
// behind (they drift apart by whole large files, as each reads back what it wrote), so a larger one only
// costs memory.
constexpr int64_t kSharedFramesWindow = 8 << 20;
// Each target's job gathers frames to write in a buffer of its own; with several targets the standard 4 MiB
// each would be most of the run's memory, and the benchmark restores as fast with 1 MiB.
constexpr int64_t kTargetWriteBufferMax = 1 << 20;

using TClock = std::chrono::steady_clock;

std::string Padded(const std::string& Text, size_t Width) {
  return Text + std::string(Width > Text.size() ? Width - Text.size() : 0, ' ');
}

}  // namespace

int CliTargetsRestore(const std::string& Image, TCliImage& Opened,
                      const std::vector<TCliRestoreTarget>& Targets, const TTransferOptions& Options) {
  const size_t count = Targets.size();
  std::vector<std::string> names;
  for (const TCliRestoreTarget& target : Targets) names.push_back(target.Path);
  TSharedFramesSource source(Opened.Frames(), TSharedFramesSource::PlanOf(Opened.Files()), names,
                             kSharedFramesWindow);
  TCliProgressRows rows(stderr, isatty(fileno(stderr)) != 0, names);
  std::vector<TTransferProfile> profiles(count);
  std::vector<std::unique_ptr<TTransferClassThread>> threads;
  std::vector<TTransferClassThread*> running;
  std::vector<TClock::time_point> ended(count);
  TTransferOptions options = Options;
  options.WriteBufferSize = std::min(options.WriteBufferSize, kTargetWriteBufferMax);
  for (size_t i = 0; i < count; ++i) {
    profiles[i].SetTransferType(kTransferTypeRestore);
    profiles[i].SetDriveLetter(Targets[i].Letter);
    profiles[i].SetPhysicalDrivePath(Targets[i].Path);
    profiles[i].SetRestoreFileFullPath(Image);
    auto& thread = threads.emplace_back(std::make_unique<TTransferClassThread>());
    thread->TransferObj().SetTransferProfile(&profiles[i]);
    thread->TransferObj().SetTransferOptions(options);
    thread->TransferObj().SetSharedFrames(&source, i);
    thread->TransferObj().SetImageSealChecked(true);
    thread->SetLog(ProgramLog);
    thread->SetLabelA(&rows.Row(i).LabelA());
    thread->SetLabelB(&rows.Row(i).LabelB());
    thread->SetLabelP(&rows.Row(i).LabelP());
    thread->SetProgressBar(&rows.Row(i).Bar());
    thread->SetMainExceptionAction([](TThread*, const std::exception& E) {
      TCliExceptionRequester requester;
      ExceptionActionRun(E, requester);
    });
    running.push_back(thread.get());
  }
  const TClock::time_point started = TClock::now();
  const auto seconds = [&](size_t i) { return std::chrono::duration<double>(ended[i] - started).count(); };
  const auto result = [&](size_t i) -> std::string {
    TTransferClassThread& thread = *threads[i];
    if (thread.OperationResult())
      return thread.WarningMessageLines().empty() ? "restored" : "restored, may not boot";
    if (thread.TransferObj().StopRequested()) return "stopped, incomplete";
    if (source.TargetHeldBack(i)) return "not written";
    if (!source.TargetPassed(i)) return "refused";
    return "failed";
  };
  // Each target is reported as it ends, so that its stick can be taken while others are written. A target
  // that stops answering cannot be given up: its thread is inside a write to it, and the run ends only when
  // that returns (the stick answers or is pulled out); so once half are done, the run says whom it waits for.
  std::vector<bool> done(count);
  size_t endedCount = 0;
  for (size_t i = 0; i < count; ++i) {
    threads[i]->SetOnTerminate([&, i](TThread*) {
      ended[i] = TClock::now();
      done[i] = true;
      ++endedCount;
      char time[32];
      std::snprintf(time, sizeof time, "%.1f s", seconds(i));
      rows.Say(names[i] + ": " + result(i) + " (" + time + ")");
      if (endedCount == count || count - endedCount > endedCount) return;
      std::string waiting;
      for (size_t other = 0; other < count; ++other) {
        if (!done[other]) waiting += (waiting.empty() ? "" : ", ") + names[other];
      }
      rows.Say("velloran-cli: waiting for " + waiting +
               (count - endedCount == 1 ? "; Ctrl-C stops it" : "; Ctrl-C stops them"));
    });
  }
  {
    TCliStopSignals signals(running);
    for (auto& thread : threads) thread->Start();
    for (auto& thread : threads) thread->WaitFor();
  }
  rows.Finish();

  size_t restored = 0;
  size_t width = 0;
  for (const std::string& name : names) width = std::max(width, name.size());
  for (size_t i = 0; i < count; ++i) {
    const TTransferClassThread& thread = *threads[i];
    const char* name = names[i].c_str();
    for (const std::string& line : thread.NoticeLines())
      std::fprintf(stderr, "  %s: note: %s\n", name, line.c_str());
    for (const std::string& line : thread.ErrorMessageLines())
      std::fprintf(stderr, "  %s: %s\n", name, line.c_str());
    for (const std::string& line : thread.WarningMessageLines()) {
      std::fprintf(stderr, "  %s: warning: %s\n", name, line.c_str());
    }
    if (thread.OperationResult()) ++restored;
  }
  std::fprintf(stderr, "velloran-cli: %zu of %zu targets restored\n", restored, count);
  for (size_t i = 0; i < count; ++i) {
    std::fprintf(stderr, "  %s  %12s  %-22s %7.1f s\n", Padded(names[i], width).c_str(),
                 DriveSizeToText(Targets[i].Size).c_str(), result(i).c_str(), seconds(i));
  }
  return restored == count ? kCliExitSuccess : kCliExitErrors;
}
