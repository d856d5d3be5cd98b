// Inside the serial ports: marks a thread as blocked on a device for the clock's bookkeeping.
#pragma once

namespace plat {

// While alive, the calling thread counts as blocked (waiting on a device, not on time), so a
// virtual-clock step does not wait for it to reach a blocking point.
class DeviceWaitScope {
public:
    DeviceWaitScope();
    ~DeviceWaitScope();
    DeviceWaitScope(const DeviceWaitScope&) = delete;
    DeviceWaitScope& operator=(const DeviceWaitScope&) = delete;
};

} // namespace plat
