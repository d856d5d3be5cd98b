/*
 * Opens the GPIO driver and turns each line operation into one synchronous DeviceIoControl call
 * whose outcome comes back as 1 or 0. The handle belongs to the caller, who passes it to each
 * operation and closes it.
 */
#include "devices/audio/GpioHelpers.h"

namespace {

BOOL GpioIoctl(HANDLE h, DWORD code, DWORD gpio) {
    // Both null and INVALID_HANDLE_VALUE are refused, so after a failed OpenGpioDevice the
    // operations return 0 without calling the driver.
    if (h == INVALID_HANDLE_VALUE || !h) return 0;
    DWORD returned = 0;
    return DeviceIoControl(h, code, &gpio, sizeof(gpio), nullptr, 0, &returned, nullptr) ? 1 : 0;
}

} // namespace

HANDLE OpenGpioDevice() {
    HANDLE h = CreateFile(u"GPD1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) DebugPrintf(u"Open %s device error!\r\n", u"GPD1:");
    return h;
}

BOOL GpioSetOutput(HANDLE h, DWORD gpio) {
    return GpioIoctl(h, IOCTL_GPIO_SET_OUTPUT, gpio);
}
BOOL GpioSetHigh(HANDLE h, DWORD gpio) {
    return GpioIoctl(h, IOCTL_GPIO_SET_HIGH, gpio);
}
BOOL GpioSetLow(HANDLE h, DWORD gpio) {
    return GpioIoctl(h, IOCTL_GPIO_SET_LOW, gpio);
}
BOOL GpioSelect(HANDLE h, DWORD gpio) {
    return GpioIoctl(h, IOCTL_GPIO_SELECT, gpio);
}
BOOL GpioPullUp(HANDLE h, DWORD gpio) {
    return GpioIoctl(h, IOCTL_GPIO_PULL_UP, gpio);
}
BOOL GpioPullOff(HANDLE h, DWORD gpio) {
    return GpioIoctl(h, IOCTL_GPIO_PULL_OFF, gpio);
}
