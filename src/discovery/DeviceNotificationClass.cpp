/*
 * Turns kernel block-device uevents from a netlink socket and inotify events on the virtual-drive
 * folders into one device-change message per burst, with a timerfd as the settle delay. Register
 * opens the descriptors and asks the main-thread dispatcher to call Process whenever one is
 * readable. Process drains both sources, and each event that counts goes through Pending, which
 * records arrival or removal and re-arms the timer. Only once the timer has fired and something is
 * pending does Process hand the message to the handler. images_ keeps the image names already seen
 * in each folder, so rewriting a known image is no arrival.
 */
#include "discovery/DeviceNotificationClass.h"

#include <linux/netlink.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/MainThreadDispatcherClass.h"
#include "log/LogClass.h"
#include "log/LogClassHeaders.h"
#include "platform/DiskDevices.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;

// The value of "KEY=value" among a uevent's zero-separated fields; empty when it is not there.
std::string UeventField(const char* Message, size_t Length, const std::string& Key) {
  const std::string prefix = Key + "=";
  // Each field ends at a zero byte or at Length, and at skips the field plus its separator: in
  // "ACTION=add\0DEVNAME=sdb\0" with Key "DEVNAME", at goes 0 to 11 and "sdb" is returned.
  for (size_t at = 0; at < Length;) {
    const std::string field(Message + at, strnlen(Message + at, Length - at));
    // rfind at position 0 matches the prefix only at the field's start, so "XDEVNAME=" never
    // matches "DEVNAME=".
    if (field.rfind(prefix, 0) == 0) return field.substr(prefix.size());
    at += field.size() + 1;
  }
  return {};
}

std::set<std::string> FolderImages(const std::string& Folder) {
  std::set<std::string> names;
  std::error_code error;
  // The error_code overloads make a missing or unreadable folder give an empty set instead of
  // throwing.
  for (const auto& entry : fs::directory_iterator(Folder, error)) {
    const std::string name = entry.path().filename().string();
    if (platform::IsVirtualDriveName(name) && entry.is_regular_file(error)) names.insert(name);
  }
  return names;
}

void Log(uint8_t ActionType, const std::string& Text) {
  // Info actions pass 1 as the first argument, every other action passes 0.
  ProgramLogRecord(ActionType == kLogActionInfo ? 1 : 0, ActionType, "[Core]", 0, Text);
}

}  // namespace

TDeviceNotification::~TDeviceNotification() { Unregister(); }

bool TDeviceNotification::Register(TOnDeviceChange OnDeviceChange) {
  handler_ = std::move(OnDeviceChange);
  // A second Register only swaps the handler; descriptors and watches stay as they are.
  if (registered_) return true;
  // The kernel's events are about this machine's disks, not about a tree that stands in for its sysfs.
  if (platform::SysfsRoot() == "/sys") KernelEventsOpen();
  inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (inotifyFd_ >= 0) WatchesAdd();
  // The timer plus at least one source (the netlink socket or one folder watch) are needed;
  // otherwise everything opened, the inotify descriptor included, is closed again.
  if (timerFd_ < 0 || (kernelFd_ < 0 && folders_.empty())) {
    DescriptorsClose();
    return false;
  }
  // Set before Descriptors(), which returns nothing while unregistered.
  registered_ = true;
  if (TMainThreadDispatcher* dispatcher = MainThreadDispatcherGet()) {
    // Every descriptor gets the same callback, because Process reads all sources whichever one
    // woke it.
    for (int descriptor : Descriptors()) dispatcher->DescriptorWatch(descriptor, [this] { Process(); });
  }
  return true;
}

