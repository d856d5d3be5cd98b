// The MCU update page (class 34): brings the MCU into update mode, checks MCU.bin against its
// checksum file on the stick and streams it in 128-byte chunks over the MCU link, showing progress.
// The page cannot be left while the update runs.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "gl/PanelGL.h"
#include "gl/SliderGL.h"
#include "gl/WString.h"
#include "platform/Types.h"

class CMcuUpdateSender;

#define MCU_UPDATE_CHUNK 128
#define MCU_UPDATE_PROGRESS_MAX 512

class CPanelUpdate : public CPanelGL {
  public:
    CPanelUpdate();
    ~CPanelUpdate() override;

    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnBack() override;
    void OnSystemPowerStatePrepare(int state) override;
    void OnMCUCmd(WPARAM wParam, CCommanderEx* commander) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    void StartUpdateThread();
    void OnUpdateAck(BYTE ack);
    BOOL RequestUpdate();
    void CancelUpdate();
    BOOL SendChunk(const BYTE* bytes, DWORD count, DWORD delay);
    // Ends a running update thread (quit, power-down, destruction); waits at most timeoutMs.
    void StopUpdateThread(DWORD timeoutMs);

    // For the tests and the screen.
    BOOL IsThreadStarted() const { return m_bThreadStarted; }
    int GetProgress() const { return m_iProgress; }
    CWString GetMessageText();
    CWString GetStatusText();
    DWORD GetUpdateStatus() const { return m_dwStatus; }

    // Paths of the update files (tests point them elsewhere).
    static const WCHAR kMcuBin[];
    static const WCHAR kChecksum[];
    // Memory for MCU.bin (new[], may throw std::bad_alloc); tests put in one that runs out.
    using ImageAllocator = BYTE* (*)(size_t size);
    static std::atomic<ImageAllocator> s_pfnAllocImage;

  private:
    static bool ReadWhole(const WCHAR* path, std::unique_ptr<BYTE[]>* out, size_t* outSize);
    static DWORD UpdateMcuThreadPro(LPVOID param);
    void UpdateMcu();
    // Waits for the ready event or the stop request; TRUE when ready.
    BOOL WaitReady(DWORD ms);
    // Sleeps unless stopped; FALSE when stopped.
    BOOL Pause(DWORD ms);
    BOOL Stopping() const;
    void SetMessage(UINT stringId);
    void SetStatus(UINT stringId);

    HANDLE m_hAckEvent = nullptr;
    CMcuUpdateSender* m_pSender = nullptr;
    HANDLE m_hReady = nullptr;
    std::mutex m_textLock; // the worker writes the texts, Render reads them
    CWString m_strMessage;
    CWString m_strStatus;
    CSliderGL m_progress;
    volatile BOOL m_bThreadStarted = FALSE;
    volatile DWORD m_dwStatus = 0;
    volatile int m_iProgress = 0;
    HANDLE m_hStop = nullptr;        // set to end the worker
    HANDLE m_hThread = nullptr;      // kept to wait for the worker's end
    BOOL m_bResumeAtPowerOn = FALSE; // a power-down stopped an unfinished update
};
