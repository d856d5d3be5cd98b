#include "projection/CarplayAdapter.h"

CCarplayAdapter* CCarplayAdapter::GetInstance() {
    static CCarplayAdapter* adapter = new CCarplayAdapter; // lives as long as the process
    return adapter;
}

CCarplayAdapter::CCarplayAdapter() { InitializeCriticalSection(&m_csPosition); }

CCarplayAdapter::~CCarplayAdapter() { DeleteCriticalSection(&m_csPosition); }

// The CarPlay library comes with smartphone projection; until then it never starts.
BOOL CCarplayAdapter::Init(void*, HWND, SetMacValidProc, CGUI_Quorel*) { return FALSE; }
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
