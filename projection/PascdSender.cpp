#include "projection/PascdSender.h"

PascdSender::PascdSender() {
    m_hStop = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    InitializeCriticalSection(&m_lock);
    m_record.startTime = NowSeconds();
    m_record.gear = 'D';
}

PascdSender::~PascdSender() {
    OnStop();
    DeleteCriticalSection(&m_lock);
    if (m_hStop) CloseHandle(m_hStop);
}

double PascdSender::NowSeconds() {
    return GetTickCount() * 0.001;
}

void PascdSender::OnStart(const BYTE* flags) {
    if (!flags || !(*flags & 8)) return;
    if (m_hThread) return; // one sender at a time
    ResetEvent(m_hStop);
    m_hThread = CreateThread(nullptr, 0, &PascdSender::ThreadProc, this, 0, &m_dwThreadId);
    if (!m_hThread) return;
    CeSetThreadPriority(m_hThread, kThreadPriority);
    EnterCriticalSection(&m_lock);
    m_bActive = 1;
    LeaveCriticalSection(&m_lock);
}

void PascdSender::OnStop() {
    if (!m_hThread) return;
    EnterCriticalSection(&m_lock);
    m_bActive = 0;
    LeaveCriticalSection(&m_lock);
    SetEvent(m_hStop);
    WaitForSingleObject(m_hThread, INFINITE);
    GetExitCodeThread(m_hThread, &m_dwExitCode);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_dwThreadId = 0;
}

void PascdSender::AddSpeed(double speed) {
    EnterCriticalSection(&m_lock);
    if (m_bActive && m_record.count < kMaxSamples) {
        const double now = NowSeconds();
        if (m_record.count == 0) m_record.startTime = now;
        m_record.samples[m_record.count] = {now - m_record.startTime, speed};
        ++m_record.count;
    }
    LeaveCriticalSection(&m_lock);
}

void PascdSender::SetGear(char gear) {
    if (gear != 'D' && gear != 'N' && gear != 'P' && gear != 'R' && gear != 'U') return;
    EnterCriticalSection(&m_lock);
    m_record.gear = gear;
    LeaveCriticalSection(&m_lock);
}

char PascdSender::GetGear() {
    EnterCriticalSection(&m_lock);
    const char g = m_record.gear;
    LeaveCriticalSection(&m_lock);
    return g;
}

DWORD PascdSender::ThreadProc(LPVOID self) {
    return static_cast<PascdSender*>(self)->Loop();
}

DWORD PascdSender::Loop() {
    EnterCriticalSection(&m_lock);
    m_record.count = 0;
    LeaveCriticalSection(&m_lock);
    while (WaitForSingleObject(m_hStop, kPeriodMs) == WAIT_TIMEOUT) {
        EnterCriticalSection(&m_lock);
        if (m_record.count == 0) {
            m_record.samples[0] = {0.0, 0.0};
            m_record.count = 1;
        }
        CCarplayApi::Get().CarplayAPISendPASCD(&m_record);
        m_record.startTime = NowSeconds();
        m_record.count = 0;
        LeaveCriticalSection(&m_lock);
    }
    return 0;
}
