// The CarPlay MAC address ("CPD1:" and the registry), the unit's Bluetooth ids and the
// authentication-chip bus callbacks of the library ("I2C1:").
#include <cstdio>
#include <cstring>
#include <string>

#include "core/RegistryKey.h"
#include "ipod/iap/IapI2cBus.h"
#include "platform/CodePages.h"
#include "platform/Driver.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/Window.h"
#include "projection/CarplayAdapter.h"

extern HANDLE g_hCarplayDataDevice;

namespace {

constexpr WCHAR kNcmKey[] = u"Drivers\\USB\\FunctionDrivers\\ncmfn\\";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The stored "MacAddress" text, or false.
bool ReadStoredMac(WCHAR* out, DWORD cch) {
    CRegistryKey key;
    return key.Open(HKEY_LOCAL_MACHINE, kNcmKey, KEY_READ) && key.QueryString(u"MacAddress", out, cch);
}

std::string Narrow(const WCHAR* text, size_t max) {
    std::string s = plat::ToUtf8(text);
    if (s.size() > max) s.resize(max);
    return s;
}

} // namespace

char* FormatMacAddress(const BYTE* bytes, char* buffer, BOOL withColons) {
    static const char kHex[] = "0123456789ABCDEF";
    char* p = buffer;
    for (int i = 0; i < 6; ++i) {
        if (withColons && i > 0) *p++ = ':';
        *p++ = kHex[bytes[i] >> 4];
        *p++ = kHex[bytes[i] & 15];
    }
    *p = 0;
    return buffer;
}

int ParseMacText(const char* text, int length, int count, BYTE* out) {
    if (!text || !out) return kCpErrMalformed;
    const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    size_t i = 0;
    for (int b = 0; b < count; ++b) {
        while (i < n && (text[i] == ':' || text[i] == '-' || text[i] == ' '))
            ++i;
        if (i >= n || !text[i]) return kCpErrMalformed;
        int v = HexDigit(text[i]);
        if (v < 0) return kCpErrMalformed;
        ++i;
        if (i < n && text[i]) {
            const int d = HexDigit(text[i]);
            ++i; // a second digit, or the character that ends the byte
            if (d >= 0) v = v * 16 + d;
        }
        out[b] = static_cast<BYTE>(v);
    }
    return 0;
}

// ---- MAC address ------------------------------------------------------------------------------------

BOOL CCarplayAdapter::WriteMACToDevice(const BYTE* bytes, int length) {
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(g_hCarplayDataDevice, IOCTL_CPD_SET_MAC, const_cast<BYTE*>(bytes),
                                    static_cast<DWORD>(length), nullptr, 0, &returned, nullptr);
    if (!ok) DebugPrintfA("\n####Set MAC Failed! err = %d##### \n", static_cast<int>(GetLastError()));
    return ok;
}

BOOL CCarplayAdapter::DeviceSetMac(const char* text) {
    if (!text) return 0;
    DebugPrintfA("[CCarplayAdapter::DeviceSetMac] mac = %s\n", text);
    std::u16string wide;
    if (!plat::FromCodePage(text, CP_ACP, &wide)) return 0;
    if (wide.size() > 32) wide.resize(32);
    CRegistryKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, kNcmKey, KEY_ALL_ACCESS) && !key.Create(HKEY_LOCAL_MACHINE, kNcmKey))
        return 0;
    const BOOL ok = key.SetString(u"MacAddress", wide.c_str());
    if (ok) SetEvent(m_hMacEvent);
    return ok;
}

// The registry gets the canonical 12 digits made from the parsed bytes whatever separators were
// typed, so that every reader of "MacAddress" sees one form.
int CCarplayAdapter::SetMACText(const char* text) {
    BYTE bytes[6];
    if (ParseMacText(text, -1, 6, bytes) != 0) return 0;
    char canonical[18];
    FormatMacAddress(bytes, canonical, FALSE);
    const int result = WriteMACToDevice(bytes, 6) && DeviceSetMac(canonical);
    PostUi(WM_CARPLAY_SETTING_MSG, 0, 0);
    return result;
}

int CCarplayAdapter::SetMACBytes(const BYTE* bytes, int length) {
    if (!bytes || length != 6) return 0;
    char text[18];
    FormatMacAddress(bytes, text, FALSE);
    const int result = WriteMACToDevice(bytes, length) && DeviceSetMac(text);
    PostUi(WM_CARPLAY_SETTING_MSG, 0, 0);
    return result;
}

int CCarplayAdapter::SetMACFromFile(const WCHAR* path) {
    if (!path) return kCpErrBadArgument;
    if (GetFileAttributes(path) == INVALID_FILE_ATTRIBUTES) return kCpErrFileMissing;
    HANDLE f = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        DebugPrintfA("\n####File open failed %s##### \n", plat::ToUtf8(path).c_str());
        return kCpErrOpen;
    }
    char text[257] = {};
    DWORD got = 0;
    const BOOL read = ReadFile(f, text, 256, &got, nullptr);
    CloseHandle(f);
    if (!read) return kCpErrRead;
    text[got] = 0;
    return SetMACText(text) ? 0 : kCpErrFailure;
}

