// The hand-over of work to the main thread, which owns every window. The programs install one dispatcher:
// the windowed programs one on their toolkit's loop, tests and the command-line program a plain loop.
#pragma once

#include <functional>

#include "common/ThreadClassHeaders.h"

class TMainThreadDispatcher {
 public:
  virtual ~TMainThreadDispatcher();

  virtual bool IsMainThread() const = 0;
  // Hands Method to the main thread and returns at once; hand-overs run in the order they were given.
  virtual void Queue(std::function<void()> Method) = 0;
  // Main thread only: runs hand-overs until none is waiting and Done() is true. Done is asked whenever the
  // queue is empty and after every Wake().
  virtual void RunUntil(const std::function<bool()>& Done) = 0;
  // Any thread: makes a running RunUntil ask Done() again.
  virtual void Wake() = 0;

  // Main thread: from now on calls Ready on the main thread whenever Descriptor has data to read, until
  // DescriptorUnwatch. False when this loop cannot watch descriptors; the owner then polls them itself.
  virtual bool DescriptorWatch(int Descriptor, std::function<void()> Ready);
  virtual void DescriptorUnwatch(int Descriptor);

  // Runs Method on the main thread and returns when it has run; an exception it raises is raised here.
  // On the main thread Method runs at once. Throws EThreadError when the dispatcher goes away first.
  void Synchronize(const std::function<void()>& Method);
};

// Installs the program's dispatcher (nullptr removes it). It must outlive every thread that uses it.
void MainThreadDispatcherInstall(TMainThreadDispatcher* Dispatcher);
// The installed dispatcher, or nullptr.
TMainThreadDispatcher* MainThreadDispatcherGet();
