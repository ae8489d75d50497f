// The main-thread hand-over of the windowed programs, on FLTK's event loop. Workers put their hand-overs in
// a queue and write one byte into a pipe that the loop watches (Fl::add_fd), so a worker never takes FLTK's
// lock and never waits for it; the main thread runs the hand-overs between events, also inside modal
// windows, which keep pumping the same loop.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "common/MainThreadDispatcherClass.h"

class TFltkDispatcher : public TMainThreadDispatcher {
 public:
  // Created on the main thread, which is the thread that runs FLTK.
  TFltkDispatcher();
  // Hand-overs still waiting are dropped; threads waiting in Synchronize get EThreadError.
  ~TFltkDispatcher() override;
  TFltkDispatcher(const TFltkDispatcher&) = delete;
  TFltkDispatcher& operator=(const TFltkDispatcher&) = delete;

  bool IsMainThread() const override;
  void Queue(std::function<void()> Method) override;
  // Runs the FLTK loop (events and hand-overs) until Done() is true.
  void RunUntil(const std::function<bool()>& Done) override;
  void Wake() override;
  // Watches Descriptor on the FLTK loop (Fl::add_fd); Ready runs on the main thread.
  bool DescriptorWatch(int Descriptor, std::function<void()> Ready) override;
  void DescriptorUnwatch(int Descriptor) override;
  // Main thread only: runs the hand-overs waiting now and returns.
  void ProcessMessages();

 private:
  static void PipeReadable(int fd, void* data);
  static void DescriptorReadable(int fd, void* data);
  void Signal();
  void CheckMainThread() const;

  const std::thread::id mainThread_;
  int pipeRead_ = -1;
  int pipeWrite_ = -1;
  std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
  std::map<int, std::function<void()>> watched_;  // main thread only
};