int CCarplayAdapter::SetMACFromFiles() {
    for (const WCHAR* path : {u"\\USB Disk\\MAC", u"\\GPS CARD\\MAC"}) {
        if (SetMACFromFile(path) == 0) {
            DebugPrintfA("\n####Set MAC from %s success!##### \n", plat::ToUtf8(path).c_str());
            return 1;
        }
    }
    return 0;
}

int CCarplayAdapter::LoadMACState() {
    WCHAR stored[40] = {};
    if (ReadStoredMac(stored, 40)) {
        m_bMacPresent = 1;
        return m_bMacPresent;
    }
    if (g_hCarplayDataDevice == INVALID_HANDLE_VALUE) return m_bMacPresent;
    BYTE bytes[6] = {};
    DWORD returned = 0;
    if (DeviceIoControl(g_hCarplayDataDevice, IOCTL_CPD_GET_MAC, nullptr, 0, bytes, sizeof bytes, &returned,
                        nullptr)) {
        SetMACBytes(bytes, 6);
        if (ReadStoredMac(stored, 40)) m_bMacPresent = 1;
    } else {
        DebugPrintfA("\n####Get MAC Failed! err = %d##### \n", static_cast<int>(GetLastError()));
    }
    return m_bMacPresent;
}

const WCHAR* CCarplayAdapter::GetMAC() {
    WCHAR stored[33] = {};
    if (!ReadStoredMac(stored, 33)) {
        m_szMAC[0] = 0;
        return u"00-00-00-00-00-00";
    }
    // Twelve digits become six pairs joined by '-'.
    int out = 0;
    for (int i = 0; stored[i] && out < 39; ++i) {
        if (i > 0 && i % 2 == 0 && i <= 10 && out < 38) m_szMAC[out++] = u'-';
        m_szMAC[out++] = stored[i];
    }
    m_szMAC[out] = 0;
    DebugPrintf(u"[CCarplayAdapter::GetMAC] mac = %s\n", m_szMAC);
    return m_szMAC;
}

// Reports what the device did: a failed deletion is a failure whatever the system error reads.
BOOL CCarplayAdapter::DeleteMAC() {
    DWORD returned = 0;
    if (!DeviceIoControl(g_hCarplayDataDevice, IOCTL_CPD_DELETE_MAC, nullptr, 0, nullptr, 0, &returned,
                         nullptr)) {
        DebugPrintfA("\n[CCarplayAdapter::DeleteMAC]####Delete MAC Failed! err = %d##### \n",
                     static_cast<int>(GetLastError()));
        return 0;
    }
    HKEY key = nullptr;
    LONG r = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kNcmKey, 0, KEY_ALL_ACCESS, &key);
    if (r != ERROR_SUCCESS) {
        DebugPrintfA("####[CCarplayAdapter::DeleteMAC]Open reg Failed! err = %d##### \n",
                     static_cast<int>(r));
        return r == ERROR_FILE_NOT_FOUND; // no key: nothing stored there either
    }
    r = RegDeleteValue(key, u"MacAddress");
    RegCloseKey(key);
    if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) {
        DebugPrintfA("####[CCarplayAdapter::DeleteMAC]Open Delete reg Value Failed! err = %d##### \n",
                     static_cast<int>(r));
        return 0;
    }
    m_bMacPresent = 0;
    m_szMAC[0] = 0;
    return 1;
}

// ---- Bluetooth ids --------------------------------------------------------------------------------

void CCarplayAdapter::AddBluetoothID(const BYTE* id) {
    if (!id) return;
    std::array<BYTE, 6> copy;
    std::memcpy(copy.data(), id, 6);
    EnterCriticalSection(&m_csIds);
    m_btIds.push_back(copy);
    LeaveCriticalSection(&m_csIds);
    DebugPrintfA("AddBluetoothID: %X %X %X %X %X %X \n", id[0], id[1], id[2], id[3], id[4], id[5]);
}

BOOL CCarplayAdapter::AddBluetoothIDText(const WCHAR* text) {
    if (!text) return FALSE;
    const std::string narrow = Narrow(text, 32);
    BYTE id[6];
    if (ParseMacText(narrow.c_str(), -1, 6, id) != 0) return FALSE;
    AddBluetoothID(id);
    return TRUE;
}

int CCarplayAdapter::GetBluetoothIDCount() {
    EnterCriticalSection(&m_csIds);
    const int n = static_cast<int>(m_btIds.size());
    LeaveCriticalSection(&m_csIds);
    return n;
}