void TDeviceNotification::KernelEventsOpen() {
  kernelFd_ = socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = 1;  // the kernel's own events
  // A failed bind closes the socket, so afterwards kernelFd_ < 0 alone means no kernel events, and
  // errno from socket or bind feeds the warning.
  if (kernelFd_ >= 0 && bind(kernelFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(kernelFd_);
    kernelFd_ = -1;
  }
  if (kernelFd_ < 0) {
    Log(kLogActionWarning,
        std::string("Device notifications: the kernel's device events cannot be received (") +
            std::strerror(errno) + "); plugged-in drives show after Refresh");
  }
}

void TDeviceNotification::WatchesAdd() {
  for (const std::string& folder : platform::VirtualDriveFolders()) {
    // IN_ONLYDIR makes the watch fail for a path that is not a directory; such folders are logged
    // and skipped.
    const int watch = inotify_add_watch(inotifyFd_, folder.c_str(), kFolderEvents | IN_ONLYDIR);
    if (watch < 0) {
      Log(kLogActionWarning, "Device notifications: the virtual-drive folder " + folder +
                                 " cannot be watched (" + std::strerror(errno) + ")");
      continue;
    }
    folders_[watch] = folder;
    // Images already in the folder are recorded now, so they are never reported as arrivals.
    images_[folder] = FolderImages(folder);
  }
}

void TDeviceNotification::Unregister() {
  if (!registered_) return;
  if (TMainThreadDispatcher* dispatcher = MainThreadDispatcherGet()) {
    for (int descriptor : Descriptors()) dispatcher->DescriptorUnwatch(descriptor);
  }
  DescriptorsClose();
  registered_ = false;
  // Cleared so a burst collected before Unregister is not reported after a later Register.
  pendingEvent_ = 0;
}

void TDeviceNotification::DescriptorsClose() {
  // Each descriptor is set to -1 after closing, so a second call closes nothing twice.
  for (int* descriptor : {&kernelFd_, &inotifyFd_, &timerFd_}) {
    if (*descriptor >= 0) close(*descriptor);
    *descriptor = -1;
  }
  folders_.clear();
  images_.clear();
}

std::vector<int> TDeviceNotification::Descriptors() const {
  std::vector<int> descriptors;
  if (!registered_) return descriptors;
  for (int descriptor : {kernelFd_, inotifyFd_, timerFd_}) {
    if (descriptor >= 0) descriptors.push_back(descriptor);
  }
  return descriptors;
}

void TDeviceNotification::Pending(uint32_t Event) {
  // Once an arrival is pending, later removals cannot replace it: removal then arrival gives
  // arrival, and arrival then removal also gives arrival.
  if (pendingEvent_ != DBT_DEVICEARRIVAL) pendingEvent_ = Event;
  // Every event of a burst pushes its report back, so the burst is reported once, when it has settled.
  itimerspec settle{};
  // 300 ms gives 0 s and 300000000 ns; 1500 ms gives 1 s and 500000000 ns.
  settle.it_value.tv_sec = settleMilliseconds_ / 1000;
  settle.it_value.tv_nsec = static_cast<long>(settleMilliseconds_ % 1000) * 1000000L;
  // A zero it_value would disarm the timer, so a settle time of 0 becomes 1 ns and fires at once.
  if (settle.it_value.tv_sec == 0 && settle.it_value.tv_nsec == 0) settle.it_value.tv_nsec = 1;
  timerfd_settime(timerFd_, 0, &settle, nullptr);
}

void TDeviceNotification::KernelEventsRead() {
  char message[8192];
  for (;;) {
    // The socket is nonblocking, so the loop ends as soon as no message waits.
    const ssize_t got = recv(kernelFd_, message, sizeof message, 0);
    if (got <= 0) return;
    const size_t length = static_cast<size_t>(got);
    if (UeventField(message, length, "SUBSYSTEM") != "block" ||
        UeventField(message, length, "DEVTYPE") != "disk") {
      continue;
    }
    const std::string action = UeventField(message, length, "ACTION");
    const std::string name = UeventField(message, length, "DEVNAME");
    if (action == "add") {
      Pending(DBT_DEVICEARRIVAL);
    } else if (action == "remove") {
      Pending(DBT_DEVICEREMOVECOMPLETE);
    } else if (action == "change" &&
               (UeventField(message, length, "DISK_MEDIA_CHANGE") == "1" || name.rfind("loop", 0) == 0)) {
      // A card put into or taken from a reader, a loop device given or relieved of its file: the disk's
      // size now tells which.
      std::ifstream size(platform::SysfsRoot() + "/block/" + name + "/size");
      // A size file that cannot be read leaves sectors at 0, and the change is reported as a
      // removal.
      uint64_t sectors = 0;
      size >> sectors;
      Pending(sectors > 0 ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE);
    }
  }
}

void TDeviceNotification::FolderEventsRead() {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = read(inotifyFd_, buffer, sizeof buffer);
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // The cursor moves past the header and its name bytes before any filtering, so skipped
      // events still advance it.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const auto folder = folders_.find(event->wd);
      // len 0 marks an event about the watched folder itself, which has no name to test.
      if (folder == folders_.end() || event->len == 0 || !platform::IsVirtualDriveName(event->name)) continue;
      std::set<std::string>& images = images_[folder->second];
      // A file counts as arrived once it is complete; writing to a known image is no arrival.
      if ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0 && images.insert(event->name).second) {
        Pending(DBT_DEVICEARRIVAL);
      } else if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0 && images.erase(event->name) != 0) {
        Pending(DBT_DEVICEREMOVECOMPLETE);
      }
    }
  }
}

void TDeviceNotification::Process() {
  if (!registered_) return;
  if (kernelFd_ >= 0) KernelEventsRead();
  if (inotifyFd_ >= 0) FolderEventsRead();
  uint64_t expirations = 0;
  // The nonblocking timer read succeeds only after expiry; before that Process returns and the
  // pending event waits for the timer.
  if (read(timerFd_, &expirations, sizeof expirations) != sizeof expirations || pendingEvent_ == 0) return;
  TDeviceChangeMessage message;
  message.WParam = pendingEvent_;
  // Cleared before the handler runs, so the next burst starts empty.
  pendingEvent_ = 0;
  if (handler_) handler_(message);
}
