#pragma once
// Hot-plug events on demand for the port watcher: a byte in a pipe is one event.

#include <fcntl.h>
#include <unistd.h>

#include "serial/PortWatcher.h"

namespace talvena::testing {

class FakeDeviceSource : public DeviceEventSource {
 public:
  explicit FakeDeviceSource(bool withDescriptor = true) : withDescriptor_(withDescriptor) {
    if (pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~FakeDeviceSource() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  int Descriptor() const override { return withDescriptor_ ? fds_[0] : -1; }
  bool TakeEvents() override {
    char buffer[64];
    bool any = false;
    while (read(fds_[0], buffer, sizeof buffer) > 0) any = true;
    return any;
  }
  // Safe from another thread: a write to a pipe.
  void Signal() const { (void)!write(fds_[1], "e", 1); }

 private:
  bool withDescriptor_;
  int fds_[2] = {-1, -1};
};

}  // namespace talvena::testing
