// The vehicle-position sender: while the phone asks for vehicle data, the speed samples of the
// last second and the gear go to the CarPlay library once a second.
#pragma once

#include "platform/Windows.h"
#include "projection/CarplayApi.h"

class PascdSender {
  public:
    static constexpr int kMaxSamples = 50;
    static constexpr DWORD kPeriodMs = 1000;
    static constexpr int kThreadPriority = 249;

    PascdSender();
    ~PascdSender();
    PascdSender(const PascdSender&) = delete;
    PascdSender& operator=(const PascdSender&) = delete;

    // The library's position-output start: only flags with bit 3 start the sender; one at a time.
    void OnStart(const BYTE* flags);
    // The library's position-output stop: ends the sender and waits for it.
    void OnStop();
    BOOL IsRunning() const { return m_hThread != nullptr; }

    // Dropped while no sender runs and once 50 samples wait for the next send.
    void AddSpeed(double speed);
    // 'D', 'N', 'P', 'R' or 'U'; anything else is ignored.
    void SetGear(char gear);
    char GetGear();

  private:
    static DWORD ThreadProc(LPVOID self);
    DWORD Loop();
    static double NowSeconds();

    HANDLE m_hStop = nullptr;
    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;
    DWORD m_dwExitCode = 0;
    BOOL m_bActive = 0; // under the lock: samples are taken
    PascdRecord m_record{};
    CRITICAL_SECTION m_lock;
};
