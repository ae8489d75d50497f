#include "gui/FltkDispatcherClass.h"

#include <FL/Fl.H>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

TFltkDispatcher::TFltkDispatcher() : mainThread_(std::this_thread::get_id()) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw EThreadError(std::string("cannot create the hand-over pipe: ") + std::strerror(errno));
  pipeRead_ = fds[0];
  pipeWrite_ = fds[1];
  Fl::add_fd(pipeRead_, FL_READ, &TFltkDispatcher::PipeReadable, this);
}

TFltkDispatcher::~TFltkDispatcher() {
  for (const auto& [descriptor, ready] : watched_) Fl::remove_fd(descriptor);
  Fl::remove_fd(pipeRead_);
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(pending_);
  }
  close(pipeRead_);
  close(pipeWrite_);
}

bool TFltkDispatcher::IsMainThread() const { return std::this_thread::get_id() == mainThread_; }

void TFltkDispatcher::CheckMainThread() const {
  if (!IsMainThread()) throw EThreadError("the hand-over queue is worked off by the main thread only");
}

void TFltkDispatcher::Signal() {
  // A full pipe already holds a wake-up that has not been read, so a refused write loses nothing.
  const char byte = 1;
  while (write(pipeWrite_, &byte, 1) < 0 && errno == EINTR) {
  }
}

void TFltkDispatcher::Queue(std::function<void()> Method) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(Method));
  }
  Signal();
}

void TFltkDispatcher::Wake() { Signal(); }

bool TFltkDispatcher::DescriptorWatch(int Descriptor, std::function<void()> Ready) {
  CheckMainThread();
  watched_[Descriptor] = std::move(Ready);
  Fl::add_fd(Descriptor, FL_READ, &TFltkDispatcher::DescriptorReadable, this);
  return true;
}

void TFltkDispatcher::DescriptorUnwatch(int Descriptor) {
  CheckMainThread();
  if (watched_.erase(Descriptor) > 0) Fl::remove_fd(Descriptor, FL_READ);
}

void TFltkDispatcher::DescriptorReadable(int fd, void* data) {
  auto* self = static_cast<TFltkDispatcher*>(data);
  const auto found = self->watched_.find(fd);
  if (found == self->watched_.end()) return;
  // A copy: the handler may unwatch its own descriptor.
  const std::function<void()> ready = found->second;
  ready();
}

void TFltkDispatcher::PipeReadable(int fd, void* data) {
  char buffer[256];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
  static_cast<TFltkDispatcher*>(data)->ProcessMessages();
}

void TFltkDispatcher::ProcessMessages() {
  CheckMainThread();
  size_t count;
  {
    std::lock_guard lock(mutex_);
    count = pending_.size();
  }
  // Only what waits now: a hand-over that queues another must not keep the loop from its events.
  for (; count > 0; --count) {
    std::function<void()> method;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) return;
      method = std::move(pending_.front());
      pending_.pop_front();
    }
    method();
  }
}

void TFltkDispatcher::RunUntil(const std::function<bool()>& Done) {
  CheckMainThread();
  for (;;) {
    ProcessMessages();
    if (Done()) return;
    // The timed form: Fl::wait() returns at once while no window is shown, and the loop would spin.
    Fl::wait(1e20);
  }
}
