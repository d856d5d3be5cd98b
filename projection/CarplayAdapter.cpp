#include "projection/CarplayAdapter.h"

#include "platform/Log.h"

CCarplayAdapter* CCarplayAdapter::GetInstance() {
    static CCarplayAdapter* adapter = new CCarplayAdapter; // lives as long as the process
    return adapter;
}

CCarplayAdapter::CCarplayAdapter() {
    InitializeCriticalSection(&m_csPosition);
    InitializeCriticalSection(&m_csIds);
}

CCarplayAdapter::~CCarplayAdapter() {
    DeleteCriticalSection(&m_csIds);
    DeleteCriticalSection(&m_csPosition);
}

BOOL CCarplayAdapter::AddBluetoothIDText(const WCHAR* text) {
    BYTE id[6];
    for (int i = 0; i < 6; ++i) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            const WCHAR c = text ? text[i * 3 + k] : 0;
            const int d = c >= u'0' && c <= u'9'   ? c - u'0'
                          : c >= u'a' && c <= u'f' ? c - u'a' + 10
                          : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                   : -1;
            if (d < 0) return FALSE;
            v = v * 16 + d;
        }
        if (i < 5 && text[i * 3 + 2] != u':') return FALSE;
        id[i] = static_cast<BYTE>(v);
    }
    EnterCriticalSection(&m_csIds);
    const BOOL added = m_nBtIds < 4;
    if (added) {
        for (int i = 0; i < 6; ++i)
            m_btIds[m_nBtIds][i] = id[i];
        ++m_nBtIds;
    }
    LeaveCriticalSection(&m_csIds);
    return added;
}

int CCarplayAdapter::GetBluetoothIDCount() {
    EnterCriticalSection(&m_csIds);
    const int n = m_nBtIds;
    LeaveCriticalSection(&m_csIds);
    return n;
}

// The CarPlay library comes with smartphone projection; until then it never starts.
BOOL CCarplayAdapter::Init(void*, HWND, SetMacValidProc, CGUI_Quorel*) {
    return FALSE;
}
void CCarplayAdapter::SetUserSelectNativeUI(BOOL) {}
void CCarplayAdapter::SetUserSelectAudioSRC(BOOL) {}

void CCarplayAdapter::SetPASCDGear(char gear) {
    if (gear != 'D' && gear != 'N' && gear != 'P' && gear != 'R' && gear != 'U') return;
    EnterCriticalSection(&m_csPosition);
    m_cGear = gear;
    LeaveCriticalSection(&m_csPosition);
}

char CCarplayAdapter::GetPASCDGear() {
    EnterCriticalSection(&m_csPosition);
    char g = m_cGear;
    LeaveCriticalSection(&m_csPosition);
    return g;
}

void CCarplayAdapter::AddPASCDSpeed(double) {
    if (!m_bPositionActive) return; // the position sender comes with the CarPlay library
}

const WCHAR* CCarplayAdapter::GetMAC() {
    WCHAR stored[33] = {};
    DWORD size = sizeof(stored) - sizeof(WCHAR);
    HKEY key = nullptr;
    BOOL found = FALSE;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Drivers\\USB\\FunctionDrivers\\ncmfn\\", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        found = RegQueryValueEx(key, u"MacAddress", nullptr, nullptr, reinterpret_cast<BYTE*>(stored),
                                &size) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    if (!found) {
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
