// GPIO lines through the "GPD1:" stream driver: one IOCTL per operation, the GPIO number as its
// 4-byte input. What each code does to the line is the driver's.
#pragma once

#include "platform/Windows.h"

constexpr DWORD IOCTL_GPIO_SET_OUTPUT = 0x80032000;
constexpr DWORD IOCTL_GPIO_SET_HIGH = 0x80032008;
constexpr DWORD IOCTL_GPIO_SET_LOW = 0x8003200C;
constexpr DWORD IOCTL_GPIO_SELECT = 0x80032010;
constexpr DWORD IOCTL_GPIO_PULL_UP = 0x8003201C;
constexpr DWORD IOCTL_GPIO_PULL_OFF = 0x80032020;

// "GPD1:" for reading and writing, or INVALID_HANDLE_VALUE (logged).
HANDLE OpenGpioDevice();
BOOL GpioSetOutput(HANDLE hGpio, DWORD gpio);
BOOL GpioSetHigh(HANDLE hGpio, DWORD gpio);
BOOL GpioSetLow(HANDLE hGpio, DWORD gpio);
BOOL GpioSelect(HANDLE hGpio, DWORD gpio);
BOOL GpioPullUp(HANDLE hGpio, DWORD gpio);
BOOL GpioPullOff(HANDLE hGpio, DWORD gpio);
