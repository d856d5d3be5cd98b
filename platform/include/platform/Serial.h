// Serial communication ports ("COM3:", "COM1:") over real Linux ttys (termios). A port name is
// bound to a tty path (the MCU simulator's pseudo-terminal, or a real /dev/ttyS*); CreateFile of
// the name opens that tty, ReadFile/WriteFile/CloseHandle work on it as on any file handle.
#pragma once

#include <string>
#include <vector>

#include "platform/Types.h"

#define MAXDWORD 0xFFFFFFFFu

// Baud rates.
#define CBR_9600 9600
#define CBR_19200 19200
#define CBR_38400 38400
#define CBR_57600 57600
#define CBR_115200 115200
#define CBR_230400 230400

// Parity, stop bits.
#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4
#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2

#define DTR_CONTROL_DISABLE 0x00
#define DTR_CONTROL_ENABLE 0x01
#define RTS_CONTROL_DISABLE 0x00
#define RTS_CONTROL_ENABLE 0x01

// Comm events (SetCommMask / WaitCommEvent).
#define EV_RXCHAR 0x0001
#define EV_RXFLAG 0x0002
#define EV_TXEMPTY 0x0004
#define EV_CTS 0x0008
#define EV_DSR 0x0010
#define EV_RLSD 0x0020
#define EV_BREAK 0x0040
#define EV_ERR 0x0080
#define EV_RING 0x0100

// PurgeComm.
#define PURGE_TXABORT 0x0001
#define PURGE_RXABORT 0x0002
#define PURGE_TXCLEAR 0x0004
#define PURGE_RXCLEAR 0x0008

// The device control block: only the fields a tty can carry take effect (baud rate, byte size,
// parity, stop bits); the others are kept as set and reported back.
struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
using LPDCB = DCB*;

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
using LPCOMMTIMEOUTS = COMMTIMEOUTS*;

BOOL GetCommState(HANDLE hFile, LPDCB lpDCB);
BOOL SetCommState(HANDLE hFile, LPDCB lpDCB);
BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
BOOL PurgeComm(HANDLE hFile, DWORD dwFlags);
BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue);
BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask);
BOOL GetCommMask(HANDLE hFile, LPDWORD lpEvtMask);
// Blocks until an event of the mask occurs. Closing the handle (from any thread) makes a pending
// wait fail; SetCommMask from another thread makes it return with an empty event set. Data arrival
// is not time: the wait is not on the clock.
BOOL WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped);

namespace plat {

// Binds a port name ("COM3:") to a tty path; an empty path removes the binding.
void BindSerialPort(const std::u16string& portName, const std::string& ttyPath);
// The bound path, or "" when the name is not bound.
std::string SerialPortPath(const std::u16string& portName);
// True when the name is bound to a tty.
bool IsSerialPortName(const WCHAR* name);

// Opens a bound port as CreateFile does (access, share mode, creation disposition); the tty is put
// into raw mode. A second open of a port opened without sharing fails with ERROR_SHARING_VIOLATION.
// Returns INVALID_HANDLE_VALUE with the last error set on failure.
HANDLE OpenSerialPort(const WCHAR* portName, DWORD access, DWORD share, DWORD creation);

// File operations on a serial handle (ReadFile/WriteFile dispatch here). Reads follow the
// handle's COMMTIMEOUTS; writes wait at most the write total time-out.
BOOL SerialRead(HANDLE h, void* buffer, DWORD size, DWORD* read);
BOOL SerialWrite(HANDLE h, const void* buffer, DWORD size, DWORD* written);
bool IsSerialHandle(HANDLE h);

// Tests: every WriteFile the port carried (clock time of the write and its bytes), the last 4096.
struct SerialWriteRecord {
    uint64_t timeMs;
    std::vector<BYTE> bytes;
};
std::vector<SerialWriteRecord> SerialWriteLog(const std::u16string& portName);
void ClearSerialWriteLog(const std::u16string& portName);

} // namespace plat
