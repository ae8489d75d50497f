// Device notifications: arrivals and removals of whole disks (the kernel's block-device uevents) and of
// virtual drives (an image file finished in, or deleted from, a virtual-drive folder). A burst of events,
// such as a stick announcing its disk and partitions, is reported once, shortly after it settles.
//
// Nothing runs on a thread of its own: the owner's loop watches Descriptors() and calls Process() on the
// main thread when one of them is readable. Register asks the installed main-thread dispatcher to do that
// (DescriptorWatch); a loop without that service polls the descriptors itself. Where the kernel's events
// cannot be received (containers), the log says so and virtual drives are still watched.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "discovery/DeviceNotificationClassHeaders.h"

class TDeviceNotification {
 public:
  TDeviceNotification() = default;
  ~TDeviceNotification();
  TDeviceNotification(const TDeviceNotification&) = delete;
  TDeviceNotification& operator=(const TDeviceNotification&) = delete;

  // Starts listening; OnDeviceChange then receives, on the main thread, one message per burst. Registering
  // again replaces the handler. False when nothing at all can be watched.
  bool Register(TOnDeviceChange OnDeviceChange);
  void Unregister();
  bool Registered() const { return registered_; }
  // The descriptors to watch for reading while registered.
  std::vector<int> Descriptors() const;
  // Reads what is waiting on the descriptors and, when a burst has settled, reports it.
  void Process();
  // How long a burst must be quiet before it is reported.
  void SetSettleMilliseconds(uint32_t Value) { settleMilliseconds_ = Value; }

 private:
  void KernelEventsOpen();
  void KernelEventsRead();
  void FolderEventsRead();
  void Pending(uint32_t Event);
  void WatchesAdd();
  void DescriptorsClose();

  TOnDeviceChange handler_;
  bool registered_ = false;
  int kernelFd_ = -1;
  int inotifyFd_ = -1;
  int timerFd_ = -1;
  uint32_t settleMilliseconds_ = 300;
  // What the burst being collected holds: arrival wins over removal.
  uint32_t pendingEvent_ = 0;
  // Watch descriptor -> folder, and the image files each folder holds.
  std::map<int, std::string> folders_;
  std::map<std::string, std::set<std::string>> images_;
};
