#include "projection/CarplayAdapter.h"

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