void CCarplayAdapter::QueryBluetoothIDs(BYTE** ids, int capacity, int* count) {
    EnterCriticalSection(&m_csIds);
    const int n = static_cast<int>(m_btIds.size());
    if (ids && capacity >= n) {
        int copied = 0;
        for (; copied < n && copied < capacity; ++copied)
            if (ids[copied]) std::memcpy(ids[copied], m_btIds[static_cast<size_t>(copied)].data(), 6);
        if (count) *count = copied;
    } else if (count) {
        *count = n;
    }
    LeaveCriticalSection(&m_csIds);
}

// ---- the authentication-chip bus ------------------------------------------------------------------

namespace {

struct I2cDeviceRecord {
    HANDLE handle;
    DWORD reserved[2];
};

I2cDeviceRecord* g_pI2cHandle = nullptr;
int g_nI2cOpenCount = 0;

CRITICAL_SECTION& BusLock() {
    static CRITICAL_SECTION* cs = [] {
        auto* c = new CRITICAL_SECTION;
        InitializeCriticalSection(c);
        return c;
    }();
    return *cs;
}

// The marker bytes of the request, kept in words so that the driver may read them as words.
alignas(4) const BYTE kReadMarker[4] = {0xA1, 0x23, 0xA2, 0x54};
alignas(4) const BYTE kWriteMarker[4] = {0xA1, 0x23, 0x54, 0x00};

I2cDeviceRecord* OpenI2cDevice(const WCHAR* name) {
    HANDLE h = CreateFile(name, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    auto* rec = new I2cDeviceRecord{};
    rec->handle = h;
    return rec;
}

BOOL I2cTransfer(I2cDeviceRecord* rec, I2cTransaction* request) {
    BYTE in[16] = {};
    DWORD returned = 0;
    return DeviceIoControl(rec->handle, IOCTL_I2C_TRANSACT, in, sizeof in, request, sizeof *request,
                           &returned, nullptr);
}

struct BusGuard {
    BusGuard() { EnterCriticalSection(&BusLock()); }
    ~BusGuard() { LeaveCriticalSection(&BusLock()); }
};

// Under the bus lock throughout: a close on another thread waits for the transfer.
int BusTransfer(BYTE reg, BYTE* buffer, int length, DWORD direction) {
    BusGuard guard;
    I2cDeviceRecord* rec = g_pI2cHandle;
    if (!rec) {
        DebugPrintfA(direction ? "I2C_Read: g_hI2CHandle is NULL\r\n"
                               : "I2C_Write Error: g_hI2CHandle is NULL\r\n");
        return kCpErrBadArgument;
    }
    I2cTransaction t{};
    t.writeAddress = 34;
    t.readAddress = 35;
    t.pRead2Word = reinterpret_cast<const DWORD*>(kReadMarker);
    t.read2Count = 4;
    t.pRead1Word = reinterpret_cast<const DWORD*>(kWriteMarker);
    t.read1Count = 3;
    t.word8 = 0;
    t.speed = 40000;
    t.reg = reg;
    t.direction = direction;
    t.pData = buffer;
    t.dataCount = static_cast<DWORD>(length);
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (attempt > 0) Sleep(10);
        I2cTransaction copy = t;
        if (I2cTransfer(rec, &copy)) return 0;
    }
    if (direction) {
        DebugPrintfA("IAP_I2C_Read: I2C read [0x%X] failed\r\n", reg);
        return kCpErrRead;
    }
    DebugPrintfA("IAP_I2C_Write: I2C write [0x%X] failed\r\n", reg);
    return kCpErrWrite;
}

} // namespace

int I2C_Open() {
    EnterCriticalSection(&BusLock());
    if (!g_pI2cHandle) {
        g_pI2cHandle = OpenI2cDevice(u"I2C1:");
        g_nI2cOpenCount = 0;
        if (!g_pI2cHandle) {
            LeaveCriticalSection(&BusLock());
            DebugPrintfA("I2C_Open failed !!!\r\n");
            return kCpErrOpen;
        }
    }
    DebugPrintfA("I2C_Open successfully !!!\r\n");
    ++g_nI2cOpenCount;
    LeaveCriticalSection(&BusLock());
    return 0;
}

int I2C_Close() {
    EnterCriticalSection(&BusLock());
    if (g_pI2cHandle && --g_nI2cOpenCount <= 0) {
        CloseHandle(g_pI2cHandle->handle);
        delete g_pI2cHandle;
        g_pI2cHandle = nullptr;
        g_nI2cOpenCount = 0;
    }
    LeaveCriticalSection(&BusLock());
    return 0;
}

int IAP_I2C_Write(BYTE reg, BYTE* buffer, int length) {
    return BusTransfer(reg, buffer, length, 0);
}

int IAP_I2C_Read(BYTE reg, BYTE* buffer, int length) {
    return BusTransfer(reg, buffer, length, 1);
}
